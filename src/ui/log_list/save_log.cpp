#include "ui/log_list/save_log.h"

#include <commdlg.h>
#include <commctrl.h>
#include <climits>
#include <cwchar>

#include "base/heap.h"
#include "base/safe_file.h"
#include "base/resource_string.h"
#include "base/text_buffer.h"
#include "config/log_columns.h"
#include "config/settings.h"
#include "ui/log_list/csv_text.h"
#include "ui/log_list/log_cells.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/open_log.h"
#include "ui/log_list/row_text.h"
#include "ui/log_list/save_file_types.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/message_box.h"

namespace {

constexpr uint32_t StringSaveTitle = 36;

UINT_PTR CALLBACK CentreHook(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        CenterWindow(GetParent(dialog));
    // A name typed without extension gets the chosen type's: "log" becomes "log.csv"
    // when CSV is chosen.
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == CDN_TYPECHANGE) {
        const OPENFILENAMEW* dialogData = reinterpret_cast<OFNOTIFYW*>(lParam)->lpOFN;
        wchar_t extension[16];
        SaveTypeExtension(dialogData->lpstrFilter, dialogData->nFilterIndex, extension, 16);
        SendMessageW(GetParent(dialog), CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(extension));
    }
    return 0;
}

// A string-table text with a second terminator, as pair lists need.
void CopyResource(uint32_t id, wchar_t* out, size_t capacity)
{
    CopyResourceText(id, out, capacity - 1);
    out[wcslen(out) + 1] = L'\0';
}

DWORD WriteBytes(HANDLE file, const void* bytes, size_t count)
{
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(file, at, chunk, &written, nullptr))
            return GetLastError();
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
    HANDLE File;
    UINT CodePage;
    DWORD Result;      // 0 or the first error
    bool Lossy;        // an ANSI piece would lose a character
    TTextBuffer Piece;
    char* Bytes;
    size_t ByteCapacity;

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
        BOOL* lostFlag = CodePage == CP_UTF8 ? nullptr : &lost;
        DWORD flags = CodePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
        int needed = WideCharToMultiByte(CodePage, flags, Piece.Get(), length, nullptr, 0, nullptr, lostFlag);
        if (lost || needed <= 0) {
            Lossy = CodePage != CP_UTF8;
            if (!Lossy)
                Result = GetLastError() ? GetLastError() : ERROR_NO_UNICODE_TRANSLATION;
            return;
        }
        if (static_cast<size_t>(needed) > ByteCapacity) {
            HeapRelease(Bytes);
            Bytes = static_cast<char*>(HeapAllocZero(static_cast<size_t>(needed)));
            ByteCapacity = Bytes ? static_cast<size_t>(needed) : 0;
            if (!Bytes) {
                Result = ERROR_NOT_ENOUGH_MEMORY;
                return;
            }
        }
        WideCharToMultiByte(CodePage, flags, Piece.Get(), length, Bytes, needed, nullptr, nullptr);
        Result = WriteBytes(File, Bytes, static_cast<size_t>(needed));
        Piece.Reset();
    }
};

// One pass over the rows in `writer`'s code page.
void WriteRows(TLogFileWriter& writer, TLogRows* rows, uint32_t mask)
{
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
    walk = {};
    for (size_t row = 0; row < count && !writer.Result && !writer.Lossy; ++row) {
        AppendTextRow(*rows->At(row), mask, writer.Piece, walk);
        writer.Piece.Append(L"\r\n", 2);
        if (writer.Piece.Size() >= WritePieceUnits || writer.Piece.OutOfMemory())
            writer.Flush();
    }
    writer.Flush();
}

// One pass over the rows as comma-separated values, always UTF-8 with a byte-order mark.
void WriteCsvRows(TLogFileWriter& writer, TLogRows* rows, uint32_t mask)
{
    writer.Result = WriteBytes(writer.File, "\xEF\xBB\xBF", 3);
    bool first = true;
    for (const TColumnInfo& column : LogColumns) {
        if (!(mask & column.Bit))
            continue;
        wchar_t title[257];
        CopyResourceText(column.TitleId, title, 256);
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
            size_t units = 0;
            const wchar_t* text = LogCellText(entry, column.Index, walk, scratch, &units);
            if (!firstCell)
                writer.Piece.Append(L",", 1);
            AppendCsvField(writer.Piece, text, units);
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
        writer.Lossy = false;
        writer.CodePage = CP_UTF8;
        writer.Piece.Reset();
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
            writer.Result = GetLastError();
        else
            WriteRows(writer, rows, mask);
    }
    HeapRelease(writer.Bytes);
    return writer.Result;
}

}  // namespace

bool ChooseSaveFileName(HWND owner, wchar_t* name, TSaveFormat* format)
{
    wchar_t title[256];
    wchar_t filter[512];
    CopyResource(StringSaveTitle, title, 256);
    if (!BuildSaveFilter(filter, 512))
        return false;
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = name;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrInitialDir = Settings.SaveInitialDir[0] ? Settings.SaveInitialDir : nullptr;
    dialog.lpstrTitle = title;
    dialog.lpstrDefExt = L"txt";
    dialog.lpfnHook = CentreHook;
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_ENABLEHOOK | OFN_PATHMUSTEXIST | OFN_EXPLORER |
                   OFN_ENABLESIZING;
    if (!GetSaveFileNameW(&dialog))
        return false;
    if (format)
        *format = SaveFormatOfChoice(dialog.nFilterIndex, name);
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
    TSafeFile file;
    DWORD result = BeginSafeFile(&file, path);
    if (result != 0)
        return result;
    result = WriteLogText(file.File, LogRowsOf(list), mask, csv);
    if (result != 0) {
        AbandonSafeFile(&file);
        return result;
    }
    return CommitSafeFile(&file);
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

DWORD WriteLogFileIn(TSaveFormat format, HWND list, uint32_t mask, const wchar_t* path)
{
    switch (format) {
    case TSaveFormat::Csv:
        return WriteLogCsvFile(list, mask, path);
    case TSaveFormat::LogFile:
        return SaveRowsAsLogFile(list, path);
    case TSaveFormat::Text:
        break;
    }
    return WriteLogFile(list, mask, path);
}

bool SaveLogToFile(HWND owner, HWND list, uint32_t mask)
{
    wchar_t name[MAX_PATH] = L"Vantrel.txt";
    TSaveFormat format = TSaveFormat::Text;
    if (!ChooseSaveFileName(owner, name, &format))
        return false;
    DWORD result = WriteLogFileIn(format, list, mask, name);
    if (result != 0)
        ShowCannotCreateFile(owner, name, result);
    return result == 0;
}
