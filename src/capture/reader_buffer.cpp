#include "capture/reader_buffer.h"

#include "base/heap.h"

TReaderBuffer::~TReaderBuffer()
{
    HeapRelease(Data);
}

size_t TReaderBuffer::BytesFor(uint32_t maxRecords, size_t bytesPerRecord, size_t largestRecord)
{
    uint64_t bytes = static_cast<uint64_t>(maxRecords) * bytesPerRecord;
    if (bytes < largestRecord)
        bytes = largestRecord;
    if (bytes > Cap)
        bytes = Cap;
    return static_cast<size_t>(bytes);
}

bool TReaderBuffer::Prepare(size_t bytes)
{
    if (Data && Size == bytes)
        return true;
    HeapRelease(Data);
    Data = static_cast<uint8_t*>(HeapAllocZero(bytes));
    Size = Data ? static_cast<uint32_t>(bytes) : 0;
    return Data != nullptr;
}
