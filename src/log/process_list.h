// Every process the program has seen, indexed directly by process id, and every
// instance of each: an id the system hands out again names a new instance, while the
// rows of the earlier one keep theirs (by its index, which stays valid while the table
// lives).
#pragma once
#include <windows.h>
#include <cstdint>

struct TLogEntry;

constexpr uint32_t ProcessLogged = 0x1;
constexpr uint32_t ProcessExited = 0x2;
constexpr uint32_t ProcessPathUnits = 260;
constexpr uint32_t InitialProcessMaxIndex = 4096;
// Windows hands out process ids below 2^26 (multiples of 4, taken from the same id
// table as thread ids). A larger id in a driver record is garbage: storing it would
// grow the directly indexed slot array to gigabytes. Ids that are not multiples of 4
// are accepted: they cost no more than their neighbours, and refusing one would hide
// every request of that process.
constexpr uint64_t ProcessIdLimit = 1ull << 26;

// Which of TProcessDetails' values are known.
constexpr uint8_t ProcessKnowsSession = 0x1;
constexpr uint8_t ProcessKnowsIntegrity = 0x2;
constexpr uint8_t ProcessKnowsWow64 = 0x4;
// TProcessEntry::Backend of a process that the system's own lists reported.
constexpr uint8_t ProcessFromSystem = 0;

// What the process's token and parameters tell; one block with its texts inside.
struct TProcessDetails {
    const wchar_t* CommandLine;  // null when unknown
    const wchar_t* UserName;     // "DOMAIN\name", null when unknown
    const wchar_t* UserSid;      // "S-1-...", null when unknown
    uint32_t SessionId;
    uint32_t IntegrityRid;  // SECURITY_MANDATORY_*_RID
    uint8_t Known;          // ProcessKnows*
    uint8_t Wow64;          // 1: a 32-bit process on the 64-bit system
};

// The texts and values a TProcessDetails block is made of.
struct TProcessDetailFacts {
    const wchar_t* CommandLine;
    const wchar_t* UserName;
    const wchar_t* UserSid;
    uint32_t SessionId;
    uint32_t IntegrityRid;
    uint8_t Known;
    uint8_t Wow64;
};

struct TProcessEntry {
    uint64_t Pid;
    HANDLE WaitHandle;  // SYNCHRONIZE handle while the process runs, else null
    uint32_t ProcessFlags;
    uint32_t PutOrder;  // an opened log's process: which Put came last for an id
    wchar_t* DisplayName;  // file-name part of ImagePath, or ImagePath itself
    uint64_t ParentPid;    // the process that started this one, when ParentKnown
    bool ParentKnown;
    bool ImageRead;   // ImagePath is the process's own, not a name that came with it
    uint8_t Backend;  // ProcessFromSystem, or the LogBackend* whose driver reported it
    // The system had no such process when it was asked: it ended before, and keeps
    // what came with it. It stays listed as the table always listed such a process
    // (ProcessExited is set by an exit record or a refresh), and is shown "(exited)".
    bool NotFound;
    uint32_t Instance;    // the index rows refer to it by; never 0 once stored
    uint64_t CreateTime;  // FILETIME (UTC) the process started; 0 when unknown
    uint64_t ExitTime;    // FILETIME (UTC) it was seen ended; 0 while running or unknown
    TProcessDetails* Details;  // null when nothing more is known
    // Room for ProcessPathUnits units; an entry of an opened log has room only for its
    // own path and terminator, so the path stays the last field.
    wchar_t ImagePath[ProcessPathUnits];
};

// Fills `buffer` with the system's process records (SYSTEM_PROCESS_INFORMATION);
// answers as NtQuerySystemInformation does. Tests pass their own list.
using TSystemProcessQuery = LONG (*)(void* buffer, ULONG bytes, ULONG* neededBytes);
LONG QuerySystemProcesses(void* buffer, ULONG bytes, ULONG* neededBytes);

// Zero-filled process-heap blocks for the slot array and the entries (released with
// HeapRelease). Tests pass their own to count requests or make one fail.
using TProcessAllocation = void* (*)(size_t bytes);
void* AllocateProcessMemory(size_t bytes);

// A process as a log file or a test describes it, for TProcessList::PutInstance.
struct TProcessFacts {
    uint64_t Pid;
    uint32_t ProcessFlags;
    const wchar_t* ImagePath;  // terminated
    uint32_t DisplayOffset;
    uint64_t ParentPid;
    bool ParentKnown;
    uint8_t Backend;
    uint64_t CreateTime;
    uint64_t ExitTime;
    TProcessDetailFacts Details;  // all zero: none
};

// A block of details made of `facts` (null when they hold nothing or memory ran out).
TProcessDetails* MakeProcessDetails(const TProcessDetailFacts& facts, TProcessAllocation allocate);

// Instances are kept in chunks that never move, so that an index stays cheap to
// follow and a growing table copies no more than its chunk directory.
constexpr uint32_t ProcessInstanceChunkBits = 10;
constexpr uint32_t ProcessInstanceChunk = 1u << ProcessInstanceChunkBits;

struct TProcessList {
    TProcessEntry** Slots;
    uint32_t MaxIndex;  // Slots holds MaxIndex + 1 pointers
    uint64_t Cursor;  // 64-bit so that it can stand past a MaxIndex of 0xFFFFFFFF
    CRITICAL_SECTION Mutex;  // guards every field and entry; recursive for its owner
    uint32_t LockDepth;
    uint32_t SortColumn;  // 0 process id, 1 name
    uint32_t SortAscending;
    TSystemProcessQuery QueryProcesses;
    TProcessAllocation Allocate;
    // Ids from here up are refused at once: ProcessIdLimit, lowered to the smallest id
    // for which the slot array could not grow, so that a repeat costs neither another
    // allocation nor process queries. A refresh from the system tries again.
    uint64_t RefusedFrom;
    // The processes of opened log files, by id, apart from Slots: a file may name any
    // id, and a table indexed by id would cost by the largest one, not by how many
    // there are. Sorted on the first look after a Put; an id that Slots holds is
    // shadowed by it.
    TProcessEntry** Opened;
    uint32_t OpenedCount;
    uint32_t OpenedCapacity;
    bool OpenedSorted;
    uint32_t NextPutOrder;
    // Every instance ever stored, by index (0 is none): chunks of ProcessInstanceChunk
    // pointers. An instance is freed only with the table.
    TProcessEntry*** InstanceChunks;
    uint32_t InstanceChunkCount;
    uint32_t InstanceChunkCapacity;
    uint32_t InstanceCount;  // the highest index handed out

    // Takes the lock and fills the table from a process snapshot.
    void Create(TSystemProcessQuery query = QuerySystemProcesses, TProcessAllocation allocate = AllocateProcessMemory);
    void Destroy();

    // Returns the lock depth; nonzero means held.
    uint32_t Lock(bool wait);
    void Unlock();

    DWORD FillFromSnapshot();
    // The process's own image path is preferred over the name given. False when the
    // entry could not be stored (no memory, or a refused id).
    bool Add(uint64_t pid, const wchar_t* name, bool logging);
    bool Add(uint64_t pid, const char* ansiName, bool logging);
    // A driver's start record: as Add, and the instance is marked as reported by
    // `backend`.
    bool AddReported(uint64_t pid, const char* ansiName, bool logging, uint8_t backend);
    // Stores a process as another machine or an earlier run knew it: the given path
    // and flags, without asking the system about the id. False when not stored.
    bool Put(uint64_t pid, const wchar_t* imagePath, uint32_t displayOffset, uint32_t flags);
    void MarkExited(uint64_t pid);
    // Answers for the id's process of this machine: an id that only an opened log
    // names is met as an unknown process, which then shadows the log's.
    bool IsLogged(uint64_t pid);
    // The same, and the index of the instance that answered (0 when none was stored).
    bool IsLogged(uint64_t pid, uint32_t* instance);
    TProcessEntry* Get(uint64_t pid);
    // The instance of an index, exited or replaced ones too; null for 0 or an index
    // never handed out. The caller holds the lock.
    TProcessEntry* Instance(uint32_t index);
    // The process a row names: its own instance, or for a row that has none, the
    // entry of its id. The caller holds the lock.
    TProcessEntry* OfEntry(const TLogEntry& entry);
    // Stores an opened log's process with every field, as the last of its id. Answers
    // the instance's index, 0 when it could not be stored.
    uint32_t PutInstance(const TProcessFacts& facts);
    // An opened instance that `facts` describe in every field (the same file opened
    // again), 0 when none; and such an instance put anew, as the last of its id.
    uint32_t FindOpenedInstance(const TProcessFacts& facts);
    void RenewOpened(uint32_t instance);
    TProcessEntry* First();
    TProcessEntry* Next();
    // Every entry that Get can answer, exited ones too: Slots in id order, then the
    // opened ones not shadowed, in id order. `position` starts at 0. The caller holds
    // the lock.
    TProcessEntry* Walk(uint64_t& position);
    // The caller holds the lock.
    void RefreshFromSystem();
    void SetAllNotLogged(bool logNewProcesses);
    // Sets or clears the logging flag of every entry.
    void SetLoggingOfAll(bool logged);
    // Sorts the opened processes and frees those a later Put replaced: called after a
    // file's processes are put, so that opening again and again holds one set.
    void SettleOpened();
    // Makes room for `more` opened processes at once: a file's processes then cost
    // their own pointers, not the copies of a doubling array.
    void ReserveOpened(size_t more);
    void ToggleSort(uint32_t column);

private:
    bool AddEntry(uint64_t pid, const wchar_t* name, const char* ansiName, bool logging, uint8_t backend,
                  const struct TSystemProcessFacts* known);
    bool Accepts(uint64_t pid);
    bool Grow(uint64_t pid);
    TProcessEntry* Store(TProcessEntry* entry);
    bool Register(TProcessEntry* entry);
    void Retire(TProcessEntry* entry);
    bool StoreOpened(TProcessEntry* entry);
    bool GrowOpened(uint32_t capacity);
    void SortOpened();
    TProcessEntry* FindOpened(uint64_t pid);
    TProcessEntry* Live(uint64_t pid);
};

extern TProcessList ProcessList;
