// How a fuzz target reports a broken guarantee: as a finding, the way a sanitizer does.
#pragma once

#include <cstdio>
#include <cstdlib>

// Prints the guarantee and aborts, so that libFuzzer keeps the input.
#define BRIVON_FUZZ_CHECK(cond)                                                                \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "guarantee broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)
