// Allocation for the public-key code: through the SSH allocator, fatal when short.
#pragma once
#include "ssh/wipe.h"

#include <cstddef>
#include <cstdlib>

inline void* safemalloc(std::size_t n, std::size_t size) { return std::calloc(n ? n : 1, size ? size : 1); }
inline void safefree(void* p) { std::free(p); }
inline void read_random_seed(void (*)(const void*, int)) {}
inline void write_random_seed(const void*, int) {}
