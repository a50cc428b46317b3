// One captured request as the log holds it: a single zero-filled heap block with
// the fixed fields, the request's extra data and its path text inside.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

// Values of fields that do not apply to a request; the display leaves them blank.
constexpr uint64_t LogMarker64 = 0x00000000FFFFFFFFull;
constexpr uint32_t LogMarker32 = 0xFFFFFFFF;
constexpr uint32_t StackFlagsMarker = 255;
constexpr uint32_t StatusMarker = 0xCFFFFFFF;

// A driver record carries at most this many bytes of request data.
constexpr uint32_t MaxExtraLength = 104;
// Room kept behind the path's characters, in UTF-16 units.
constexpr size_t PathSpareUnits = 5;
// The back-ends an opened row may name as the one that captured it.
constexpr uint8_t LogBackendLegacy = 1;
constexpr uint8_t LogBackendMinifilter = 2;
constexpr uint8_t LogBackendFileTrace = 3;
// A back-end named by an opened file that no byte can hold: described by no back-end.
constexpr uint8_t LogBackendUnknown = 0xFF;
// Bits of TLogEntry::Marks.
constexpr uint8_t EntryBookmarked = 0x1;
// Entry kind 3 always carries this operation code.
constexpr uint32_t TransactionMajorFunction = 0xD8;

// Copy of the FCB's common header as the drivers report it.
struct TFcbHeaderCopy {
    uint16_t NodeTypeCode;
    uint16_t NodeByteSize;
    uint8_t Flags;
    uint8_t IsFastIoPossible;
    uint8_t Flags2;
    uint8_t Reserved;
    uint64_t Resource;
    uint64_t PagingIoResource;
    int64_t AllocationSize;
    int64_t FileSize;
    int64_t ValidDataLength;
};
static_assert(sizeof(TFcbHeaderCopy) == 48);
static_assert(offsetof(TFcbHeaderCopy, Resource) == 8);
static_assert(offsetof(TFcbHeaderCopy, AllocationSize) == 24);

struct TSectionPointersCopy {
    uint64_t DataSectionObject;
    uint64_t SharedCacheMap;
    uint64_t ImageSectionObject;
};

struct TLogEntry {
    LIST_ENTRY Links;
    uint32_t Number;
    uint32_t Sequence;
    FILETIME TimeSent;  // UTC; shown, saved and written to log files as local time
    uint64_t ProcessId;
    uint64_t ThreadId;
    uint32_t Duration;  // milliseconds
    uint32_t Kind;      // 1 IRP, 2 Fast I/O, 3 transaction notification
    uint64_t DeviceObject;
    uint64_t Transaction;
    uint32_t MajorFunction;
    uint32_t MinorFunction;
    uint32_t IrpFlags;
    // The process instance that issued the request (TProcessList::Instance), fixed when
    // the entry is made; 0 when the table could not hold one. Reached through
    // EntryProcessInstance.
    uint32_t ProcessInstance;
    uint64_t Irp;
    uint64_t TopLevelIrp;
    uint64_t FileObject;
    uint64_t FsContext;
    uint64_t FsContext2;
    uint64_t SectionObjectPointer;
    uint32_t FileObjectFlags;
    uint32_t StackFlags;
    uint64_t Parameters[6];
    TFcbHeaderCopy FcbHeader;
    TSectionPointersCopy SectionPointers;
    int64_t FastIoOffset;
    uint32_t DesiredAccess;
    uint32_t FastIoLength;
    uint8_t FastIoWait;
    // The back-end that captured a row opened from a log file (1 legacy filter,
    // 2 minifilter, 3 FileTrace), whose way of describing requests the row keeps;
    // 0 for a row captured in this run, described by the active back-end.
    uint8_t Backend;  // LogBackendLegacy ... LogBackendFileTrace, or 0
    // The user's marks on the row (EntryBookmarked); kept through filtering and in
    // the log file.
    uint8_t Marks;
    uint32_t Status;
    uint64_t Information;
    uint8_t* ExtraData;  // inside this block, or null
    uint32_t ExtraLength;
    // The request's call stack in the log's stack table (log/stack_table.h: reached
    // through EntryStack); 0 for none.
    uint32_t StackRef;
    wchar_t* Path;  // inside this block, never null
    // The shared block an entry made by a TLogEntryBatch lives in; null for an entry
    // that is a heap block of its own.
    struct TLogEntryBlock* SharedBlock;
};

// Where the blocks of entries come from: the process heap (shared blocks per thread,
// or one block an entry). A test puts a failing source in its place to see what a
// reader does without memory (CreateLogEntry then makes each entry a block of its own
// from that source); null gives the heap back.
using TEntryBlockSource = void* (*)(size_t bytes);
void SetLogEntryBlockSource(TEntryBlockSource source);

// Allocates a zero-filled entry holding a copy of `extraLength` bytes at `extra`
// (at most MaxExtraLength are kept) and of `pathUnits` characters of `path` (null
// or 0 for an empty path). Returns null when no memory can be had.
//
// Entries come from shared blocks of the calling thread (a TLogEntryBatch per thread),
// so that capture pays one heap call per block and clearing millions of rows frees
// thousands of blocks; a path the block holds already is shared, not copied again.
TLogEntry* CreateLogEntry(const void* extra, uint32_t extraLength, const wchar_t* path, size_t pathUnits);
// The same in a heap block of the entry's own.
TLogEntry* CreateSingleLogEntry(const void* extra, uint32_t extraLength, const wchar_t* path, size_t pathUnits);
// Frees an entry however it was made: its own block, or its place in a shared block,
// which goes back to the heap with the last of its entries.
void FreeLogEntry(TLogEntry* entry);

// Makes many entries at once (a log file being opened, a reader thread): they are laid
// out one after another in large shared blocks, for one heap block per entry would
// cost more than reading the file. Each entry is freed with FreeLogEntry as any other;
// a block's memory returns when all its entries are freed, so deleting some rows gives
// back less memory than it did when each entry was a block of its own.
//
// Paths repeat from entry to entry: a path that one of the block's recent entries
// holds is not copied again, the new entry's Path points to that text (which lives
// as long as the block, so as long as either entry).
class TLogEntryBatch {
public:
    TLogEntryBatch() = default;
    ~TLogEntryBatch();  // the entries made stay valid
    TLogEntryBatch(const TLogEntryBatch&) = delete;
    TLogEntryBatch& operator=(const TLogEntryBatch&) = delete;

    // As CreateLogEntry.
    TLogEntry* Create(const void* extra, uint32_t extraLength, const wchar_t* path, size_t pathUnits);

private:
    struct TRecentPath {
        const wchar_t* Text;  // in Block; null: a free slot
        size_t Units;
    };
    static constexpr size_t RecentPathSlots = 64;

    const wchar_t* FindRecentPath(const wchar_t* path, size_t pathUnits, size_t slot) const;

    struct TLogEntryBlock* Block = nullptr;  // being filled; the batch holds it
    size_t Used = 0;
    TRecentPath Recent[RecentPathSlots] = {};  // paths of Block, by a key of their texts
};

// The index of the process instance an entry names (0: none, its id stands alone).
inline uint32_t EntryProcessInstance(const TLogEntry& entry)
{
    return entry.ProcessInstance;
}
inline void SetEntryProcessInstance(TLogEntry& entry, uint32_t instance)
{
    entry.ProcessInstance = instance;
}

// Tells the rows of one process instance from another's: the instance, or for an
// entry without one its process id (the two never meet: bit 63 marks an instance).
inline uint64_t EntryProcessKey(const TLogEntry& entry)
{
    return entry.ProcessInstance ? (1ull << 63) | entry.ProcessInstance : entry.ProcessId;
}

// An entry's time as the user reads it: its UTC time in the local time zone (the
// conversion the system's FileTimeToLocalFileTime makes). The display, saved texts
// and log files use it; capture keeps UTC, so that ingestion does not pay for it.
FILETIME LocalTimeSent(const TLogEntry& entry);
// The UTC time an entry keeps for a local time read from a log file.
FILETIME UtcFromLocalTime(const FILETIME& local);

// Milliseconds between two FILETIME values; 0 unless completion is later than issue.
uint32_t ComputeDuration(uint64_t issueTime, uint64_t completionTime);
