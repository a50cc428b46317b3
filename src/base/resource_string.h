// Texts of the program's string table, read in place from the executable's resources.
#pragma once
#include <cstddef>
#include <cstdint>

struct TResourceText {
    const wchar_t* Text;  // not terminated; Length units long
    size_t Length;
};

// The string `id`, or an empty text when the table has none. Lookups are cached,
// so callers on a hot path may ask for the same string again and again.
TResourceText LoadResourceText(uint32_t id);

// Copies string `id` into `out`, at most capacity - 1 units, and terminates it. False
// (and `out` empty) when the table has no such string.
bool CopyResourceText(uint32_t id, wchar_t* out, size_t capacity);
