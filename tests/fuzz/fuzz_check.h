#pragma once
// A property the fuzzed code must keep; a broken one stops the fuzzer like a crash, and the
// input is kept as crash-<hash> for a unit test.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                               \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                              \
        }                                                                              \
    } while (false)
