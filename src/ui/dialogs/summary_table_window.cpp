/*
 * Counts the rows of the log into summary lines and shows them in a sortable, filterable virtual
 * list, with commands that act back on the log. A timer drives the counting: CatchUp feeds rows to
 * the TLogSummary, ShowOrder lets MakeOrder filter and sort line indexes, and the list then asks
 * for its texts through OnGetDispInfo and CellOf. The lines refer to log entries the window does
 * not own, so code checks that they are current before reading them and counts again when they are
 * stale. Configure starts a new count when the grouping, the counted column or the driver's mode
 * changes. One heap block per window holds this state, from CreateSummaryTableWindow to
 * WM_DESTROY.
 */
#include "ui/dialogs/summary_table_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <algorithm>
#include <cwchar>
#include <new>

#include "base/heap.h"
#include "base/resource_string.h"
#include "base/text_format.h"
#include "capture/capture_interface.h"
#include "config/log_columns.h"
#include "log/filter_settings.h"
#include "res/resource.h"
#include "ui/toolkit/anchors.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/dialogs/summary_csv_name.h"
#include "ui/toolkit/clipboard_text.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/path_helpers.h"
#include "ui/toolkit/text_helpers.h"

namespace {

// Units of one cell's text with its terminator; longer keys are cut to 1023 units for display,
// while sorting and filtering use a line's own text in full.
constexpr size_t CellUnits = 1024;
// Includes the terminator, so the edit control is limited to one unit less.
constexpr int FilterUnits = 260;

// Three numberings meet here: a list row is a position in Order, Order holds line indexes of
// Summary, and Names is indexed by line, not by row. Order and Names are raw heap blocks that
// OnDestroy must release; the destructor does not know them.
struct TTableWindow {
    TSummarySource Source;
    const TSummaryTableKind* Kind;
    TLogSummary Summary;
    TAnchors Anchors;
    // The lines shown, in order: indexes of Summary's lines.
    size_t* Order;
    // Entries in use; OrderCapacity is the number that fit. The count also bounds the row numbers
    // accepted from the list.
    size_t OrderCount;
    size_t OrderCapacity;
    // Texts made for lines whose key is no text of their own (processes, values by
    // number), by line index.
    wchar_t** Names;
    // The number of slots in Names, not of texts made; a slot stays null until its line is first
    // asked for.
    size_t NameCount;
    size_t SortColumn;
    bool SortAscending;
    bool ByFolder;
    uint32_t ValueColumn;  // Values: the log column counted
    // The mode the current count was made with. CatchUp compares it with the driver's and starts
    // over when they differ.
    bool FastIoAsIrp;
    wchar_t Filter[FilterUnits];
    size_t ShownLines;      // lines in the summary when the order was made
    uint64_t ShownRequests; // and its requests
    // The one buffer CellOf answers with, overwritten by its next call.
    wchar_t Cell[CellUnits];
};

// Null before WM_INITDIALOG and after WM_DESTROY.
TTableWindow* StateOf(HWND window)
{
    return reinterpret_cast<TTableWindow*>(GetWindowLongPtrW(window, DWLP_USER));
}

HWND ListOf(HWND window)
{
    return GetDlgItem(window, IDC_SUMMARY_LIST);
}

bool RunningFastIoAsIrp()
{
    return CaptureInterface && (CaptureInterface->Features & FeatureFastIoAsIrp);
}

// Whether the lines may be read: rows deleted or the view changed since they were
// counted may have freed the entries they point into. A stale window asks its timer
// to count again and shows nothing until then.
bool LinesCurrent(HWND window, TTableWindow& state)
{
    TLogRows* rows = state.Source.Rows(state.Source.MainWindow);
    if (rows && !state.Summary.Stale(*rows))
        return true;
    // Posted, so the new count starts only after the present message is done; this may be a
    // request of the list for a cell's text. A hidden window ignores the message and counts once
    // shown.
    PostMessageW(window, WM_TIMER, SummaryTimerId, 0);
    return false;
}

// The texts belong to line indexes, and a new count can give an index to another key. This
// therefore goes with each restart of the summary.
void ForgetNames(TTableWindow& state)
{
    for (size_t i = 0; i < state.NameCount; ++i)
        HeapRelease(state.Names[i]);
    HeapRelease(state.Names);
    state.Names = nullptr;
    state.NameCount = 0;
}

// Hands the window's choices to the summary and drops what was derived from the old count: names
// and order. The callers follow with CatchUp, or leave it to the timer, to fill the list again.
void Configure(TTableWindow& state)
{
    TSummaryOptions options{};
    options.FastIoAsIrp = state.FastIoAsIrp = RunningFastIoAsIrp();
    switch (state.Kind->Type) {
    case TSummaryTableType::Files:
        options.Grouping = state.ByFolder ? TSummaryGrouping::Folders : TSummaryGrouping::Paths;
        break;
    case TSummaryTableType::Processes:
        options.Grouping = TSummaryGrouping::Processes;
        break;
    case TSummaryTableType::Values:
        options.Grouping = TSummaryGrouping::Values;
        options.ValueKey = state.Source.ValueKey;
        options.ValueContext = reinterpret_cast<void*>(static_cast<uintptr_t>(state.ValueColumn));
        break;
    }
    state.Summary.Configure(options);
    ForgetNames(state);
    state.OrderCount = 0;
    // No line count equals SIZE_MAX, so the next CatchUp sees a difference and rebuilds the order
    // even if it counted no row.
    state.ShownLines = SIZE_MAX;
}

// The text of a line that has none of its own: the process's name, or the value's
// cell as the log shows it.
const wchar_t* LineName(TTableWindow& state, size_t index)
{
    const TSummaryLine& line = state.Summary.Line(index);
    // Null says the line has its own text. KeyText handles that case before it calls here.
    if (state.Kind->Type != TSummaryTableType::Processes && line.Text)
        return nullptr;
    // Grows the table to the present number of lines: with 10 slots and 25 lines, a table of 25 is
    // made and the first 10 pointers move over. The texts themselves stay where they are, so
    // pointers handed out earlier remain valid until ForgetNames.
    if (index >= state.NameCount) {
        size_t count = state.Summary.LineCount();
        auto* names = static_cast<wchar_t**>(HeapAllocZero(count * sizeof(wchar_t*)));
        if (!names)
            return L"";
        if (state.Names)
            memcpy(names, state.Names, state.NameCount * sizeof(wchar_t*));
        HeapRelease(state.Names);
        state.Names = names;
        state.NameCount = count;
    }
    // Each text is made once, on first use, from the earliest log entry of the line, and then
    // kept, since sorting asks for the same keys many times.
    if (!state.Names[index]) {
        wchar_t text[CellUnits];
        text[0] = L'\0';
        uint32_t column = state.Kind->Type == TSummaryTableType::Processes ? state.Source.ProcessColumn
                                                                          : state.ValueColumn;
        if (line.Earliest)
            state.Source.CellText(*line.Earliest, column, text, CellUnits);
        size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
        state.Names[index] = static_cast<wchar_t*>(HeapAllocZero(bytes));
        if (!state.Names[index])
            return L"";
        memcpy(state.Names[index], text, bytes);
    }
    return state.Names[index];
}

// The key text of a line (not terminated), for sorting, filtering and the first column.
const wchar_t* KeyText(TTableWindow& state, size_t index, size_t& length)
{
    // The result is borrowed: from the log entries for a line with its own text, otherwise from
    // Names. Use length with it, as a text from the log need not end in zero. A process line goes
    // through LineName even when it has a text.
    const TSummaryLine& line = state.Summary.Line(index);
    if (line.Text && state.Kind->Type != TSummaryTableType::Processes) {
        length = line.TextLength;
        return line.Text;
    }
    const wchar_t* name = LineName(state, index);
    length = name ? wcslen(name) : 0;
    return name ? name : L"";
}

// The sort key of the numeric columns. Share returns the requests, because dividing each line by
// the same total would not change the order. Text columns give 0 and are compared by KeyText
// instead.
uint64_t NumberOf(const TTableWindow& state, const TSummaryLine& line, TSummaryValue value)
{
    switch (value) {
    case TSummaryValue::ProcessId: return line.Number;
    case TSummaryValue::Requests: return line.Requests;
    case TSummaryValue::Share: return line.Requests;
    case TSummaryValue::Opens: return line.Opens;
    case TSummaryValue::Reads: return line.Reads;
    case TSummaryValue::Writes: return line.Writes;
    case TSummaryValue::Other: return line.Other;
    case TSummaryValue::Failures: return line.Failures;
    case TSummaryValue::BytesRead: return line.BytesRead;
    case TSummaryValue::BytesWritten: return line.BytesWritten;
    case TSummaryValue::TotalDuration: return line.TotalDuration;
    case TSummaryValue::LongestDuration: return line.LongestDuration;
    case TSummaryValue::FirstTime: return line.FirstTime;
    case TSummaryValue::LastTime: return line.LastTime;
    default:
        (void)state;
        return 0;
    }
}

bool IsTextValue(TSummaryValue value)
{
    return value == TSummaryValue::Key || value == TSummaryValue::ProcessName;
}

// Folds only a to z; other letters, such as accented ones, compare by their code. This keeps the
// many comparisons of a sort free of system calls.
wchar_t FoldAz(wchar_t c)
{
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
}

// Compares the common length first, and the shorter text precedes a longer one that begins with
// it: "ab" against "ABC" is equal for two units, then 2 < 3 gives -1.
int CompareTexts(const wchar_t* a, size_t aLength, const wchar_t* b, size_t bLength)
{
    size_t length = aLength < bLength ? aLength : bLength;
    for (size_t i = 0; i < length; ++i) {
        wchar_t x = FoldAz(a[i]), y = FoldAz(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

// An empty search accepts every line. Unlike sorting, the filter folds all letters Windows knows:
// CharUpperW treats an argument whose high part is zero as a single character, not as a pointer.
// The bound at + wanted <= length keeps it inside a text without terminator.
bool ContainsFolded(const wchar_t* text, size_t length, const wchar_t* searched)
{
    size_t wanted = wcslen(searched);
    if (!wanted)
        return true;
    for (size_t at = 0; at + wanted <= length; ++at) {
        size_t i = 0;
        while (i < wanted && CharUpperW(reinterpret_cast<wchar_t*>(static_cast<uintptr_t>(text[at + i]))) ==
                                 CharUpperW(reinterpret_cast<wchar_t*>(static_cast<uintptr_t>(searched[i]))))
            ++i;
        if (i == wanted)
            return true;
    }
    return false;
}

// The order shown: the lines the filter box leaves, sorted by the chosen column
// (equal lines by their key, so the order never depends on the counting's).
void MakeOrder(TTableWindow& state)
{
    size_t count = state.Summary.LineCount();
    if (count > state.OrderCapacity) {
        // Leaves room to grow, so that not every tick allocates: 100 lines get 100 + 50 + 64 = 214
        // entries. The old contents need no copying because the order is built anew below.
        size_t wanted = count + count / 2 + 64;
        auto* order = static_cast<size_t*>(HeapAllocZero(wanted * sizeof(size_t)));
        // The old order stays in use. ShownLines is not updated either, so a later CatchUp still
        // sees a difference and tries again.
        if (!order)
            return;
        HeapRelease(state.Order);
        state.Order = order;
        state.OrderCapacity = wanted;
    }
    state.OrderCount = 0;
    for (size_t index = 0; index < count; ++index) {
        size_t length;
        // Asking for the key of each line here also makes the missing names, so the comparisons
        // below find them in the table.
        const wchar_t* key = KeyText(state, index, length);
        if (ContainsFolded(key, length, state.Filter))
            state.Order[state.OrderCount++] = index;
    }
    TSummaryValue value = state.Kind->Columns[state.SortColumn].Value;
    // std::sort needs a strict order, so an index compared with itself must give false in both
    // directions; both final tests do. With 5 requests each, "a.txt" stands before "b.txt" whether
    // the requests run up or down. Keys that differ only in the case of a to z are settled by line
    // index.
    auto compare = [&state, value](size_t a, size_t b) {
        int result = 0;
        if (!IsTextValue(value)) {
            uint64_t x = NumberOf(state, state.Summary.Line(a), value);
            uint64_t y = NumberOf(state, state.Summary.Line(b), value);
            result = x < y ? -1 : x > y ? 1 : 0;
        }
        if (result == 0) {
            size_t aLength, bLength;
            const wchar_t* x = KeyText(state, a, aLength);
            const wchar_t* y = KeyText(state, b, bLength);
            result = CompareTexts(x, aLength, y, bLength);
            if (result == 0)
                result = a < b ? -1 : a > b ? 1 : 0;
            else if (!IsTextValue(value))
                return result < 0;  // ties by key always ascending
        }
        return state.SortAscending ? result < 0 : result > 0;
    };
    std::sort(state.Order, state.Order + state.OrderCount, compare);
    // Remembered so that CatchUp can tell whether the list still shows the present totals.
    state.ShownLines = count;
    state.ShownRequests = state.Summary.TotalRequests();
}

void FormatNumber(uint64_t value, wchar_t* out, size_t capacity)
{
    FormatText(out, capacity, L"%I64u", static_cast<unsigned long long>(value));
}

// Returns state.Cell, so a caller has to copy or append the text before it asks for another cell.
// The caller must also have checked that the lines are current.
const wchar_t* CellOf(TTableWindow& state, size_t lineIndex, size_t column)
{
    const TSummaryLine& line = state.Summary.Line(lineIndex);
    wchar_t* out = state.Cell;
    out[0] = L'\0';
    TSummaryValue value = state.Kind->Columns[column].Value;
    switch (value) {
    case TSummaryValue::Key:
    case TSummaryValue::ProcessName: {
        size_t length;
        const wchar_t* key = KeyText(state, lineIndex, length);
        if (length >= CellUnits)
            length = CellUnits - 1;
        wmemcpy(out, key, length);
        out[length] = L'\0';
        break;
    }
    case TSummaryValue::FirstTime:
    case TSummaryValue::LastTime:
        state.Source.TimeText(value == TSummaryValue::FirstTime ? line.FirstTime : line.LastTime, out, CellUnits);
        break;
    case TSummaryValue::Share: {
        uint64_t total = state.Summary.TotalRequests();
        // A line with 25 of 200 requests shows 12.50%; an empty summary gives 0 instead of
        // dividing by zero.
        double share = total ? 100.0 * static_cast<double>(line.Requests) / static_cast<double>(total) : 0.0;
        FormatText(out, CellUnits, L"%.2f%%", share);
        break;
    }
    default:
        FormatNumber(NumberOf(state, line, value), out, CellUnits);
        break;
    }
    return out;
}

// While rows are still waiting, the status shows how many; afterwards it shows the lines left by
// the filter and the requests of the whole summary. The filter does not reduce the second number.
void SetStatus(HWND window, TTableWindow& state)
{
    wchar_t lines[32], requests[32], text[256];
    if (!state.Summary.Done()) {
        FormatNumber(state.Summary.PendingRows(), lines, 32);
        LoadAndFormat(text, 256, IDS_SUMMARY_COUNTING, lines);
    } else {
        FormatNumber(state.OrderCount, lines, 32);
        FormatNumber(state.Summary.TotalRequests(), requests, 32);
        LoadAndFormat(text, 256, state.Summary.Complete() ? IDS_SUMMARY_STATUS : IDS_SUMMARY_INCOMPLETE, lines,
                          requests);
    }
    SetDlgItemTextW(window, IDC_SUMMARY_STATUS, text);
}

// Shows the order as it stands now, keeping the focused line where it can.
void ShowOrder(HWND window, TTableWindow& state)
{
    if (!LinesCurrent(window, state))
        return;
    HWND list = ListOf(window);
    int focused = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    size_t focusedLine = focused >= 0 && static_cast<size_t>(focused) < state.OrderCount ? state.Order[focused]
                                                                                          : SIZE_MAX;
    MakeOrder(state);
    // The list holds no items of its own, only this count, and asks for texts as it paints. The
    // flag keeps the scroll position while new lines arrive.
    SendMessageW(list, LVM_SETITEMCOUNT, state.OrderCount, LVSICF_NOSCROLL);
    if (focusedLine != SIZE_MAX)
        for (size_t row = 0; row < state.OrderCount; ++row)
            if (state.Order[row] == focusedLine) {
                LVITEMW item{};
                item.state = item.stateMask = LVIS_FOCUSED;
                SendMessageW(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
                break;
            }
    // An unchanged count can hide a changed order or changed numbers, so the visible rows are
    // painted again.
    InvalidateRect(list, nullptr, FALSE);
    SetStatus(window, state);
}

// The timer's work: count the rows gained, at most a tick's worth.
void CatchUp(HWND window, TTableWindow& state, size_t budget)
{
    TLogRows* rows = state.Source.Rows(state.Source.MainWindow);
    if (!rows)
        return;
    // The driver's mode decides how requests are counted, and numbers from both modes must not be
    // mixed in one summary.
    if (RunningFastIoAsIrp() != state.FastIoAsIrp)
        Configure(state);
    bool stale = state.Summary.Stale(*rows);
    if (stale) {
        // The lines name rows that may be gone: nothing of them is shown until counted again.
        state.Summary.Restart();
        ForgetNames(state);
        state.OrderCount = 0;
        // The list is emptied before the counting begins, so it has no rows to ask for while the
        // new lines are being built.
        SendMessageW(ListOf(window), LVM_SETITEMCOUNT, 0, 0);
    }
    // In steps, for a tick's time at most: some columns' texts cost far more than others.
    size_t counted = 0;
    DWORD start = GetTickCount();
    do {
        // The smaller of what is left of the budget and one step, so the sum never exceeds the
        // budget and the clock is looked at between steps. A budget of SIZE_MAX also switches the
        // time limit off: the loop then runs until the summary is done. The tick difference is
        // unsigned and stays right when GetTickCount wraps.
        size_t step = budget - counted < SummaryRowsPerStep ? budget - counted : SummaryRowsPerStep;
        counted += state.Summary.CatchUp(*rows, step);
    } while (!state.Summary.Done() && counted < budget &&
             (budget == SIZE_MAX || GetTickCount() - start < SummaryTickMilliseconds));
    // Sorting costs far more than the status line, so the order is rebuilt only when rows were
    // counted, the count was restarted, or the totals differ from those shown.
    if (counted || stale || state.ShownLines != state.Summary.LineCount() ||
        state.ShownRequests != state.Summary.TotalRequests())
        ShowOrder(window, state);
    else
        SetStatus(window, state);
}

void InsertColumns(HWND window, TTableWindow& state)
{
    HWND list = ListOf(window);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    // Widths are defined for 96 dots per inch and scaled: 100 becomes 150 at 144. If no device
    // context is available, they are used as they are.
    UINT dpi = 96;
    if (HDC dc = GetDC(window)) {
        dpi = static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSX));
        ReleaseDC(window, dc);
    }
    for (size_t column = 0; column < state.Kind->ColumnCount; ++column) {
        const TSummaryColumnDef& def = state.Kind->Columns[column];
        wchar_t title[128];
        CopyResourceText(def.TitleId, title, 127);
        LVCOLUMNW item{};
        item.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        // Texts and times are aligned left, while numbers are aligned right so that their digits
        // line up.
        item.fmt = IsTextValue(def.Value) || def.Value == TSummaryValue::FirstTime ||
                           def.Value == TSummaryValue::LastTime
                       ? LVCFMT_LEFT
                       : LVCFMT_RIGHT;
        if (column == 0)
            item.fmt = LVCFMT_LEFT;  // the first column of a list is always left-aligned
        item.cx = MulDiv(def.Width, static_cast<int>(dpi), 96);
        item.pszText = title;
        SendMessageW(list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&item));
    }
}

// Count by value: the visible log columns to choose from, the Request column first.
void FillColumnChoice(HWND window, TTableWindow& state)
{
    HWND combo = GetDlgItem(window, IDC_SUMMARY_COLUMN);
    int selected = 0;
    for (const TColumnInfo& column : LogColumns) {
        // Hidden columns are left out, except the one being counted, which must be in the box to
        // be selected.
        if (!(static_cast<uint32_t>(Settings.Columns) & column.Bit) && column.Index != state.ValueColumn)
            continue;
        wchar_t title[128];
        CopyResourceText(column.TitleId, title, 127);
        int item = static_cast<int>(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(title)));
        if (item < 0)
            continue;
        // The position in the box says nothing about the log column once hidden ones are skipped,
        // so the column's index travels with the item and OnCommand reads it from there.
        SendMessageW(combo, CB_SETITEMDATA, item, column.Index);
        if (column.Index == state.ValueColumn)
            selected = item;
    }
    SendMessageW(combo, CB_SETCURSEL, selected, 0);
}

// Runs before OnInitDialog restores the saved size, so the controls are already registered when
// the resulting WM_SIZE reaches Resize.
void AnchorControls(HWND window, TAnchors& anchors)
{
    anchors.AddAnchor(window, IDC_SUMMARY_FILTER_LABEL, AnchorLeft | AnchorTop);
    anchors.AddAnchor(window, IDC_SUMMARY_FILTER, AnchorLeft | AnchorTop | AnchorRight);
    anchors.AddAnchor(window, IDC_SUMMARY_BY_FOLDER, AnchorRight | AnchorTop);
    anchors.AddAnchor(window, IDC_SUMMARY_COLUMN_LABEL, AnchorRight | AnchorTop);
    anchors.AddAnchor(window, IDC_SUMMARY_COLUMN, AnchorRight | AnchorTop);
    anchors.AddAnchor(window, IDC_SUMMARY_LIST, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    anchors.AddAnchor(window, IDC_SUMMARY_STATUS, AnchorLeft | AnchorRight | AnchorBottom);
    anchors.AddAnchor(window, IDC_SUMMARY_COPY, AnchorRight | AnchorBottom);
    anchors.AddAnchor(window, IDC_SUMMARY_SAVE, AnchorRight | AnchorBottom);
    anchors.AddAnchor(window, IDCANCEL, AnchorRight | AnchorBottom);
}

// The window's data is already stored under DWLP_USER when this runs, which the messages sent from
// here rely on. Configure comes before the timer, so the first tick finds a summary that knows its
// grouping.
void OnInitDialog(HWND window, TTableWindow& state)
{
    SetDialogIcon(window, IDI_VANTREL);
    wchar_t caption[128];
    CopyResourceText(state.Kind->CaptionId, caption, 127);
    SetWindowTextW(window, caption);
    bool files = state.Kind->Type == TSummaryTableType::Files;
    bool values = state.Kind->Type == TSummaryTableType::Values;
    ShowWindow(GetDlgItem(window, IDC_SUMMARY_BY_FOLDER), files ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(window, IDC_SUMMARY_COLUMN_LABEL), values ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(window, IDC_SUMMARY_COLUMN), values ? SW_SHOW : SW_HIDE);
    SendDlgItemMessageW(window, IDC_SUMMARY_FILTER, EM_LIMITTEXT, FilterUnits - 1, 0);
    AnchorControls(window, state.Anchors);
    InsertColumns(window, state);
    if (values)
        FillColumnChoice(window, state);
    const TWindowSettings& saved = *state.Kind->Saved;
    // A place is used only with a nonzero corner and a positive width and height; settings that
    // are all zero leave the window where the dialog template puts it.
    if (saved.Left && saved.Top && saved.Right > saved.Left && saved.Bottom > saved.Top)
        SetWindowPos(window, nullptr, saved.Left, saved.Top, saved.Right - saved.Left, saved.Bottom - saved.Top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    // Sorted by the requests, most first: the first numeric column.
    for (size_t column = 0; column < state.Kind->ColumnCount; ++column)
        if (state.Kind->Columns[column].Value == TSummaryValue::Requests) {
            state.SortColumn = column;
            break;
        }
    state.SortAscending = false;
    Configure(state);
    SetTimer(window, SummaryTimerId, SummaryTimerPeriod, nullptr);
}

void OnGetDispInfo(HWND window, TTableWindow& state, NMLVDISPINFOW* info)
{
    if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0)
        return;
    // Emptied first, so the early returns below show a blank cell and not whatever the list's
    // buffer held.
    info->item.pszText[0] = L'\0';
    if (!LinesCurrent(window, state))
        return;
    size_t row = static_cast<size_t>(info->item.iItem);
    size_t column = static_cast<size_t>(info->item.iSubItem);
    // The list may ask for a row the order no longer has, for instance after the filter has
    // shortened it.
    if (row >= state.OrderCount || column >= state.Kind->ColumnCount)
        return;
    const wchar_t* text = CellOf(state, state.Order[row], column);
    size_t length = wcslen(text);
    size_t capacity = static_cast<size_t>(info->item.cchTextMax);
    if (length >= capacity)
        length = capacity - 1;
    // Copied into the list's own buffer, because the next cell overwrites state.Cell.
    wmemcpy(info->item.pszText, text, length);
    info->item.pszText[length] = L'\0';
}

// A click on the column already sorted by reverses it; another column starts with its own default
// direction. No row is counted again, only the order is made anew.
void OnColumnClick(HWND window, TTableWindow& state, int column)
{
    if (column < 0 || static_cast<size_t>(column) >= state.Kind->ColumnCount)
        return;
    if (state.SortColumn == static_cast<size_t>(column)) {
        state.SortAscending = !state.SortAscending;
    } else {
        state.SortColumn = static_cast<size_t>(column);
        // Texts read best from A, numbers from the largest.
        state.SortAscending = IsTextValue(state.Kind->Columns[column].Value);
    }
    ShowOrder(window, state);
}

// Translates the focused row into a line index of the summary. SIZE_MAX stands for no focus and
// for a row outside the present order.
size_t FocusedLine(HWND window, TTableWindow& state)
{
    int row = static_cast<int>(SendMessageW(ListOf(window), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    if (row < 0 || static_cast<size_t>(row) >= state.OrderCount)
        return SIZE_MAX;
    return state.Order[row];
}

// What RowBelongs needs to test one log entry. It lives on the stack of ShowOnlyLine, so it is
// valid only while ShowOnly runs.
struct TBelongs {
    const TLogSummary* Summary;
    size_t Line;
};

bool RowBelongs(const TLogEntry& entry, void* context)
{
    auto* belongs = static_cast<TBelongs*>(context);
    return belongs->Summary->Belongs(entry, belongs->Line);
}

// "Show only this" in the log: the rows in view behind the focused line.
void ShowOnlyLine(HWND window, TTableWindow& state)
{
    TLogRows* rows = state.Source.Rows(state.Source.MainWindow);
    size_t line = FocusedLine(window, state);
    // A line index means something only for the count it came from, so a stale summary stops the
    // command here.
    if (!rows || line == SIZE_MAX || state.Summary.Stale(*rows))
        return;
    TBelongs belongs{&state.Summary, line};
    if (!state.Source.ShowOnly(state.Source.MainWindow, RowBelongs, &belongs))
        ShowMessageBox(window, BoxError, IDS_FILTER_LOG_NO_MEMORY);
    // The command has just changed the rows in view, so the summary is brought up to date to the
    // end at once instead of tick by tick.
    CatchUp(window, state, SIZE_MAX);
}

// The focused line's path as a new heap text (files only); null for none.
wchar_t* FocusedPath(HWND window, TTableWindow& state)
{
    size_t line = FocusedLine(window, state);
    if (line == SIZE_MAX || state.Kind->Type != TSummaryTableType::Files || !LinesCurrent(window, state))
        return nullptr;
    const TSummaryLine& at = state.Summary.Line(line);
    if (!at.Text || !at.TextLength)
        return nullptr;
    // The path in the log is not terminated; the zeroed extra unit ends the copy. The caller
    // releases it.
    auto* path = static_cast<wchar_t*>(HeapAllocZero((at.TextLength + 1) * sizeof(wchar_t)));
    if (path)
        wmemcpy(path, at.Text, at.TextLength);
    return path;
}

// A folder line stands for every path inside it.
void PathCommand(HWND window, TTableWindow& state, UINT command)
{
    if (state.ByFolder && command == IDM_SUMMARY_HIGHLIGHT_PATH)
        return;
    wchar_t* path = FocusedPath(window, state);
    if (!path)
        return;
    // A literal path becomes a pattern that stands for it alone (the highlight takes
    // the path as it is).
    if (command != IDM_SUMMARY_HIGHLIGHT_PATH) {
        // PathPatternOf works on the path in place and answers 0 or the id of the message that
        // explains why it cannot be done. It has to come before the folder's "\*" is added, or
        // that star would be treated as part of the literal path.
        if (uint32_t refusal = PathPatternOf(path)) {
            ShowMessageBox(window, BoxError, refusal);
            HeapRelease(path);
            return;
        }
    }
    if (state.ByFolder) {
        size_t length = wcslen(path);
        // "C:\Temp" becomes "C:\Temp\*"; the 3 extra units are the backslash, the star and the
        // terminator. The old text is released in either case, and path then owns the new one.
        auto* pattern = static_cast<wchar_t*>(HeapAllocZero((length + 3) * sizeof(wchar_t)));
        if (pattern) {
            wmemcpy(pattern, path, length);
            wmemcpy(pattern + length, L"\\*", 2);
        }
        HeapRelease(path);
        path = pattern;
        if (!path)
            return;
    }
    DWORD result = 0;
    switch (command) {
    case IDM_SUMMARY_INCLUDE_PATH:
        result = IncludePath(path);
        break;
    case IDM_SUMMARY_EXCLUDE_PATH:
        result = AddExcludePath(path);
        break;
    case IDM_SUMMARY_HIGHLIGHT_PATH:
        state.Source.HighlightPath(state.Source.MainWindow, path);
        break;
    }
    if (result != 0)
        ShowMessageBox(window, BoxError, IDS_FILTER_LOG_NO_MEMORY);
    HeapRelease(path);
}

// The lines as text: the titles, then the selected lines (all shown when none is
// selected), cells joined by `separator` or as CSV fields.
void BuildText(HWND window, TTableWindow& state, TTextBuffer& out, bool csv)
{
    HWND list = ListOf(window);
    // Checked once for the whole text: when the lines are stale, only the title row is written.
    bool current = LinesCurrent(window, state);
    // A selection narrows the copied text alone; a CSV file receives all the lines shown.
    bool selectedOnly = !csv && SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) > 0;
    // Writes the separator before each cell but the first, so no row ends in one. It appends at
    // once, which lets the loop below pass the shared buffer of CellOf.
    auto field = [&](const wchar_t* text, size_t column) {
        if (column)
            out.Append(csv ? L"," : L"\t", 1);
        if (csv)
            state.Source.AppendCsvField(out, text, wcslen(text));
        else
            out.Append(text);
    };
    for (size_t column = 0; column < state.Kind->ColumnCount; ++column) {
        wchar_t title[128];
        CopyResourceText(state.Kind->Columns[column].TitleId, title, 127);
        field(title, column);
    }
    out.Append(L"\r\n", 2);
    for (size_t row = 0; current && row < state.OrderCount; ++row) {
        if (selectedOnly && !(SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED))
            continue;
        for (size_t column = 0; column < state.Kind->ColumnCount; ++column)
            field(CellOf(state, state.Order[row], column), column);
        out.Append(L"\r\n", 2);
    }
}

void CopyLines(HWND window, TTableWindow& state)
{
    TTextBuffer text;
    BuildText(window, state, text, false);
    // Tested once at the end, since the buffer remembers a failed append; an incomplete text does
    // not reach the clipboard.
    if (text.OutOfMemory())
        ShowMessageBox(window, BoxError, IDS_CLIPBOARD_FAILED, L"");
    else
        CopyTextOrSayWhy(window, text.Get(), text.Size(), false);
}

void SaveLines(HWND window, TTableWindow& state)
{
    wchar_t name[MAX_PATH] = L"";
    if (!AskSummaryCsvName(window, name))
        return;
    TTextBuffer text;
    // The text is built after the dialog closes, because the timer goes on counting while the
    // dialog is open.
    BuildText(window, state, text, true);
    DWORD result = text.OutOfMemory() ? ERROR_NOT_ENOUGH_MEMORY
                                      : state.Source.WriteCsvFile(name, text.Get(), text.Size());
    if (result != 0)
        ShowMessageBox(window, BoxError, IDS_CANNOT_CREATE_FILE, name);
}

void OnContextMenu(HWND window, TTableWindow& state, LPARAM lParam)
{
    HMENU menus = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_SUMMARY_MENU));
    if (!menus)
        return;
    // The popup belongs to the loaded menu, so DestroyMenu on the latter frees both.
    HMENU menu = GetSubMenu(menus, 0);
    bool paths = state.Kind->Type == TSummaryTableType::Files;
    bool any = FocusedLine(window, state) != SIZE_MAX;
    UINT pathState = MF_BYCOMMAND | (paths && any ? MF_ENABLED : MF_GRAYED);
    EnableMenuItem(menu, IDM_SUMMARY_SHOW_ONLY, MF_BYCOMMAND | (any ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(menu, IDM_SUMMARY_INCLUDE_PATH, pathState);
    EnableMenuItem(menu, IDM_SUMMARY_EXCLUDE_PATH, pathState);
    // The log highlights one path at a time, not a folder's.
    EnableMenuItem(menu, IDM_SUMMARY_HIGHLIGHT_PATH,
                   MF_BYCOMMAND | (paths && any && !state.ByFolder ? MF_ENABLED : MF_GRAYED));
    // The casts keep the sign: on a monitor left of the primary one, a low word of 0xFFF6 means
    // -10, not 65526.
    POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    if (lParam == -1) {  // from the keyboard: at the focused line
        RECT rect{};
        GetWindowRect(ListOf(window), &rect);
        at = {rect.left + 16, rect.top + 16};
    }
    // The choice arrives as WM_COMMAND in this same window, so the menu shares OnCommand with the
    // buttons.
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr);
    DestroyMenu(menus);
}

INT_PTR OnCommand(HWND window, TTableWindow& state, WPARAM wParam)
{
    UINT id = LOWORD(wParam);
    switch (id) {
    case IDC_SUMMARY_FILTER:
        // Typing in the filter needs no new count: the same lines are filtered and sorted again.
        if (HIWORD(wParam) == EN_CHANGE) {
            GetDlgItemTextW(window, IDC_SUMMARY_FILTER, state.Filter, FilterUnits);
            ShowOrder(window, state);
        }
        return TRUE;
    case IDC_SUMMARY_BY_FOLDER:
        state.ByFolder = IsDlgButtonChecked(window, IDC_SUMMARY_BY_FOLDER) == BST_CHECKED;
        // Another grouping needs a new count. The list is emptied first, as its rows refer to the
        // lines just dropped, and one tick's worth of rows is counted at once so something appears
        // without waiting for the timer.
        Configure(state);
        SendMessageW(ListOf(window), LVM_SETITEMCOUNT, 0, 0);
        CatchUp(window, state, SummaryRowsPerTick);
        return TRUE;
    case IDC_SUMMARY_COLUMN:
        if (HIWORD(wParam) == CBN_SELCHANGE) {
            HWND combo = GetDlgItem(window, IDC_SUMMARY_COLUMN);
            LRESULT item = SendMessageW(combo, CB_GETCURSEL, 0, 0);
            // CB_GETCURSEL gives a negative value without a selection, and the column counted so
            // far then stays.
            if (item >= 0)
                state.ValueColumn = static_cast<uint32_t>(SendMessageW(combo, CB_GETITEMDATA, item, 0));
            Configure(state);
            SendMessageW(ListOf(window), LVM_SETITEMCOUNT, 0, 0);
            CatchUp(window, state, SummaryRowsPerTick);
        }
        return TRUE;
    case IDC_SUMMARY_COPY:
    case IDM_SUMMARY_COPY:
        CopyLines(window, state);
        return TRUE;
    case IDC_SUMMARY_SAVE:
        SaveLines(window, state);
        return TRUE;
    case IDOK:  // Enter on a line
    case IDM_SUMMARY_SHOW_ONLY:
        ShowOnlyLine(window, state);
        return TRUE;
    case IDM_SUMMARY_INCLUDE_PATH:
    case IDM_SUMMARY_EXCLUDE_PATH:
    case IDM_SUMMARY_HIGHLIGHT_PATH:
        PathCommand(window, state, id);
        return TRUE;
    // The window does not close itself: it posts its kind's command to the main window, which
    // decides what happens to it.
    case IDCANCEL:
        PostMessageW(state.Source.MainWindow, WM_COMMAND, state.Kind->Command, 0);
        return TRUE;
    }
    return FALSE;
}

INT_PTR OnNotify(HWND window, TTableWindow& state, NMHDR* header)
{
    if (header->idFrom != IDC_SUMMARY_LIST)
        return FALSE;
    switch (header->code) {
    case LVN_GETDISPINFOW:
        OnGetDispInfo(window, state, reinterpret_cast<NMLVDISPINFOW*>(header));
        return TRUE;
    case LVN_COLUMNCLICK:
        OnColumnClick(window, state, reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
        return TRUE;
    case NM_DBLCLK:
        ShowOnlyLine(window, state);
        return TRUE;
    case LVN_KEYDOWN:
        // GetKeyState is negative while the key is held down, so this is Ctrl+C.
        if (reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey == 'C' && GetKeyState(VK_CONTROL) < 0)
            CopyLines(window, state);
        return TRUE;
    }
    return FALSE;
}

// The raw blocks go first, then the destructor for the members, then the block that holds them
// all. Clearing the slot makes later messages find null.
void OnDestroy(HWND window, TTableWindow* state)
{
    KillTimer(window, SummaryTimerId);
    // The main window keeps the place at its close, while the window is still shown.
    ForgetNames(*state);
    HeapRelease(state->Order);
    state->~TTableWindow();
    HeapRelease(state);
    SetWindowLongPtrW(window, DWLP_USER, 0);
}

INT_PTR CALLBACK SummaryWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TTableWindow* state = StateOf(window);
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<TTableWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        OnInitDialog(window, *state);
        return TRUE;
    case WM_TIMER:
        // Hidden, the window counts nothing: it catches up once shown.
        if (state && wParam == SummaryTimerId && IsWindowVisible(window))
            CatchUp(window, *state, SummaryRowsPerTick);
        return TRUE;
    case WM_SHOWWINDOW:
        // WM_SHOWWINDOW arrives before the window is visible, and the timer branch ignores a
        // hidden window, so the first count is posted to run after the window has appeared.
        if (state && wParam)
            PostMessageW(window, WM_TIMER, SummaryTimerId, 0);
        return FALSE;
    case WM_COMMAND:
        return state ? OnCommand(window, *state, wParam) : FALSE;
    case WM_NOTIFY:
        if (!state)
            return FALSE;
        // A dialog procedure's TRUE only says the message was handled; the value the list receives
        // comes from this slot.
        SetWindowLongPtrW(window, DWLP_MSGRESULT, 0);
        return OnNotify(window, *state, reinterpret_cast<NMHDR*>(lParam));
    case WM_CONTEXTMENU:
        if (state && reinterpret_cast<HWND>(wParam) == ListOf(window))
            OnContextMenu(window, *state, lParam);
        return TRUE;
    case WM_SIZE:
        if (state)
            state->Anchors.Resize();
        return FALSE;
    case WM_GETMINMAXINFO:
        // This message can arrive while the window is being created, before there is any state.
        if (state)
            state->Anchors.GetMinTrackSize(reinterpret_cast<MINMAXINFO*>(lParam));
        return FALSE;
    case WM_DESTROY:
        if (state)
            OnDestroy(window, state);
        return FALSE;
    }
    return FALSE;
}

}  // namespace

HWND CreateSummaryTableWindow(const TSummarySource& source, const TSummaryTableKind& kind)
{
    void* block = HeapAllocZero(sizeof(TTableWindow));
    if (!block)
        return nullptr;
    auto* state = new (block) TTableWindow{};
    state->Source = source;
    // The source is copied, but the kind is kept by address, so the kind and the settings it
    // points to must outlive the window.
    state->Kind = &kind;
    state->ValueColumn = source.RequestColumn;
    HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SUMMARY_TABLE),
                                     source.MainWindow, SummaryWindowProc, reinterpret_cast<LPARAM>(state));
    // Without a window no WM_DESTROY will come to free the state, so it is freed here.
    if (!window) {
        state->~TTableWindow();
        HeapRelease(state);
    }
    return window;
}

// Counts everything still waiting in one call, without a time limit and even when the window is
// hidden, unlike the timer.
void RefreshSummaryWindow(HWND window)
{
    if (TTableWindow* state = StateOf(window))
        CatchUp(window, *state, SIZE_MAX);
}

// Writes the place to the settings of the window's kind, where OnInitDialog finds it again. Call
// it while the window still exists and before it is hidden, or Visible is stored as 0.
void SaveSummaryWindowPlace(HWND window)
{
    TTableWindow* state = StateOf(window);
    RECT rect;
    if (!state || !GetWindowRect(window, &rect))
        return;
    TWindowSettings& saved = *state->Kind->Saved;
    saved.Left = rect.left;
    saved.Top = rect.top;
    saved.Right = rect.right;
    saved.Bottom = rect.bottom;
    saved.Visible = IsWindowVisible(window) ? 1 : 0;
}

// The summary is part of the window's state, so the pointer ends with the window. The caller has
// to check for stale lines before reading them.
const TLogSummary* SummaryOfWindow(HWND window)
{
    TTableWindow* state = StateOf(window);
    return state ? &state->Summary : nullptr;
}

// Row numbers change with sorting and filtering, so the answer holds only until the order is next
// rebuilt. SIZE_MAX stands for no window state or no such row.
size_t SummaryLineAtRow(HWND window, int row)
{
    TTableWindow* state = StateOf(window);
    if (!state || row < 0 || static_cast<size_t>(row) >= state->OrderCount)
        return SIZE_MAX;
    return state->Order[row];
}
