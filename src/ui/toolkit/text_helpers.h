// Texts from the string table, GUIDs and joined texts.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters); `out` holds at least 39.
int FormatGuid(const GUID& guid, wchar_t* out);

// Fills `out` (of `capacity` units) with string `id` (at most 255 characters) filled
// with the arguments. Returns the length; 0 with `out` empty when there is no string.
int LoadAndFormat(wchar_t* out, size_t capacity, uint32_t id, ...);

// Sets the window's text to string `id`, or when `id` is 0 to its current text, filled
// with the arguments. Returns the filled length.
int SetWindowTextRc(HWND window, uint32_t id, ...);

// A new heap text: `text`, then `separator` when `text` is not empty, then `addition`.
// `text` is freed. Null when out of memory (`text` is then kept).
wchar_t* JoinStrings(wchar_t* text, const wchar_t* addition, const wchar_t* separator);
