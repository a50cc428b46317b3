// One captured request as the log holds it: a zero-filled record with the fields
// every request has, the request's extra data behind it and its path text (shared
// with other entries of its block where the text repeats).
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

// What most rows do not carry: the FCB header and section pointers (the minifilter and
// FileTrace never report them, the legacy filter only for an open file), the last two
// parameter slots, the transaction and the Fast I/O fields. An entry holds them only
// when its record carried any of them; EntryTail reads zeros otherwise.
struct TLogEntryTail {
    TFcbHeaderCopy FcbHeader;
    TSectionPointersCopy SectionPointers;
    uint64_t Transaction;
    uint64_t LastParameters[2];  // parameter slots 4 and 5
    int64_t FastIoOffset;
    uint32_t FastIoLength;
    uint32_t DesiredAccess;
    uint8_t FastIoWait;
};
static_assert(sizeof(TLogEntryTail) == 120);

// Parameter slots an entry keeps (EntryParameter reads each); the first ones live in
// the entry itself.
constexpr size_t EntryParameterSlots = 6;
constexpr size_t EntryInlineParameters = 4;

// A row is millions of times this record, so it holds what nearly every request has
// and keeps the rest in its tail (TLogEntryTail); the extra data follows the record
// in its block (EntryExtraData).
struct TLogEntry {
    TLogEntry* Next;  // the store's queue while the entry waits there
    uint32_t Number;
    uint32_t Sequence;
    FILETIME TimeSent;  // UTC; shown, saved and written to log files as local time
    uint64_t ProcessId;
    uint64_t ThreadId;
    uint32_t Duration;  // milliseconds
    uint32_t Kind;      // 1 IRP, 2 Fast I/O, 3 transaction notification
    uint64_t DeviceObject;
    uint32_t MajorFunction;
    uint32_t MinorFunction;
    uint32_t IrpFlags;
    uint32_t FileObjectFlags;
    uint64_t Irp;
    uint64_t TopLevelIrp;
    uint64_t FileObject;
    uint64_t FsContext;
    uint64_t FsContext2;
    uint64_t SectionObjectPointer;
    uint32_t StackFlags;
    uint32_t Status;
    uint64_t Parameters[EntryInlineParameters];  // slots 0..3; all six through EntryParameter
    uint64_t Information;
    // The path's text (inside this block or shared with another entry of its block),
    // never null, zero-terminated; PathUnits long, and a NUL inside it is part of it.
    wchar_t* Path;
    uint32_t PathUnits;
    // Bytes from the shared block an entry made by a TLogEntryBatch lives in up to the
    // entry; 0 for an entry that is a heap block of its own.
    uint32_t BlockOffset;
    TLogEntryTail* Tail;  // null: the entry carries none of the tail's fields
    // The back-end that captured a row opened from a log file (1 legacy filter,
    // 2 minifilter, 3 FileTrace), whose way of describing requests the row keeps;
    // 0 for a row captured in this run, described by the active back-end.
    uint8_t Backend;  // LogBackendLegacy ... LogBackendFileTrace, or 0
    // The user's marks on the row (EntryBookmarked); kept through filtering and in
    // the log file.
    uint8_t Marks;
    uint8_t ExtraLength;  // bytes of request data at EntryExtraData, at most MaxExtraLength
    uint8_t TailOwned;    // the tail is a heap block of its own, freed with the entry
    // The process instance that issued the request (TProcessList::Instance), fixed when
    // the entry is made; 0 when the table could not hold one. Reached through
    // EntryProcessInstance.
    uint32_t ProcessInstance;
    // The request's call stack in the log's stack table (log/stack_table.h: reached
    // through EntryStack); 0 for none.
    uint32_t StackRef;
};
// 200 bytes: a row (its record and its slot in the rows) stays within 220 bytes as long
// as the record stays within 208.
static_assert(sizeof(TLogEntry) <= 208, "a row's record");
static_assert(MaxExtraLength <= 0xFF);

// The request data an entry keeps (ExtraLength bytes), or null when it has none.
inline const uint8_t* EntryExtraData(const TLogEntry& entry)
{
    return entry.ExtraLength ? reinterpret_cast<const uint8_t*>(&entry + 1) : nullptr;
}

// The entry's tail fields, zeros when it carries none.
const TLogEntryTail& EntryTail(const TLogEntry& entry);
// The entry's tail to change, attached first if it has none (right behind the entry
// when the entry is the last its thread made, else in a block of its own); null when
// no memory can be had.
TLogEntryTail* EditEntryTail(TLogEntry* entry);
// Gives the entry these tail fields, attaching a tail only when any of them is set.
// False when no memory can be had for it.
bool SetEntryTail(TLogEntry* entry, const TLogEntryTail& tail);
bool IsEmptyEntryTail(const TLogEntryTail& tail);

// Parameter slot `slot` (0..5); 0 beyond.
inline uint64_t EntryParameter(const TLogEntry& entry, size_t slot)
{
    if (slot < EntryInlineParameters)
        return entry.Parameters[slot];
    return slot < EntryParameterSlots ? EntryTail(entry).LastParameters[slot - EntryInlineParameters] : 0;
}
// Sets the six slots: the first four in the entry, the others in the tail (attached
// only if one is set). False when no memory can be had for the tail.
bool SetEntryParameters(TLogEntry* entry, const uint64_t slots[EntryParameterSlots]);
// The same for a reader that fills a tail before it sets it (SetEntryTail): the last
// slots go into `tail`.
void SplitEntryParameters(TLogEntry* entry, TLogEntryTail& tail, const uint64_t slots[EntryParameterSlots]);
// All six slots, for code that walks them.
void GetEntryParameters(const TLogEntry& entry, uint64_t slots[EntryParameterSlots]);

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
    // As EditEntryTail: the tail of the entry this batch made last goes right behind it.
    TLogEntryTail* EditTail(TLogEntry* entry);
    // As SetEntryTail, through EditTail.
    bool SetTail(TLogEntry* entry, const TLogEntryTail& tail);

private:
    struct TRecentPath {
        const wchar_t* Text;  // in Block; null: a free slot
        size_t Units;
    };
    static constexpr size_t RecentPathSlots = 64;

    const wchar_t* FindRecentPath(const wchar_t* path, size_t pathUnits, size_t slot) const;

    struct TLogEntryBlock* Block = nullptr;  // being filled; the batch holds it
    size_t Used = 0;
    TLogEntry* Last = nullptr;  // the entry made last, at the end of Block's used part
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
