// The call stacks of the log's entries, each distinct stack kept once: most requests
// of a program come from a handful of code paths, so an entry holds only a 32-bit
// reference to its frames (EntryStack, SetEntryStack).
//
// References carry the table's generation: Clear (the log's clear, on the user-interface
// thread) makes every earlier reference name no stack, so that an entry made by a
// reader thread just before a clear can never name a stack interned after it.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "log/log_entry.h"

// At most this many frames of each mode travel with a request.
constexpr uint32_t MaxKernelFrames = 32;
constexpr uint32_t MaxUserFrames = 32;

// An entry's frames: kernel frames first (innermost first), then user frames.
struct TStackFrames {
    const uint64_t* Frames;  // KernelFrames + UserFrames values; valid until the next Clear
    uint32_t KernelFrames;
    uint32_t UserFrames;
};

// No stack: what an entry without frames holds.
constexpr uint32_t NoStack = 0;

class TStackTable {
public:
    TStackTable() = default;
    ~TStackTable() { Release(); }
    TStackTable(const TStackTable&) = delete;
    TStackTable& operator=(const TStackTable&) = delete;

    // The reference of these frames, interning them when they are new; NoStack for no
    // frames at all, counts above the limits, or no memory (the entry keeps no stack).
    uint32_t Intern(const uint64_t* frames, uint32_t kernelFrames, uint32_t userFrames);
    // The frames a reference names; false for NoStack or a reference of another
    // generation or beyond the table.
    bool Find(uint32_t reference, TStackFrames& out) const;
    // Forgets every stack; earlier references name none from now on.
    void Clear();

    // Distinct stacks held, and the bytes the table takes.
    size_t Count() const;
    size_t Bytes() const;

private:
    struct TStackSlot {
        const uint64_t* Frames;
        uint32_t Hash;
        uint16_t KernelFrames;
        uint16_t UserFrames;
    };
    void Release();
    bool Grow();
    uint64_t* Store(const uint64_t* frames, uint32_t count);

    mutable SRWLOCK Lock = SRWLOCK_INIT;
    uint32_t Generation = 1;  // 1..255, in the reference's top byte
    // Stacks by index, in chunks that never move.
    TStackSlot** Chunks = nullptr;
    size_t ChunkCount = 0;
    size_t DirectorySlots = 0;
    uint32_t Used = 0;
    // Open addressing over indexes + 1 (0 free), a power of two in size.
    uint32_t* Buckets = nullptr;
    uint32_t BucketCount = 0;
    // Frames, in blocks of their own (a chain, newest first).
    struct TFrameBlock* Blocks = nullptr;
    size_t BlockUsed = 0;
    size_t BlockBytesTotal = 0;
};

// The stacks of the log of this program run and of opened log files.
extern TStackTable StackTable;

// An entry's stack reference, and setting it; reached through these so that the
// entry's layout may change.
inline uint32_t EntryStack(const TLogEntry& entry)
{
    return entry.StackRef;
}
inline void SetEntryStack(TLogEntry& entry, uint32_t reference)
{
    entry.StackRef = reference;
}
