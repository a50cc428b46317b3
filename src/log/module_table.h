// The images loaded into each process (and into the kernel, process id 0), with the
// time from which each held its place, so that a frame of an entry resolves to the
// module that was there when the request was made: a reused process id or an image
// unloaded and another loaded at its address does not rename older frames.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

// The kernel's images live under this process id.
constexpr uint64_t KernelModulesId = 0;
// A module still in its place.
constexpr uint64_t ModuleStillLoaded = UINT64_MAX;
// The longest module path kept.
constexpr uint32_t ModulePathUnits = 1024;

struct TModule {
    uint64_t ProcessId;
    uint64_t Base;
    uint64_t Size;
    uint32_t TimeDateStamp;  // the image's PE header stamp; 0 when unknown
    uint64_t SeenTime;  // FILETIME (UTC) from which it applies; 0: since before the capture
    uint64_t EndTime;   // FILETIME (UTC) it stopped applying; ModuleStillLoaded
    const wchar_t* Path;  // as the system named it (NT or Win32 path); valid until Clear
};

class TModuleTable {
public:
    TModuleTable() = default;
    ~TModuleTable() { Release(); }
    TModuleTable(const TModuleTable&) = delete;
    TModuleTable& operator=(const TModuleTable&) = delete;

    // Takes an image at `module.SeenTime` (its Path and EndTime are the table's). The
    // same image at the same place is kept once; a loaded module it overlaps ends
    // where this one begins. False when no memory.
    bool Add(const TModule& module, const wchar_t* path, size_t pathUnits);
    // Takes a module as another capture held it, its times as they are.
    bool Put(const TModule& module, const wchar_t* path, size_t pathUnits);
    // The process ended (or its id went to a new process) at `time`: its modules end.
    void EndProcess(uint64_t processId, uint64_t time);
    // The module of `processId` holding `address` at `time` (the latest seen, when
    // several); false when none.
    bool Find(uint64_t processId, uint64_t address, uint64_t time, TModule& out) const;
    // Whether the process's modules were looked up in the system (MarkKnown); load
    // notices alone do not tell of the images a process had before the driver ran.
    bool Knows(uint64_t processId) const;
    void MarkKnown(uint64_t processId);

    // Every module, in the order taken.
    size_t Count() const;
    bool At(size_t index, TModule& out) const;
    // Forgets every module and every known process.
    void Clear();

private:
    void Release();
    bool KnowsLocked(uint64_t processId) const;
    bool MarkKnownLocked(uint64_t processId);
    const wchar_t* StorePath(const wchar_t* path, size_t units);
    bool PutLocked(const TModule& module, const wchar_t* path, size_t pathUnits);

    mutable SRWLOCK Lock = SRWLOCK_INIT;
    TModule* Modules = nullptr;
    size_t ModuleCount = 0;
    size_t ModuleCapacity = 0;
    // Known process ids + 1, open addressing (0 free); a power of two in size.
    uint64_t* Known = nullptr;
    size_t KnownCount = 0;
    size_t KnownCapacity = 0;
    struct TPathBlock* Paths = nullptr;
    size_t PathUsed = 0;
};

extern TModuleTable ModuleTable;
