#include "log/module_table.h"

#include <cstring>
#include <cwchar>

#include "base/heap.h"

TModuleTable ModuleTable;

struct TPathBlock {
    TPathBlock* Next;
    size_t Bytes;
};

namespace {

constexpr size_t PathBlockBytes = 64 * 1024;

size_t KnownSlot(uint64_t processId, size_t capacity)
{
    uint64_t key = (processId + 1) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(key >> 32) & (capacity - 1);
}

bool Overlaps(const TModule& a, uint64_t base, uint64_t size)
{
    return a.Base < base + size && base < a.Base + a.Size;
}

}  // namespace

const wchar_t* TModuleTable::StorePath(const wchar_t* path, size_t units)
{
    size_t bytes = (units + 1) * sizeof(wchar_t);
    bytes = (bytes + 7) & ~size_t{7};
    if (!Paths || PathUsed + bytes > Paths->Bytes) {
        size_t blockBytes = sizeof(TPathBlock) + (bytes > PathBlockBytes ? bytes : PathBlockBytes);
        auto* block = static_cast<TPathBlock*>(HeapAllocZero(blockBytes));
        if (!block)
            return nullptr;
        block->Next = Paths;
        block->Bytes = blockBytes;
        Paths = block;
        PathUsed = sizeof(TPathBlock);
    }
    auto* at = reinterpret_cast<wchar_t*>(reinterpret_cast<uint8_t*>(Paths) + PathUsed);
    if (units)
        memcpy(at, path, units * sizeof(wchar_t));
    at[units] = L'\0';
    PathUsed += bytes;
    return at;
}

bool TModuleTable::KnowsLocked(uint64_t processId) const
{
    if (!KnownCapacity)
        return false;
    for (size_t at = KnownSlot(processId, KnownCapacity); Known[at]; at = (at + 1) & (KnownCapacity - 1))
        if (Known[at] == processId + 1)
            return true;
    return false;
}

bool TModuleTable::MarkKnownLocked(uint64_t processId)
{
    if (KnowsLocked(processId))
        return true;
    if ((KnownCount + 1) * 2 > KnownCapacity) {
        size_t capacity = KnownCapacity ? KnownCapacity * 2 : 256;
        auto* known = static_cast<uint64_t*>(HeapAllocZero(capacity * sizeof(uint64_t)));
        if (!known)
            return false;
        for (size_t i = 0; i < KnownCapacity; ++i) {
            if (!Known[i])
                continue;
            size_t at = KnownSlot(Known[i] - 1, capacity);
            while (known[at])
                at = (at + 1) & (capacity - 1);
            known[at] = Known[i];
        }
        HeapRelease(Known);
        Known = known;
        KnownCapacity = capacity;
    }
    size_t at = KnownSlot(processId, KnownCapacity);
    while (Known[at])
        at = (at + 1) & (KnownCapacity - 1);
    Known[at] = processId + 1;
    ++KnownCount;
    return true;
}

bool TModuleTable::Add(const TModule& module, const wchar_t* path, size_t pathUnits)
{
    if (!path)
        pathUnits = 0;
    if (pathUnits > ModulePathUnits)
        pathUnits = ModulePathUnits;
    if (module.Size == 0 || module.Base + module.Size < module.Base)
        return false;
    AcquireSRWLockExclusive(&Lock);
    bool added = true;
    for (size_t i = 0; i < ModuleCount; ++i) {
        TModule& held = Modules[i];
        if (held.ProcessId != module.ProcessId || held.EndTime != ModuleStillLoaded ||
            !Overlaps(held, module.Base, module.Size))
            continue;
        // The same image seen again (a snapshot and a load notice): kept once.
        if (held.Base == module.Base && held.Size == module.Size && wcslen(held.Path) == pathUnits &&
            wmemcmp(held.Path, path, pathUnits) == 0) {
            ReleaseSRWLockExclusive(&Lock);
            return true;
        }
        held.EndTime = module.SeenTime > held.SeenTime ? module.SeenTime : held.SeenTime;
    }
    if (added) {
        TModule taken = module;
        taken.EndTime = ModuleStillLoaded;
        added = PutLocked(taken, path, pathUnits);
    }
    ReleaseSRWLockExclusive(&Lock);
    return added;
}

bool TModuleTable::PutLocked(const TModule& module, const wchar_t* path, size_t pathUnits)
{
    if (ModuleCount == ModuleCapacity) {
        size_t capacity = ModuleCapacity ? ModuleCapacity * 2 : 256;
        void* grown = Modules ? HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, Modules, capacity * sizeof(TModule))
                              : HeapAllocZero(capacity * sizeof(TModule));
        if (!grown)
            return false;
        Modules = static_cast<TModule*>(grown);
        ModuleCapacity = capacity;
    }
    const wchar_t* stored = StorePath(path, pathUnits);
    if (!stored)
        return false;
    TModule& taken = Modules[ModuleCount++];
    taken = module;
    taken.Path = stored;
    return true;
}

bool TModuleTable::Put(const TModule& module, const wchar_t* path, size_t pathUnits)
{
    if (!path)
        pathUnits = 0;
    if (pathUnits > ModulePathUnits)
        pathUnits = ModulePathUnits;
    if (module.Size == 0 || module.Base + module.Size < module.Base)
        return false;
    AcquireSRWLockExclusive(&Lock);
    bool stored = PutLocked(module, path, pathUnits);
    ReleaseSRWLockExclusive(&Lock);
    return stored;
}

void TModuleTable::EndProcess(uint64_t processId, uint64_t time)
{
    AcquireSRWLockExclusive(&Lock);
    for (size_t i = 0; i < ModuleCount; ++i) {
        TModule& held = Modules[i];
        if (held.ProcessId == processId && held.EndTime == ModuleStillLoaded)
            held.EndTime = time > held.SeenTime ? time : held.SeenTime;
    }
    ReleaseSRWLockExclusive(&Lock);
}

bool TModuleTable::Find(uint64_t processId, uint64_t address, uint64_t time, TModule& out) const
{
    AcquireSRWLockShared(&Lock);
    const TModule* best = nullptr;
    for (size_t i = 0; i < ModuleCount; ++i) {
        const TModule& held = Modules[i];
        if (held.ProcessId != processId || address < held.Base || address - held.Base >= held.Size)
            continue;
        if (time < held.SeenTime || time >= held.EndTime)
            continue;
        if (!best || held.SeenTime >= best->SeenTime)
            best = &held;
    }
    if (best)
        out = *best;
    ReleaseSRWLockShared(&Lock);
    return best != nullptr;
}

bool TModuleTable::Knows(uint64_t processId) const
{
    AcquireSRWLockShared(&Lock);
    bool known = KnowsLocked(processId);
    ReleaseSRWLockShared(&Lock);
    return known;
}

void TModuleTable::MarkKnown(uint64_t processId)
{
    AcquireSRWLockExclusive(&Lock);
    MarkKnownLocked(processId);
    ReleaseSRWLockExclusive(&Lock);
}

size_t TModuleTable::Count() const
{
    AcquireSRWLockShared(&Lock);
    size_t count = ModuleCount;
    ReleaseSRWLockShared(&Lock);
    return count;
}

bool TModuleTable::At(size_t index, TModule& out) const
{
    AcquireSRWLockShared(&Lock);
    bool found = index < ModuleCount;
    if (found)
        out = Modules[index];
    ReleaseSRWLockShared(&Lock);
    return found;
}

void TModuleTable::Release()
{
    HeapRelease(Modules);
    HeapRelease(Known);
    while (Paths) {
        TPathBlock* next = Paths->Next;
        HeapRelease(Paths);
        Paths = next;
    }
    Modules = nullptr;
    ModuleCount = ModuleCapacity = 0;
    Known = nullptr;
    KnownCount = KnownCapacity = 0;
    PathUsed = 0;
}

void TModuleTable::Clear()
{
    AcquireSRWLockExclusive(&Lock);
    Release();
    ReleaseSRWLockExclusive(&Lock);
}
