// Saved configurations (".vconfig"): the request filters, the list's columns (which
// are shown, their widths and order) and the display rules, in one text file that a
// user can keep, edit and hand to "/config:".
//
// The file is UTF-8 text (a byte-order mark is allowed), one "Key=Value" a line;
// empty lines and lines starting with '#' or ';' are ignored. The first such line is
// "Format=1". Keys:
//   IrpFilter1, IrpFilter2, FastIoFilter, StatusFilter   masks, decimal or 0x hex
//   IncludeIrps, IncludeFastIo, IncludeKtm, LogNewProcesses   0 or 1
//   IncludePaths, ExcludePaths   wildcard patterns joined by "|" (empty: none)
//   Columns        the mask of shown columns
//   ColumnWidths   nineteen widths in pixels, comma-separated, in column order
//   ColumnOrder    the nineteen column indexes (0 to 18) left to right
//   Rule           one display rule (rule_text.h); as many lines as rules, in order
// A key left out keeps its setting as it is; the rules are exactly the file's Rule
// lines. Any other line, an unknown key or a value out of its range refuses the
// whole file: nothing of it is taken.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "base/text_buffer.h"
#include "config/display_rules.h"
#include "config/log_columns.h"

constexpr uint32_t ConfigurationFormat = 1;
constexpr wchar_t ConfigurationExtension[] = L".vconfig";
// A larger file is no configuration.
constexpr uint32_t MaxConfigurationBytes = 1024 * 1024;

// Private result: a line that cannot be understood (the line's number is given).
constexpr DWORD ErrorConfigurationLine = 200020;

// A configuration read from a file, not yet in force.
struct TConfiguration {
    uint32_t Present;  // bits of TConfigurationKey found
    uint32_t IrpFilter1, IrpFilter2, FastIoFilter, StatusFilter;
    uint32_t IncludeIrps, IncludeFastIo, IncludeKtm, LogNewProcesses;
    wchar_t* IncludePaths;  // heap multi-strings, or none
    wchar_t* ExcludePaths;
    uint32_t Columns;
    int32_t Widths[LogColumnCount];
    int32_t Order[LogColumnCount];
    TDisplayRules Rules;
};

// Reads a configuration's text. 0, or ErrorConfigurationLine with `*line` the number
// (from 1) of the first line refused, or ERROR_NOT_ENOUGH_MEMORY. `out` holds nothing
// to free after a failure.
DWORD ParseConfiguration(const wchar_t* text, TConfiguration& out, uint32_t* line);
void FreeConfiguration(TConfiguration& configuration);
// Puts a read configuration in force: the path lists first (the only step that can
// fail, ERROR_NOT_ENOUGH_MEMORY, with nothing changed), then everything else.
DWORD ApplyConfiguration(const TConfiguration& configuration);
// The configuration in force as the file's text.
void FormatConfiguration(TTextBuffer& out);

// Reads and applies a file. 0; ErrorConfigurationLine with `*line` and the line's
// text in `lineText` (of `capacity` units, cut to fit); ERROR_FILE_TOO_LARGE,
// ERROR_INVALID_DATA (not UTF-8), or the system's error of reading it.
DWORD LoadConfigurationFile(const wchar_t* path, uint32_t* line, wchar_t* lineText, size_t capacity);
// Writes the configuration in force to `path`: a new file beside it replaces it once
// everything is written.
DWORD SaveConfigurationFile(const wchar_t* path);
