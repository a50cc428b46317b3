// Builds FileTrace file events byte by byte, in the layout the session delivers.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "capture/ftrace_events.h"

using TBytes = std::vector<uint8_t>;

struct TFileEvent {
    uint32_t Status = 0;
    int32_t Operation = 0;  // the operation code; the event carries it plus 22
    uint8_t Minor = 0;
    uint32_t Sequence = 0;
    uint8_t FastIo = 0;
    uint64_t IssueTime = 0;
    uint32_t ProcessId = 0;
    uint64_t FileObject = 0;
    TBytes Part0;
    TBytes Parameters;
    TBytes Data;
    TBytes Part3;
    TBytes Names;
    // Lengths written in place of the parts' own, when UseLengths is set.
    bool UseLengths = false;
    uint32_t Lengths[4] = {};
};

template <typename T>
void PutAt(TBytes& bytes, size_t offset, T value)
{
    if (bytes.size() < offset + sizeof(value))
        bytes.resize(offset + sizeof(value));
    memcpy(bytes.data() + offset, &value, sizeof(value));
}

inline TBytes BuildFileEvent(const TFileEvent& e)
{
    // Reserved bytes hold a pattern, so that reading them shows.
    TBytes bytes(FileEventFixedBytes, 0xA5);
    PutAt<uint32_t>(bytes, 0x00, e.Status);
    PutAt<uint8_t>(bytes, 0x04, static_cast<uint8_t>(e.Operation + 22));
    PutAt<uint8_t>(bytes, 0x05, e.Minor);
    PutAt<uint32_t>(bytes, 0x06, e.Sequence);
    PutAt<uint8_t>(bytes, 0x0B, e.FastIo);
    PutAt<uint32_t>(bytes, 0x0E, static_cast<uint32_t>(e.IssueTime));
    PutAt<uint32_t>(bytes, 0x12, static_cast<uint32_t>(e.IssueTime >> 32));
    PutAt<uint32_t>(bytes, 0x16, e.ProcessId);
    PutAt<uint64_t>(bytes, 0x22, e.FileObject);
    const TBytes* parts[4] = {&e.Part0, &e.Parameters, &e.Data, &e.Part3};
    for (int i = 0; i < 4; ++i)
        PutAt<uint32_t>(bytes, 0x46 + 4 * i, e.UseLengths ? e.Lengths[i] : static_cast<uint32_t>(parts[i]->size()));
    for (const TBytes* part : parts)
        bytes.insert(bytes.end(), part->begin(), part->end());
    bytes.insert(bytes.end(), e.Names.begin(), e.Names.end());
    return bytes;
}

// Zero-terminated UTF-16 strings back to back.
inline TBytes NameBlock(std::initializer_list<std::wstring> names)
{
    TBytes bytes;
    for (const std::wstring& name : names) {
        const auto* raw = reinterpret_cast<const uint8_t*>(name.c_str());
        bytes.insert(bytes.end(), raw, raw + (name.size() + 1) * sizeof(wchar_t));
    }
    return bytes;
}

// A parameter block of six 64-bit slots, followed by `tail`.
inline TBytes ParameterBlock(std::initializer_list<uint64_t> slots, const TBytes& tail = {})
{
    TBytes bytes(48, 0);
    size_t i = 0;
    for (uint64_t slot : slots)
        PutAt<uint64_t>(bytes, 8 * i++, slot);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

inline TBytes Pattern(size_t count, uint8_t first = 0)
{
    TBytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}
