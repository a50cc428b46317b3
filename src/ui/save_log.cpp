#include "ui/save_log.h"

#include <commdlg.h>
#include <commctrl.h>
#include <climits>
#include <cwchar>

#include "config/log_columns.h"
#include "config/settings.h"
#include "config/unattended.h"
#include "res/resource.h"
#include "base/heap.h"
#include "base/resource_string.h"
#include "base/text_buffer.h"
#include "ui/csv_text.h"
#include "ui/dialog_helpers.h"
#include "ui/log_cells.h"
#include "ui/log_view_rows.h"
#include "ui/message_box.h"
#include "ui/open_log.h"
#include "ui/row_text.h"

namespace {

constexpr uint32_t StringSaveTitle = 36;
constexpr uint32_t StringSaveFilter = 37;

// The file types listed after the text types of string 37 (before "All Files"), each
// written in its own format. A new type is one more line here.
struct TSaveFileType {
    uint32_t NameId;
    const wchar_t* Pattern;
};
constexpr TSaveFileType ExtraSaveTypes[] = {
    {IDS_LOG_FILE_TYPE, L"*.vlog"},
};

constexpr size_t FilterCapacity = 512;
constexpr size_t FilterTypes = 16;

// The pair list of the save dialog and, for each of its types (1-based as the dialog
// counts them), the extension a name without one gets.
struct TSaveFilter {
    wchar_t Text[FilterCapacity];
    const wchar_t* Extensions[FilterTypes + 1];
};

// "*.xyz" gives "xyz"; a pattern of every file keeps the text default.
const wchar_t* PatternExtension(const wchar_t* pattern)
{
    if (pattern[0] == L'*' && pattern[1] == L'.' && pattern[2] && !wcschr(pattern + 2, L'*') &&
        !wcschr(pattern + 2, L';'))
        return pattern + 2;
    return L"txt";
}

UINT_PTR CALLBACK SaveDialogHook(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        CenterWindow(GetParent(dialog));
    // A name typed without an extension gets the chosen type's.
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == CDN_TYPECHANGE) {
        const OPENFILENAMEW* chosen = reinterpret_cast<OFNOTIFYW*>(lParam)->lpOFN;
        const auto* filter = reinterpret_cast<const TSaveFilter*>(chosen->lCustData);
        DWORD index = chosen->nFilterIndex;
        if (filter && index >= 1 && index <= FilterTypes && filter->Extensions[index])
            SendMessageW(GetParent(dialog), CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(filter->Extensions[index]));
    }
    return 0;
}

// Appends "name\0pattern\0" to the pair list; false when it does not fit.
bool AppendFilterPair(TSaveFilter& filter, size_t& used, uint32_t& types, const wchar_t* name,
                      const wchar_t* pattern)
{
    size_t nameLength = wcslen(name), patternLength = wcslen(pattern);
    if (used + nameLength + patternLength + 3 > FilterCapacity || types >= FilterTypes)
        return false;
    wmemcpy(filter.Text + used, name, nameLength + 1);
    used += nameLength + 1;
    wmemcpy(filter.Text + used, pattern, patternLength + 1);
    filter.Extensions[++types] = PatternExtension(filter.Text + used);
    used += patternLength + 1;
    filter.Text[used] = L'\0';
    return true;
}

// String 37's pairs with the extra types put before its last pair ("All Files").
void BuildSaveFilter(TSaveFilter& filter)
{
    filter = {};
    wchar_t text[258];
    CopyResourceText(StringSaveFilter, text, 257);
    const wchar_t* pairs[FilterTypes][2] = {};
    size_t pairCount = 0;
    wchar_t* at = text;
    while (*at && pairCount < FilterTypes) {
        wchar_t* name = at;
        wchar_t* bar = wcschr(name, L'|');
        if (!bar)
            break;
        *bar = L'\0';
        wchar_t* pattern = bar + 1;
        bar = wcschr(pattern, L'|');
        if (bar)
            *bar = L'\0';
        pairs[pairCount][0] = name;
        pairs[pairCount][1] = pattern;
        ++pairCount;
        if (!bar)
            break;
        at = bar + 1;
    }
    size_t used = 0;
    uint32_t types = 0;
    size_t textTypes = pairCount > 1 ? pairCount - 1 : pairCount;
    for (size_t i = 0; i < textTypes; ++i)
        AppendFilterPair(filter, used, types, pairs[i][0], pairs[i][1]);
    for (const TSaveFileType& type : ExtraSaveTypes) {
        wchar_t name[128];
        CopyResourceText(type.NameId, name, 127);
        AppendFilterPair(filter, used, types, name, type.Pattern);
    }
    for (size_t i = textTypes; i < pairCount; ++i)
        AppendFilterPair(filter, used, types, pairs[i][0], pairs[i][1]);
}

// A string-table text with a second terminator, as pair lists need.
void CopyResource(uint32_t id, wchar_t* out, size_t capacity)
{
    // Holds back one unit: with capacity 256 the text ends by index 254, and the second terminator
    // lands at 255 at the latest.
    CopyResourceText(id, out, capacity - 1);
    out[wcslen(out) + 1] = L'\0';
}

// WriteFile takes a 32-bit count, so large buffers go out in steps of at most 1 GiB; 3 GiB takes
// three writes.
DWORD WriteBytes(HANDLE file, const void* bytes, size_t count)
{
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(file, at, chunk, &written, nullptr))
            return GetLastError();
        // A short write that reports success is still a failure here; the rest is not retried.
        if (written != chunk)
            return ERROR_WRITE_FAULT;
        at += chunk;
        count -= chunk;
    }
    return 0;
}

// Rows are converted and written in pieces of about this many characters.
constexpr size_t WritePieceUnits = 1 << 16;

// The rows on their way to the file: a piece of text, converted and written when it
// is full. The text goes out in the ANSI code page while every character converts
// without loss; a piece that would lose one makes the whole file start again as UTF-8
// with a byte-order mark.
struct TLogFileWriter {
    // Borrowed: the writer never closes it.
    HANDLE File;
    // CP_ACP or CP_UTF8, set before the pass begins.
    UINT CodePage;
    DWORD Result;      // 0 or the first error
    bool Lossy;        // an ANSI piece would lose a character
    // Text not yet converted; nothing in it has reached the file.
    TTextBuffer Piece;
    // Heap buffer kept from one flush to the next. The struct does not free it, so WriteLogText
    // must.
    char* Bytes;
    size_t ByteCapacity;

    // Once Result or Lossy is set, pending text is dropped unwritten, so callers may append and
    // flush without checking first.
    void Flush()
    {
        size_t units = Piece.Size();
        if (Result || Lossy || units == 0) {
            Piece.Reset();
            return;
        }
        if (Piece.OutOfMemory()) {
            Result = ERROR_NOT_ENOUGH_MEMORY;
            return;
        }
        int length = static_cast<int>(units);
        BOOL lost = FALSE;
        // WideCharToMultiByte rejects both the loss flag and WC_NO_BEST_FIT_CHARS for UTF-8. In
        // ANSI that option stops a character from being swapped for a lookalike, which would not
        // be reported as a loss.
        BOOL* lostFlag = CodePage == CP_UTF8 ? nullptr : &lost;
        DWORD flags = CodePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
        // This call has no output buffer: it measures the size and detects a loss before any byte
        // of the piece is written.
        int needed = WideCharToMultiByte(CodePage, flags, Piece.Get(), length, nullptr, 0, nullptr, lostFlag);
        if (lost || needed <= 0) {
            // An ANSI conversion that fails outright counts as a loss too and leads to the UTF-8
            // pass. UTF-8 has nothing to fall back on, so there the failure becomes the result.
            Lossy = CodePage != CP_UTF8;
            if (!Lossy)
                Result = GetLastError() ? GetLastError() : ERROR_NO_UNICODE_TRANSLATION;
            return;
        }
        // The buffer only grows: after a piece of 70000 bytes, one of 66000 reuses it. The old
        // bytes are already in the file, so they can be freed before the new block is allocated.
        if (static_cast<size_t>(needed) > ByteCapacity) {
            HeapRelease(Bytes);
            Bytes = static_cast<char*>(HeapAllocZero(static_cast<size_t>(needed)));
            ByteCapacity = Bytes ? static_cast<size_t>(needed) : 0;
            if (!Bytes) {
                Result = ERROR_NOT_ENOUGH_MEMORY;
                return;
            }
        }
        // Same input and flags as the measuring call, so exactly `needed` bytes come out, without
        // a terminator because the length is explicit.
        WideCharToMultiByte(CodePage, flags, Piece.Get(), length, Bytes, needed, nullptr, nullptr);
        Result = WriteBytes(File, Bytes, static_cast<size_t>(needed));
        Piece.Reset();
    }
};

// One pass over the rows in `writer`'s code page.
void WriteRows(TLogFileWriter& writer, TLogRows* rows, uint32_t mask)
{
    // The mark bypasses Piece, so it must be written before the first flush.
    if (writer.CodePage == CP_UTF8)
        writer.Result = WriteBytes(writer.File, "\xEF\xBB\xBF", 3);
    wchar_t* header = GetHeaderText(mask);
    if (!header) {
        writer.Result = ERROR_NOT_ENOUGH_MEMORY;
        return;
    }
    writer.Piece.Append(header);
    writer.Piece.Append(L"\r\n", 2);
    HeapRelease(header);
    size_t count = rows ? rows->Count() : 0;
    static TEntryDescription walk;
    // Cleared at the start of each pass, then shared by its rows so that looked-up names carry
    // over. Being static, it must not be used by two saves at once.
    walk = {};
    // A loss ends the pass early, since everything written so far will be discarded anyway.
    for (size_t row = 0; row < count && !writer.Result && !writer.Lossy; ++row) {
        AppendRowText(*rows->At(row), mask, L"\t", writer.Piece, walk);
        writer.Piece.Append(L"\r\n", 2);
        // Tested only after a whole line, so a piece can pass the limit by one row: 65500
        // characters plus a line of 100 are flushed as 65600.
        if (writer.Piece.Size() >= WritePieceUnits || writer.Piece.OutOfMemory())
            writer.Flush();
    }
    // Writes the last, partly filled piece; an empty one is ignored.
    writer.Flush();
}

// One pass over the rows as comma-separated values, always UTF-8 with a byte-order mark.
void WriteCsvRows(TLogFileWriter& writer, TLogRows* rows, uint32_t mask)
{
    // The caller must have set CodePage to CP_UTF8, since Flush converts with it. Lossy is then
    // never set, so the loop below watches only Result.
    writer.Result = WriteBytes(writer.File, "\xEF\xBB\xBF", 3);
    bool first = true;
    for (const TColumnInfo& column : LogColumns) {
        if (!(mask & column.Bit))
            continue;
        wchar_t title[257];
        CopyResourceText(column.TitleId, title, 256);
        // The comma goes before each title but the first, so unlike the TAB header this line has
        // no trailing separator.
        if (!first)
            writer.Piece.Append(L",", 1);
        AppendCsvField(writer.Piece, title, wcslen(title));
        first = false;
    }
    writer.Piece.Append(L"\r\n", 2);
    size_t count = rows ? rows->Count() : 0;
    static TEntryDescription walk;
    static wchar_t scratch[CellScratchUnits];
    walk = {};
    for (size_t row = 0; row < count && !writer.Result; ++row) {
        const TLogEntry& entry = *rows->At(row);
        bool firstCell = true;
        for (const TColumnInfo& column : LogColumns) {
            if (!(mask & column.Bit))
                continue;
            const wchar_t* text = LogCellText(entry, column.Index, walk, scratch);
            if (!firstCell)
                writer.Piece.Append(L",", 1);
            AppendCsvField(writer.Piece, text, wcslen(text));
            // Cleared whatever the cell holds, so an empty first cell still gets its comma and
            // later fields stay under their titles.
            firstCell = false;
        }
        writer.Piece.Append(L"\r\n", 2);
        if (writer.Piece.Size() >= WritePieceUnits || writer.Piece.OutOfMemory())
            writer.Flush();
    }
    writer.Flush();
}

// Writes the log to `file` (empty, at its start). 0 or the error.
DWORD WriteLogText(HANDLE file, TLogRows* rows, uint32_t mask, bool csv = false)
{
    // Zeroing gives the state Flush expects: no error, no loss and no buffer with capacity 0.
    TLogFileWriter writer{};
    writer.File = file;
    writer.CodePage = csv ? CP_UTF8 : CP_ACP;
    if (csv) {
        WriteCsvRows(writer, rows, mask);
        HeapRelease(writer.Bytes);
        return writer.Result;
    }
    WriteRows(writer, rows, mask);
    if (!writer.Result && writer.Lossy) {
        // Starts over for the second pass. Should the fourth piece be the first to hold an
        // unconvertible character, the three already written are thrown away as well. UTF-8 never
        // sets Lossy, so there are at most two passes.
        writer.Lossy = false;
        writer.CodePage = CP_UTF8;
        writer.Piece.Reset();
        LARGE_INTEGER start{};
        // SetEndOfFile cuts at the current position, so the pointer must go to the start first;
        // otherwise ANSI bytes could remain after a shorter UTF-8 text.
        if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
            writer.Result = GetLastError();
        else
            WriteRows(writer, rows, mask);
    }
    HeapRelease(writer.Bytes);
    return writer.Result;
}

}  // namespace

bool ChooseSaveFileName(HWND owner, wchar_t* name)
{
    wchar_t title[256];
    CopyResource(StringSaveTitle, title, 256);
    static TSaveFilter filter;
    BuildSaveFilter(filter);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.Text;
    dialog.lpstrFile = name;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrInitialDir = Settings.SaveInitialDir[0] ? Settings.SaveInitialDir : nullptr;
    dialog.lpstrTitle = title;
    dialog.lpstrDefExt = L"txt";
    dialog.lpfnHook = SaveDialogHook;
    dialog.lCustData = reinterpret_cast<LPARAM>(&filter);
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_ENABLEHOOK | OFN_PATHMUSTEXIST | OFN_EXPLORER |
                   OFN_ENABLESIZING;
    if (!GetSaveFileNameW(&dialog))
        return false;
    const wchar_t* slash = wcsrchr(name, L'\\');
    size_t folder = slash ? static_cast<size_t>(slash - name) : 0;
    if (folder > 259)
        folder = 259;
    wmemcpy(Settings.SaveInitialDir, name, folder);
    Settings.SaveInitialDir[folder] = L'\0';
    return true;
}

namespace {

DWORD WriteLogFileAs(HWND list, uint32_t mask, const wchar_t* path, bool csv)
{
    // The rows go to a new file beside the chosen one, which is replaced only when
    // everything was written: a failure never costs the user the file they had.
    wchar_t folder[MAX_PATH];
    const wchar_t* slash = wcsrchr(path, L'\\');
    // Here the backslash is kept, so "C:\Logs\a.txt" gives 8. A bare name has length 0 and uses
    // ".", the current directory.
    size_t folderLength = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    // GetTempFileNameW refuses folders longer than MAX_PATH - 14; the check also keeps the copy
    // within `folder`.
    if (folderLength >= MAX_PATH - 14)
        return ERROR_FILENAME_EXCED_RANGE;
    if (folderLength)
        wmemcpy(folder, path, folderLength);
    else
        folder[folderLength++] = L'.';
    folder[folderLength] = L'\0';
    wchar_t temporary[MAX_PATH];
    // A unique number of 0 makes the call create the file, so the failure paths after this must
    // delete it.
    if (!GetTempFileNameW(folder, L"vtl", 0, temporary))
        return GetLastError();
    // Reopens the file just created; share mode 0 keeps other programs out while it is being
    // written.
    HANDLE file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        DeleteFileW(temporary);
        return error;
    }
    DWORD result = WriteLogText(file, LogRowsOf(list), mask, csv);
    // Flushed before the move, so that the old file is not replaced by one whose data is still in
    // the cache.
    if (result == 0 && !FlushFileBuffers(file))
        result = GetLastError();
    // The handle must be closed before the move, because it was opened without sharing. An earlier
    // error is kept over one from closing.
    if (!CloseHandle(file) && result == 0)
        result = GetLastError();
    // Both names are in the same folder, so the move is a rename and not a copy.
    if (result == 0 && !MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        result = GetLastError();
    if (result != 0)
        DeleteFileW(temporary);
    return result;
}

}  // namespace

DWORD WriteLogFile(HWND list, uint32_t mask, const wchar_t* path)
{
    return WriteLogFileAs(list, mask, path, false);
}

DWORD WriteLogCsvFile(HWND list, uint32_t mask, const wchar_t* path)
{
    return WriteLogFileAs(list, mask, path, true);
}

DWORD WriteLogAs(HWND list, uint32_t mask, const wchar_t* path)
{
    // The program's own log file keeps every field; CSV and text keep the visible cells.
    if (IsLogFileName(path))
        return SaveRowsAsLogFile(list, path);
    if (SavesAsCsv(path))
        return WriteLogCsvFile(list, mask, path);
    return WriteLogFile(list, mask, path);
}

void SaveLogToFile(HWND owner, HWND list, uint32_t mask)
{
    wchar_t name[MAX_PATH] = L"Vantrel.txt";
    if (!ChooseSaveFileName(owner, name))
        return;
    DWORD result = WriteLogAs(list, mask, name);
    if (result != 0)
        ShowCannotCreateFile(owner, name, result);
}
