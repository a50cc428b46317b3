#include "log/log_entry.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "base/heap.h"

namespace {

// Longest path an entry accepts: far beyond any path the system can form
// (32767 units), small enough that no size below can overflow.
constexpr size_t MaxPathUnits = 0x100000;

TEntryBlockSource BlockSource = HeapAllocZero;

}  // namespace

void SetLogEntryBlockSource(TEntryBlockSource source)
{
    BlockSource = source ? source : HeapAllocZero;
}

namespace {

// Block bytes of an entry, and where its path starts; 0 when the path is too long.
size_t LogEntryBytes(uint32_t& extraLength, size_t pathUnits, size_t* pathOffset)
{
    if (extraLength > MaxExtraLength)
        extraLength = MaxExtraLength;
    if (pathUnits > MaxPathUnits)
        return 0;
    // Fixed fields, then the extra data and two zero bytes, then the path area;
    // the path starts on a character boundary.
    size_t extraArea = extraLength ? extraLength + 2 : 0;
    *pathOffset = sizeof(TLogEntry) + ((extraArea + 1) & ~static_cast<size_t>(1));
    return *pathOffset + (pathUnits + PathSpareUnits) * sizeof(wchar_t);
}

// Lays an entry out in `block`, zero-filled and of LogEntryBytes bytes.
TLogEntry* PlaceLogEntry(uint8_t* block, const void* extra, uint32_t extraLength, size_t pathOffset,
                         const wchar_t* path, size_t pathUnits)
{
    auto* entry = reinterpret_cast<TLogEntry*>(block);
    if (extraLength) {
        entry->ExtraLength = static_cast<uint8_t>(extraLength);
        memcpy(block + sizeof(TLogEntry), extra, extraLength);
    }
    entry->Path = reinterpret_cast<wchar_t*>(block + pathOffset);
    entry->PathUnits = static_cast<uint32_t>(pathUnits);
    if (pathUnits)
        memcpy(entry->Path, path, pathUnits * sizeof(wchar_t));
    return entry;
}

}  // namespace

// A shared block: this header, then entries, each on an 8-byte boundary.
struct TLogEntryBlock {
    volatile LONG Holders;  // live entries, and the batch while it fills the block
    uint32_t Reserved;
};

namespace {

// Room for many entries, and for any entry of a log file (its paths stop at 32767
// units); a longer entry gets a block of its own.
constexpr size_t SharedBlockBytes = size_t{1} << 20;

void ReleaseBlock(TLogEntryBlock* block)
{
    if (block && InterlockedDecrement(&block->Holders) == 0)
        HeapRelease(block);
}

// The slot of a path among a batch's recent ones: its length and a few of its
// characters, cheap beside the copy it saves.
size_t PathSlot(const wchar_t* path, size_t pathUnits, size_t slots)
{
    if (pathUnits == 0)
        return 0;
    size_t key = pathUnits * 31 + path[pathUnits - 1] * 7 + path[pathUnits / 2] * 3 + path[pathUnits * 3 / 4];
    return (key ^ (key >> 6)) & (slots - 1);
}

}  // namespace

TLogEntry* CreateSingleLogEntry(const void* extra, uint32_t extraLength, const wchar_t* path, size_t pathUnits)
{
    if (!extra)
        extraLength = 0;
    if (!path)
        pathUnits = 0;
    size_t pathOffset = 0;
    size_t blockBytes = LogEntryBytes(extraLength, pathUnits, &pathOffset);
    if (!blockBytes)
        return nullptr;
    auto* block = static_cast<uint8_t*>(BlockSource(blockBytes));
    if (!block)
        return nullptr;
    return PlaceLogEntry(block, extra, extraLength, pathOffset, path, pathUnits);
}

namespace {

// Each thread's batch, in a fiber-local slot whose callback frees it when the thread
// ends (its entries live on in the blocks).
DWORD BatchSlot = FLS_OUT_OF_INDEXES;
INIT_ONCE BatchSlotOnce = INIT_ONCE_STATIC_INIT;

void WINAPI FreeThreadBatch(void* batch)
{
    if (!batch)
        return;
    static_cast<TLogEntryBatch*>(batch)->~TLogEntryBatch();
    HeapRelease(batch);
}

BOOL CALLBACK MakeBatchSlot(PINIT_ONCE, PVOID, PVOID*)
{
    BatchSlot = FlsAlloc(FreeThreadBatch);
    return TRUE;
}

TLogEntryBatch* ThreadBatch()
{
    InitOnceExecuteOnce(&BatchSlotOnce, MakeBatchSlot, nullptr, nullptr);
    if (BatchSlot == FLS_OUT_OF_INDEXES)
        return nullptr;
    auto* batch = static_cast<TLogEntryBatch*>(FlsGetValue(BatchSlot));
    if (batch)
        return batch;
    void* block = HeapAllocZero(sizeof(TLogEntryBatch));
    if (!block)
        return nullptr;
    batch = new (block) TLogEntryBatch;
    if (!FlsSetValue(BatchSlot, batch)) {
        FreeThreadBatch(batch);
        return nullptr;
    }
    return batch;
}

}  // namespace

TLogEntry* CreateLogEntry(const void* extra, uint32_t extraLength, const wchar_t* path, size_t pathUnits)
{
    // A source of a test's own makes every entry a block of its own from it.
    if (BlockSource != HeapAllocZero)
        return CreateSingleLogEntry(extra, extraLength, path, pathUnits);
    TLogEntryBatch* batch = ThreadBatch();
    return batch ? batch->Create(extra, extraLength, path, pathUnits)
                 : CreateSingleLogEntry(extra, extraLength, path, pathUnits);
}

void FreeLogEntry(TLogEntry* entry)
{
    if (!entry)
        return;
    if (entry->TailOwned)
        HeapRelease(entry->Tail);
    if (entry->BlockOffset)
        ReleaseBlock(reinterpret_cast<TLogEntryBlock*>(reinterpret_cast<uint8_t*>(entry) - entry->BlockOffset));
    else
        HeapRelease(entry);
}

namespace {

const TLogEntryTail NoTail = {};

// A tail in a heap block of its own, for an entry whose block has no room behind it.
TLogEntryTail* AttachOwnTail(TLogEntry* entry)
{
    auto* tail = static_cast<TLogEntryTail*>(HeapAllocZero(sizeof(TLogEntryTail)));
    if (!tail)
        return nullptr;
    entry->Tail = tail;
    entry->TailOwned = 1;
    return tail;
}

}  // namespace

const TLogEntryTail& EntryTail(const TLogEntry& entry)
{
    return entry.Tail ? *entry.Tail : NoTail;
}

bool IsEmptyEntryTail(const TLogEntryTail& tail)
{
    // Asked for every record: words in a loop the compiler unrolls, no library call.
    static_assert(sizeof(TLogEntryTail) % sizeof(uint64_t) == 0);
    uint64_t words[sizeof(TLogEntryTail) / sizeof(uint64_t)];
    memcpy(words, &tail, sizeof(words));
    uint64_t any = 0;
    for (uint64_t word : words)
        any |= word;
    return any == 0;
}

TLogEntryTail* EditEntryTail(TLogEntry* entry)
{
    if (entry->Tail)
        return entry->Tail;
    TLogEntryBatch* batch = BlockSource == HeapAllocZero ? ThreadBatch() : nullptr;
    return batch ? batch->EditTail(entry) : AttachOwnTail(entry);
}

bool SetEntryTail(TLogEntry* entry, const TLogEntryTail& tail)
{
    if (!entry->Tail && IsEmptyEntryTail(tail))
        return true;
    TLogEntryTail* kept = EditEntryTail(entry);
    if (!kept)
        return false;
    *kept = tail;
    return true;
}

bool SetEntryParameters(TLogEntry* entry, const uint64_t slots[EntryParameterSlots])
{
    memcpy(entry->Parameters, slots, sizeof(entry->Parameters));
    const uint64_t* last = slots + EntryInlineParameters;
    if (!entry->Tail && !last[0] && !last[1])
        return true;
    TLogEntryTail* tail = EditEntryTail(entry);
    if (!tail)
        return false;
    memcpy(tail->LastParameters, last, sizeof(tail->LastParameters));
    return true;
}

void SplitEntryParameters(TLogEntry* entry, TLogEntryTail& tail, const uint64_t slots[EntryParameterSlots])
{
    memcpy(entry->Parameters, slots, sizeof(entry->Parameters));
    memcpy(tail.LastParameters, slots + EntryInlineParameters, sizeof(tail.LastParameters));
}

void GetEntryParameters(const TLogEntry& entry, uint64_t slots[EntryParameterSlots])
{
    for (size_t slot = 0; slot < EntryParameterSlots; ++slot)
        slots[slot] = EntryParameter(entry, slot);
}

TLogEntryBatch::~TLogEntryBatch()
{
    ReleaseBlock(Block);
}

const wchar_t* TLogEntryBatch::FindRecentPath(const wchar_t* path, size_t pathUnits, size_t slot) const
{
    const TRecentPath& recent = Recent[slot];
    if (!recent.Text || recent.Units != pathUnits || wmemcmp(recent.Text, path, pathUnits) != 0)
        return nullptr;
    return recent.Text;
}

TLogEntry* TLogEntryBatch::Create(const void* extra, uint32_t extraLength, const wchar_t* path, size_t pathUnits)
{
    if (!extra)
        extraLength = 0;
    if (!path)
        pathUnits = 0;
    size_t pathOffset = 0;
    size_t bytes = LogEntryBytes(extraLength, pathUnits, &pathOffset);
    bytes = (bytes + 7) & ~static_cast<size_t>(7);
    if (!bytes || bytes > SharedBlockBytes - sizeof(TLogEntryBlock))
        return CreateSingleLogEntry(extra, extraLength, path, pathUnits);
    size_t slot = PathSlot(path, pathUnits, RecentPathSlots);
    const wchar_t* shared = Block && pathUnits ? FindRecentPath(path, pathUnits, slot) : nullptr;
    if (shared)
        bytes = (pathOffset + 7) & ~static_cast<size_t>(7);
    if (!Block || Used + bytes > SharedBlockBytes) {
        ReleaseBlock(Block);
        Last = nullptr;
        Block = static_cast<TLogEntryBlock*>(HeapAllocZero(SharedBlockBytes));
        for (TRecentPath& recent : Recent)
            recent = {};
        if (!Block)
            return CreateSingleLogEntry(extra, extraLength, path, pathUnits);
        Block->Holders = 1;
        Used = sizeof(TLogEntryBlock);
        if (shared) {
            shared = nullptr;
            bytes = (LogEntryBytes(extraLength, pathUnits, &pathOffset) + 7) & ~static_cast<size_t>(7);
        }
    }
    uint8_t* at = reinterpret_cast<uint8_t*>(Block) + Used;
    TLogEntry* entry = PlaceLogEntry(at, extra, extraLength, pathOffset, shared ? nullptr : path, shared ? 0 : pathUnits);
    if (shared) {
        entry->Path = const_cast<wchar_t*>(shared);
        entry->PathUnits = static_cast<uint32_t>(pathUnits);
    }
    else if (pathUnits)
        Recent[slot] = {entry->Path, pathUnits};
    entry->BlockOffset = static_cast<uint32_t>(Used);
    InterlockedIncrement(&Block->Holders);
    Used += bytes;
    Last = entry;
    return entry;
}

TLogEntryTail* TLogEntryBatch::EditTail(TLogEntry* entry)
{
    if (entry->Tail)
        return entry->Tail;
    constexpr size_t tailBytes = (sizeof(TLogEntryTail) + 7) & ~static_cast<size_t>(7);
    if (entry != Last || !Block || Used + tailBytes > SharedBlockBytes)
        return AttachOwnTail(entry);
    // The block is zero-filled and nothing lies behind the entry yet: the tail shares
    // the entry's block and goes with it.
    entry->Tail = reinterpret_cast<TLogEntryTail*>(reinterpret_cast<uint8_t*>(Block) + Used);
    Used += tailBytes;
    return entry->Tail;
}

bool TLogEntryBatch::SetTail(TLogEntry* entry, const TLogEntryTail& tail)
{
    if (!entry->Tail && IsEmptyEntryTail(tail))
        return true;
    TLogEntryTail* kept = EditTail(entry);
    if (!kept)
        return false;
    *kept = tail;
    return true;
}

FILETIME LocalTimeSent(const TLogEntry& entry)
{
    FILETIME local = {};
    FileTimeToLocalFileTime(&entry.TimeSent, &local);
    return local;
}

FILETIME UtcFromLocalTime(const FILETIME& local)
{
    FILETIME utc = {};
    LocalFileTimeToFileTime(&local, &utc);
    return utc;
}

uint32_t ComputeDuration(uint64_t issueTime, uint64_t completionTime)
{
    if (completionTime <= issueTime)
        return 0;
    int64_t elapsed = static_cast<int64_t>(completionTime - issueTime);
    return static_cast<uint32_t>(elapsed / 10000);
}
