// The file types the "Save as" dialog offers and the format each one is written in.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

enum class TSaveFormat : uint32_t {
    Text,  // TAB-separated lines, ANSI (or UTF-8 when ANSI would lose a character)
    Csv,   // comma-separated values, UTF-8 with a byte-order mark
    LogFile,  // the program's own log file: every field, the extra data, the process table
};

// A type offered beside the text types of the dialog's own filter string: its
// "Description|pattern" string and the extension it stands for.
struct TSaveFileType {
    uint32_t NameId;
    TSaveFormat Format;
    const wchar_t* Extension;  // without the dot
};

// In the order the dialog lists them, right after "Text Files", which stays first
// and the default.
extern const TSaveFileType ExtraSaveFileTypes[];
extern const size_t ExtraSaveFileTypeCount;

// The dialog's filter: pairs of description and pattern, each ended by a NUL, the
// list by a second NUL. False when `capacity` is too small (`out` is then empty).
bool BuildSaveFilter(wchar_t* out, size_t capacity);

// The format of a file chosen with the dialog's type `filterIndex` (counted from 1):
// an extra type's own format; for the text types the file's extension decides, so
// that a name typed as "x.csv" still gives CSV.
TSaveFormat SaveFormatOfChoice(DWORD filterIndex, const wchar_t* path);
// The format that a file's extension stands for (any letter case); text for others.
TSaveFormat SaveFormatOfPath(const wchar_t* path);

// The extension that the type `filterIndex` (counted from 1) of a built filter list
// proposes for a name typed without one: its pattern's ("*.csv" gives "csv"), or
// "txt" for a pattern such as "*.*".
void SaveTypeExtension(const wchar_t* filter, DWORD filterIndex, wchar_t* out, size_t capacity);
