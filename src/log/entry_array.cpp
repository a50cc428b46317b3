/*
 * Stores pointers in fixed chunks of 65,536 slots reached through a directory, so growth copies
 * the directory but leaves filled chunks where they are. Insertion reserves its slot first and
 * then shifts the tail; the two removal passes compact in place and lower Size without releasing
 * chunks. No lock is taken here, so callers must keep other threads out during a change.
 */
#include "log/entry_array.h"

#include <cstring>

#include "base/heap.h"

// Blocks from this source are given back with HeapRelease, so a replacement must hand out memory
// that HeapRelease accepts.
TChunkAllocator EntryChunkAllocator = HeapAllocZero;

bool TEntryArray::Reserve(size_t count)
{
    // Rounds up: 65,536 entries need 1 chunk, 65,537 need 2.
    size_t chunksNeeded = (count + EntryChunkSlots - 1) >> EntryChunkShift;
    if (chunksNeeded <= ChunkCount)
        return true;
    if (chunksNeeded > DirectorySlots) {
        size_t slots = DirectorySlots ? DirectorySlots * 2 : 16;
        while (slots < chunksNeeded)
            slots *= 2;
        auto* directory = static_cast<TLogEntry***>(EntryChunkAllocator(slots * sizeof(TLogEntry**)));
        if (!directory)
            return false;
        if (ChunkCount)
            memcpy(directory, Chunks, ChunkCount * sizeof(TLogEntry**));
        HeapRelease(Chunks);
        Chunks = directory;
        DirectorySlots = slots;
    }
    while (ChunkCount < chunksNeeded) {
        auto* chunk = static_cast<TLogEntry**>(EntryChunkAllocator(EntryChunkSlots * sizeof(TLogEntry*)));
        if (!chunk)
            return false;
        // Counted only once allocated, so a later failure leaves ChunkCount exact and the chunks
        // gained so far usable by the next call.
        Chunks[ChunkCount++] = chunk;
    }
    return true;
}

bool TEntryArray::Insert(size_t index, TLogEntry* entry)
{
    if (index > Size || !Reserve(Size + 1))
        return false;
    // Rows are placed among the last few: the move is short.
    for (size_t at = Size; at > index; --at)
        Set(at, At(at - 1));
    Set(index, entry);
    ++Size;
    return true;
}

size_t TEntryArray::RemoveIndexes(size_t (*next)(void* context, size_t after), void* context,
                                  void (*dropped)(TLogEntry* entry))
{
    size_t drop = next(context, SIZE_MAX);
    if (drop >= Size)
        return 0;
    // With 6 entries and drops at 1 and 4, entries 2, 3 and 5 move to 1, 2 and 3, and Size becomes
    // 4. The write position never passes the read position, so no unread pointer is overwritten.
    size_t write = drop;
    size_t removed = 0;
    for (size_t read = drop; read < Size; ++read) {
        if (read == drop) {
            if (dropped)
                dropped(At(read));
            ++removed;
            drop = next(context, read);
            if (drop <= read)  // a source that does not move on ends the walk
                drop = SIZE_MAX;
            continue;
        }
        Set(write++, At(read));
    }
    Size = write;
    return removed;
}

// Rejected pointers are not reported, so their entries must still be reachable elsewhere to be
// freed.
size_t TEntryArray::Retain(bool (*keep)(const TLogEntry& entry, void* context), void* context)
{
    size_t write = 0;
    for (size_t read = 0; read < Size; ++read) {
        TLogEntry* entry = At(read);
        if (keep(*entry, context))
            Set(write++, entry);
    }
    size_t removed = Size - write;
    Size = write;
    return removed;
}

void TEntryArray::Swap(TEntryArray& other)
{
    TLogEntry*** chunks = Chunks;
    size_t chunkCount = ChunkCount, directorySlots = DirectorySlots, size = Size;
    Chunks = other.Chunks;
    ChunkCount = other.ChunkCount;
    DirectorySlots = other.DirectorySlots;
    Size = other.Size;
    other.Chunks = chunks;
    other.ChunkCount = chunkCount;
    other.DirectorySlots = directorySlots;
    other.Size = size;
}

void TEntryArray::Clear()
{
    while (ChunkCount > 1)
        HeapRelease(Chunks[--ChunkCount]);
    Size = 0;
}

void TEntryArray::Reset()
{
    // Chunks go before the directory that lists them; the zeroed fields then allow reuse or a
    // second Reset.
    for (size_t chunk = 0; chunk < ChunkCount; ++chunk)
        HeapRelease(Chunks[chunk]);
    HeapRelease(Chunks);
    Chunks = nullptr;
    ChunkCount = 0;
    DirectorySlots = 0;
    Size = 0;
}
