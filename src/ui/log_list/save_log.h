// Saving the log list as a text file.
#pragma once
#include <windows.h>
#include <cstdint>

#include "ui/log_list/save_file_types.h"

// The standard save dialog ("Save log to file"), opening in "SaveInitialDir", which
// then follows the chosen file's folder. `name` holds MAX_PATH characters; `format`
// (optional) receives the format the chosen file type stands for.
bool ChooseSaveFileName(HWND owner, wchar_t* name, TSaveFormat* format = nullptr);

// Writes the header line (visible column titles, each followed by a TAB) and one line
// per row, all ending in CR LF. The text is ANSI when every character converts without
// loss, else UTF-8 with a byte-order mark. The file is written beside `path` and
// replaces it only when complete: on failure an earlier file stays as it was.
// 0 or the system's error.
DWORD WriteLogFile(HWND list, uint32_t mask, const wchar_t* path);

// The same rows as comma-separated values: a header of the visible columns' titles,
// then a line per row, fields quoted where they must be, UTF-8 with a byte-order mark,
// CR LF line ends. Written beside `path` and put in its place only when complete.
DWORD WriteLogCsvFile(HWND list, uint32_t mask, const wchar_t* path);

// The rows in `format`.
DWORD WriteLogFileIn(TSaveFormat format, HWND list, uint32_t mask, const wchar_t* path);

// The command: asks for a name (proposing "Vantrel.txt") and a file type, writes and
// reports failures. True when the rows were written.
bool SaveLogToFile(HWND owner, HWND list, uint32_t mask);
