// Wiping of secrets that the compiler may not optimise away.
#pragma once
#include <cstddef>

inline void smemclr(void* p, std::size_t n)
{
    volatile unsigned char* q = static_cast<volatile unsigned char*>(p);
    while (n--)
        *q++ = 0;
}
