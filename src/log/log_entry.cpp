#include "log/log_entry.h"

#include <cstring>

#include "base/heap.h"

namespace {

// Longest path an entry accepts: far beyond any path the system can form
// (32767 units), small enough that no size below can overflow.
constexpr size_t MaxPathUnits = 0x100000;

}  // namespace

TLogEntry* CreateLogEntry(const void* extra, uint32_t extraLength, const wchar_t* path, size_t pathUnits)
{
    if (!extra)
        extraLength = 0;
    if (extraLength > MaxExtraLength)
        extraLength = MaxExtraLength;
    if (!path)
        pathUnits = 0;
    if (pathUnits > MaxPathUnits)
        return nullptr;

    // Fixed fields, then the extra data and two zero bytes, then the path area;
    // the path starts on a character boundary.
    size_t extraArea = extraLength ? extraLength + 2 : 0;
    size_t pathOffset = sizeof(TLogEntry) + ((extraArea + 1) & ~static_cast<size_t>(1));
    size_t blockBytes = pathOffset + (pathUnits + PathSpareUnits) * sizeof(wchar_t);

    auto* block = static_cast<uint8_t*>(HeapAllocZero(blockBytes));
    if (!block)
        return nullptr;
    auto* entry = reinterpret_cast<TLogEntry*>(block);
    if (extraLength) {
        entry->ExtraData = block + sizeof(TLogEntry);
        entry->ExtraLength = extraLength;
        memcpy(entry->ExtraData, extra, extraLength);
    }
    entry->Path = reinterpret_cast<wchar_t*>(block + pathOffset);
    if (pathUnits)
        memcpy(entry->Path, path, pathUnits * sizeof(wchar_t));
    return entry;
}

void FreeLogEntry(TLogEntry* entry)
{
    HeapRelease(entry);
}

uint32_t ComputeDuration(uint64_t issueTime, uint64_t completionTime)
{
    if (completionTime <= issueTime)
        return 0;
    int64_t elapsed = static_cast<int64_t>(completionTime - issueTime);
    return static_cast<uint32_t>(elapsed / 10000);
}
