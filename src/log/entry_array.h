// An array of entry pointers in chunks: appending never moves what is stored, and a
// list of millions of rows never asks for one block of millions of slots.
#pragma once
#include <cstddef>
#include <cstdint>

#include "log/log_entry.h"

// Slots per chunk: 512 KB of pointers.
constexpr size_t EntryChunkShift = 16;
constexpr size_t EntryChunkSlots = size_t{1} << EntryChunkShift;

// Where chunks come from: the process heap; a test may put a failing source in.
using TChunkAllocator = void* (*)(size_t bytes);
extern TChunkAllocator EntryChunkAllocator;

// Pointers only: the array neither owns nor frees the entries (TLogRows does).
class TEntryArray {
public:
    TEntryArray() = default;
    ~TEntryArray() { Reset(); }
    TEntryArray(const TEntryArray&) = delete;
    TEntryArray& operator=(const TEntryArray&) = delete;

    size_t Count() const { return Size; }
    TLogEntry* At(size_t index) const { return Chunks[index >> EntryChunkShift][index & (EntryChunkSlots - 1)]; }
    void Set(size_t index, TLogEntry* entry) { Chunks[index >> EntryChunkShift][index & (EntryChunkSlots - 1)] = entry; }

    // Room for `count` entries in all; false when memory ran out (nothing changes).
    bool Reserve(size_t count);
    // Puts `entry` at `index` (at most Count()), moving the entries behind it one
    // place on; false when memory ran out.
    bool Insert(size_t index, TLogEntry* entry);
    bool Append(TLogEntry* entry) { return Insert(Size, entry); }
    // Drops the entries at the indexes `next` yields (ascending, each after the one
    // before; SIZE_MAX ends), closing the gaps in one pass. `dropped` sees each
    // dropped entry. Returns how many were dropped.
    size_t RemoveIndexes(size_t (*next)(void* context, size_t after), void* context,
                         void (*dropped)(TLogEntry* entry));
    // Keeps, in order, only the entries `keep` accepts, closing the gaps in one pass.
    // Returns how many went.
    size_t Retain(bool (*keep)(const TLogEntry& entry, void* context), void* context);
    // Keeps the first `count` entries (at most Count()).
    void Truncate(size_t count) { Size = count < Size ? count : Size; }
    // Exchanges the contents of two arrays.
    void Swap(TEntryArray& other);
    // Forgets every entry; the first chunk is kept for the rows to come.
    void Clear();
    // Forgets every entry and gives all memory back.
    void Reset();

private:
    TLogEntry*** Chunks = nullptr;
    size_t ChunkCount = 0;      // chunks allocated
    size_t DirectorySlots = 0;  // capacity of Chunks
    size_t Size = 0;
};
