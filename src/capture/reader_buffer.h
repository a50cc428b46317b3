// The buffer a driver back-end's reader thread reads its records into: sized by the
// record allowance, kept between connections while the size stays the same.
#pragma once
#include <cstddef>
#include <cstdint>

struct TReaderBuffer {
    uint8_t* Data = nullptr;
    uint32_t Size = 0;

    TReaderBuffer() = default;
    TReaderBuffer(const TReaderBuffer&) = delete;
    TReaderBuffer& operator=(const TReaderBuffer&) = delete;
    ~TReaderBuffer();

    static constexpr size_t Cap = 64u << 20;
    // `bytesPerRecord` for each allowed record, at least one record of the largest size,
    // at most Cap.
    static size_t BytesFor(uint32_t maxRecords, size_t bytesPerRecord, size_t largestRecord);
    // A zeroed buffer of `bytes`, reallocated only when the size changes; false (and no
    // buffer) when there is no memory for it.
    bool Prepare(size_t bytes);
};
