/*
 * Keeps one copy of each distinct call stack and stands a 32-bit reference for it. Intern hashes
 * the frames and probes the buckets; on a miss it appends a slot to a chunk and the frames to a
 * block, and Find turns a reference back into frames. Chunks and blocks stay in place as the table
 * grows, so frames handed out keep their address until Release frees them. A reference holds the
 * generation above its index, which is how Find tells references from before a Clear. One lock
 * covers it all: exclusive for changes, shared for lookups.
 */
#include "log/stack_table.h"

#include <cstring>

#include "base/heap.h"

TStackTable StackTable;

namespace {

// A reference has 24 bits for the index + 1 and the 8 above them for the generation.
constexpr uint32_t IndexBits = 24;
constexpr uint32_t IndexMask = (1u << IndexBits) - 1;
// Indexes + 1 fit the reference's low bits; 0 is no stack.
constexpr uint32_t MaxStacks = IndexMask - 1;
// An index splits into a chunk number and a place in it: 5000 is place 904 of chunk 1, as a chunk
// has 4096 slots.
constexpr size_t ChunkShift = 12;
constexpr size_t ChunkSlots = size_t{1} << ChunkShift;
constexpr size_t FrameBlockBytes = 64 * 1024;

// Seeding with the split gives the same addresses different hashes when they divide differently
// into kernel and user frames.
uint32_t HashFrames(const uint64_t* frames, uint32_t kernelFrames, uint32_t userFrames)
{
    // FNV-1a over the values and the split.
    uint64_t hash = 1469598103934665603ull ^ (uint64_t{kernelFrames} << 16 | userFrames);
    for (uint32_t i = 0; i < kernelFrames + userFrames; ++i) {
        hash ^= frames[i];
        hash *= 1099511628211ull;
        hash ^= hash >> 29;
    }
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

}  // namespace

// Heads each block of frames, with the frames right behind it. Blocks form a list, the newest
// first.
struct TFrameBlock {
    TFrameBlock* Next;
    size_t Bytes;  // of the whole block
};

// Appends the frames to the newest block, or opens a new one when they don't fit; what was left of
// the older block stays unused. The caller holds the lock exclusively. Null means memory ran out,
// and nothing has changed then.
uint64_t* TStackTable::Store(const uint64_t* frames, uint32_t count)
{
    size_t bytes = count * sizeof(uint64_t);
    if (!Blocks || BlockUsed + bytes > Blocks->Bytes) {
        size_t blockBytes = sizeof(TFrameBlock) + (bytes > FrameBlockBytes ? bytes : FrameBlockBytes);
        auto* block = static_cast<TFrameBlock*>(HeapAllocZero(blockBytes));
        if (!block)
            return nullptr;
        block->Next = Blocks;
        block->Bytes = blockBytes;
        Blocks = block;
        // BlockUsed counts from the start of the block, header included, to match Bytes.
        BlockUsed = sizeof(TFrameBlock);
        BlockBytesTotal += blockBytes;
    }
    auto* at = reinterpret_cast<uint64_t*>(reinterpret_cast<uint8_t*>(Blocks) + BlockUsed);
    memcpy(at, frames, bytes);
    BlockUsed += bytes;
    return at;
}

// Doubles the buckets from 1024, always a power of two so that a mask can wrap the probing. The
// old buckets are released only after the new ones are filled, so a failure keeps them.
bool TStackTable::Grow()
{
    uint32_t count = BucketCount ? BucketCount * 2 : 1024;
    auto* buckets = static_cast<uint32_t*>(HeapAllocZero(count * sizeof(uint32_t)));
    if (!buckets)
        return false;
    for (uint32_t index = 0; index < Used; ++index) {
        const TStackSlot& slot = Chunks[index >> ChunkShift][index & (ChunkSlots - 1)];
        // The hash kept in the slot spares a second pass over the frames.
        uint32_t at = slot.Hash & (count - 1);
        while (buckets[at])
            at = (at + 1) & (count - 1);
        // Buckets hold the index + 1, so that the zero fill means free.
        buckets[at] = index + 1;
    }
    HeapRelease(Buckets);
    Buckets = buckets;
    BucketCount = count;
    return true;
}

// Answers the reference of an equal stack, or stores this one. NoStack comes back for an empty or
// too deep stack, a full table or failed memory.
uint32_t TStackTable::Intern(const uint64_t* frames, uint32_t kernelFrames, uint32_t userFrames)
{
    uint32_t count = kernelFrames + userFrames;
    if (count == 0 || kernelFrames > MaxKernelFrames || userFrames > MaxUserFrames)
        return NoStack;
    uint32_t hash = HashFrames(frames, kernelFrames, userFrames);
    AcquireSRWLockExclusive(&Lock);
    uint32_t reference = NoStack;
    // Keep the table at most half full.
    if ((Used + 1) * 2 <= BucketCount || Grow()) {
        // 1024 buckets take 512 stacks before Grow is called. The free half also ends the probing,
        // and after a miss `at` stands on the free bucket that the new stack will take.
        uint32_t at = hash & (BucketCount - 1);
        for (; Buckets[at]; at = (at + 1) & (BucketCount - 1)) {
            uint32_t index = Buckets[at] - 1;
            const TStackSlot& slot = Chunks[index >> ChunkShift][index & (ChunkSlots - 1)];
            // The hash and the split are compared first, so memcmp runs only on likely matches and
            // with equal lengths.
            if (slot.Hash == hash && slot.KernelFrames == kernelFrames && slot.UserFrames == userFrames &&
                memcmp(slot.Frames, frames, count * sizeof(uint64_t)) == 0) {
                reference = Generation << IndexBits | (index + 1);
                break;
            }
        }
        if (reference == NoStack && Used < MaxStacks) {
            size_t chunk = Used >> ChunkShift;
            // The chunk may exist already even at its first slot, when an earlier Store failed
            // after the chunk was made.
            bool room = chunk < ChunkCount;
            if (!room) {
                if (ChunkCount == DirectorySlots) {
                    size_t slots = DirectorySlots ? DirectorySlots * 2 : 16;
                    // Only the pointers to the chunks are copied; the slots stay where they are.
                    auto* directory = static_cast<TStackSlot**>(HeapAllocZero(slots * sizeof(TStackSlot*)));
                    if (directory) {
                        if (Chunks)
                            memcpy(directory, Chunks, ChunkCount * sizeof(TStackSlot*));
                        HeapRelease(Chunks);
                        Chunks = directory;
                        DirectorySlots = slots;
                    }
                }
                if (ChunkCount < DirectorySlots) {
                    Chunks[ChunkCount] = static_cast<TStackSlot*>(HeapAllocZero(ChunkSlots * sizeof(TStackSlot)));
                    if (Chunks[ChunkCount]) {
                        ++ChunkCount;
                        room = true;
                    }
                }
            }
            // Storing the frames is the last step that can fail. The slot, the bucket and Used
            // change only after it, so a failure leaves no half-made stack behind.
            const uint64_t* stored = room ? Store(frames, count) : nullptr;
            if (stored) {
                TStackSlot& slot = Chunks[chunk][Used & (ChunkSlots - 1)];
                slot.Frames = stored;
                slot.Hash = hash;
                slot.KernelFrames = static_cast<uint16_t>(kernelFrames);
                slot.UserFrames = static_cast<uint16_t>(userFrames);
                Buckets[at] = Used + 1;
                ++Used;
                // Used has just been raised, so it equals the new index + 1, as in the reference
                // built on a match. The first stack of generation 2 gets 0x02000001.
                reference = Generation << IndexBits | Used;
            }
        }
    }
    ReleaseSRWLockExclusive(&Lock);
    return reference;
}

// `out` is emptied first, so a refused reference leaves no old frames in it. The frames stay the
// table's own: the caller gets a pointer, not a copy.
bool TStackTable::Find(uint32_t reference, TStackFrames& out) const
{
    out = {};
    if (reference == NoStack)
        return false;
    AcquireSRWLockShared(&Lock);
    // Low bits of 0 wrap the index to 0xFFFFFFFF, which is why they are tested separately before a
    // slot is touched.
    uint32_t index = (reference & IndexMask) - 1;
    bool found = (reference >> IndexBits) == Generation && (reference & IndexMask) != 0 && index < Used;
    if (found) {
        const TStackSlot& slot = Chunks[index >> ChunkShift][index & (ChunkSlots - 1)];
        out.Frames = slot.Frames;
        out.KernelFrames = slot.KernelFrames;
        out.UserFrames = slot.UserFrames;
    }
    ReleaseSRWLockShared(&Lock);
    return found;
}

// Frees everything and returns to the empty state from which Intern can start again. It takes no
// lock itself, as Clear calls it with the lock held, and it leaves Generation alone.
void TStackTable::Release()
{
    for (size_t i = 0; i < ChunkCount; ++i)
        HeapRelease(Chunks[i]);
    HeapRelease(Chunks);
    HeapRelease(Buckets);
    while (Blocks) {
        TFrameBlock* next = Blocks->Next;
        HeapRelease(Blocks);
        Blocks = next;
    }
    Chunks = nullptr;
    ChunkCount = DirectorySlots = 0;
    Used = 0;
    Buckets = nullptr;
    BucketCount = 0;
    BlockUsed = BlockBytesTotal = 0;
}

void TStackTable::Clear()
{
    AcquireSRWLockExclusive(&Lock);
    Release();
    // Runs from 1 to 255, what fits in the 8 bits above the index, then starts at 1 again.
    Generation = Generation == 255 ? 1 : Generation + 1;
    ReleaseSRWLockExclusive(&Lock);
}

size_t TStackTable::Count() const
{
    AcquireSRWLockShared(&Lock);
    size_t count = Used;
    ReleaseSRWLockShared(&Lock);
    return count;
}

// Counts the memory reserved, not the part in use: whole blocks, whole chunks, the buckets and the
// chunk directory.
size_t TStackTable::Bytes() const
{
    AcquireSRWLockShared(&Lock);
    size_t bytes = BlockBytesTotal + BucketCount * sizeof(uint32_t) + ChunkCount * ChunkSlots * sizeof(TStackSlot) +
                   DirectorySlots * sizeof(TStackSlot*);
    ReleaseSRWLockShared(&Lock);
    return bytes;
}
