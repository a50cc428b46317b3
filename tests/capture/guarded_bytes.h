// Bytes placed so that they end where an inaccessible page begins: a read past their
// end faults at once instead of passing unnoticed.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

class TGuardedBytes {
public:
    explicit TGuardedBytes(const std::vector<uint8_t>& bytes) : Size(bytes.size())
    {
        const size_t page = 4096;
        size_t pages = (Size + page - 1) / page + 1;
        Base = static_cast<uint8_t*>(VirtualAlloc(nullptr, pages * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        uint8_t* guard = Base + (pages - 1) * page;
        DWORD old;
        VirtualProtect(guard, page, PAGE_NOACCESS, &old);
        Data = guard - Size;
        if (Size)
            memcpy(Data, bytes.data(), Size);
    }
    ~TGuardedBytes() { VirtualFree(Base, 0, MEM_RELEASE); }
    TGuardedBytes(const TGuardedBytes&) = delete;
    TGuardedBytes& operator=(const TGuardedBytes&) = delete;

    uint8_t* Data;
    size_t Size;

private:
    uint8_t* Base;
};
