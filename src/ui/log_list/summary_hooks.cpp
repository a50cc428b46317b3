#include "ui/log_list/summary_hooks.h"

#include <commctrl.h>
#include <cwchar>

#include "base/heap.h"
#include "base/safe_file.h"
#include "log/filter_settings.h"
#include "ui/log_list/log_cells.h"
#include "ui/log_list/log_view_rows.h"

namespace {

// The number that decides a cell's text, for the columns whose text comes from
// fields; false for a cell that stays empty (a marker value), which counts as no value.
bool NumberKey(const TLogEntry& entry, uint32_t column, uint64_t& number)
{
    auto pointer = [&number](uint64_t value) {
        number = value;
        return value != LogMarker64;
    };
    auto flags = [&number](uint32_t value) {
        number = value;
        return value != LogMarker32;
    };
    switch (column) {
    case ColumnNumber: number = entry.Number; return true;
    case ColumnTimeSent: number = EntryTimeValue(entry) / 10000; return true;  // the cell shows milliseconds
    case ColumnDuration: number = entry.Duration; return true;
    case ColumnProcess: number = EntryProcessKey(entry); return true;  // its instance names it
    case ColumnThreadId: number = static_cast<uint32_t>(entry.ThreadId); return true;
    case ColumnType: number = entry.Kind; return entry.Kind >= KindIrp && entry.Kind <= KindTransaction;
    case ColumnDeviceObject: return pointer(entry.DeviceObject);
    case ColumnIrp: return pointer(entry.Irp);
    case ColumnFileObject: return pointer(entry.FileObject);
    case ColumnFsContext: return pointer(entry.FsContext);
    case ColumnFsContext2: return pointer(entry.FsContext2);
    case ColumnSop: return pointer(entry.SectionObjectPointer);
    case ColumnIrpFlags: return flags(entry.IrpFlags);
    case ColumnFileObjectFlags: return flags(entry.FileObjectFlags);
    // The cell shows the low 32 bits only.
    case ColumnTopLevelIrp: number = static_cast<uint32_t>(entry.TopLevelIrp); return entry.TopLevelIrp != LogMarker64;
    case ColumnStatus: number = entry.Status; return entry.Status != StatusMarker;
    case ColumnRequest:
        // The name depends on the kind, the codes and the back-end that named it.
        number = static_cast<uint64_t>(entry.MinorFunction) << 32 | (entry.MajorFunction & 0xFF) << 16 |
                 static_cast<uint64_t>(entry.Backend) << 8 | entry.Kind;
        return entry.Kind >= KindIrp && entry.Kind <= KindTransaction;
    }
    return false;
}

}  // namespace


bool LogCellValueKey(const TLogEntry& entry, void* context, TSummaryKey& key)
{
    auto column = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
    key = {};
    if (column == ColumnPath) {
        key.Text = entry.Path;
        key.Length = wcslen(entry.Path);
        return key.Length != 0;
    }
    if (column != ColumnMoreInfo)
        return NumberKey(entry, column, key.Number);
    // More info: its text, made for this row.
    static TEntryDescription described;
    static wchar_t scratch[CellScratchUnits];
    described.Entry = nullptr;
    const wchar_t* text = LogCellText(entry, column, described, scratch);
    key.Text = text;
    key.Length = wcslen(text);
    key.Transient = true;
    return key.Length != 0;
}

void SelectLogEntry(HWND list, const TLogEntry* entry)
{
    TLogRows* rows = LogRowsOf(list);
    if (!rows || !entry)
        return;
    TLogEntry* wanted = const_cast<TLogEntry*>(entry);
    TViewPlace place;
    rows->Locate(&wanted, 1, &place);
    if (!place.Shown)
        return;
    // The selected rows one by one: clearing all at once costs a step for every row.
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    for (int row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
         row >= 0; row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, row, LVNI_SELECTED)))
        SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, place.Row, reinterpret_cast<LPARAM>(&item));
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, static_cast<LPARAM>(place.Row));
    SendMessageW(list, LVM_ENSUREVISIBLE, place.Row, FALSE);
}

DWORD WriteCsvTextFile(const wchar_t* path, const wchar_t* text, size_t length)
{
    int bytes = length ? WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr)
                       : 0;
    if (length && bytes <= 0)
        return GetLastError();
    auto* utf8 = static_cast<char*>(HeapAllocZero(static_cast<size_t>(bytes) + 3));
    if (!utf8)
        return ERROR_NOT_ENOUGH_MEMORY;
    memcpy(utf8, "\xEF\xBB\xBF", 3);
    if (length)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8 + 3, bytes, nullptr, nullptr);
    // A new file beside the chosen one replaces it only when complete.
    DWORD result = WriteWholeSafeFile(path, utf8, static_cast<DWORD>(bytes) + 3);
    HeapRelease(utf8);
    return result;
}
