// The entry point every fuzz target defines: libFuzzer calls it with each input, and the
// replay program (replay_main.cpp) with every file of the target's seed corpus.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
