#include "platform/cpu.h"

#include <cpuid.h>

bool cpuHasCpuid() {
  // __get_cpuid_max tests the flags register's ID bit where that is needed and answers 0
  // when the instruction is missing.
  return __get_cpuid_max(0, nullptr) != 0;
}

bool cpuHasMmx() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (d & (1u << 23)) != 0;
}
