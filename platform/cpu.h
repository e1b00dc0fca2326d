// Processor features the engine requires.
#pragma once

// True when the processor answers the CPUID instruction.
bool cpuHasCpuid();
// True when CPUID function 1 reports MMX (bit 23 of EDX).
bool cpuHasMmx();
