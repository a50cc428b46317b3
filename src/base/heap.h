// Process-heap allocation: every block of the program comes from here.
#pragma once
#include <windows.h>
#include <cstddef>

inline void* HeapAllocZero(size_t bytes)
{
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

inline void HeapRelease(void* block)
{
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}
