// Builds legacy driver log buffers byte by byte, as the driver lays them out.
#pragma once
#include <cstring>
#include <cwchar>
#include <vector>

#include "kernel/legacy/vant_protocol.h"

// Appends a record with its path; the length is the driver's: 360 plus the path and
// its terminator, rounded up to 8.
// `units` counts the path's characters (a NUL among them is part of the path).
template <typename TRecord>
void AppendRecord(std::vector<uint8_t>& buffer, TRecord record, const wchar_t* path, size_t units)
{
    if (units > VANT_RECORD_NAME_CHARS)
        units = VANT_RECORD_NAME_CHARS;
    uint32_t length = static_cast<uint32_t>(VANT_RECORD_MIN_LENGTH + (units + 1) * sizeof(wchar_t));
    length = (length + 7) & ~7u;
    record.Header.Length = length;
    memset(record.Path, 0, sizeof(record.Path));
    memcpy(record.Path, path, units * sizeof(wchar_t));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    buffer.insert(buffer.end(), bytes, bytes + length);
}

template <typename TRecord>
void AppendRecord(std::vector<uint8_t>& buffer, TRecord record, const wchar_t* path = L"")
{
    AppendRecord(buffer, record, path, wcslen(path));
}
