#include "ui/dialogs/activity_window.h"

#include <commdlg.h>
#include <cwchar>
#include <new>

#include "base/heap.h"
#include "base/resource_string.h"
#include "base/text_format.h"
#include "capture/capture_interface.h"
#include "config/settings.h"
#include "res/resource.h"
#include "ui/toolkit/anchors.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/dialogs/summary_csv_name.h"
#include "ui/toolkit/clipboard_text.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/text_helpers.h"

namespace {

constexpr wchar_t ChartClass[] = L"VantrelActivityChart";
constexpr UINT TimerPeriod = 500;

// The colours of the bands, bottom to top: reads, writes, creates, other, failures.
const COLORREF BandColours[BandCount] = {RGB(70, 130, 180), RGB(222, 128, 40), RGB(60, 160, 90),
                                         RGB(150, 150, 150), RGB(200, 40, 40)};
const uint32_t BandTitles[BandCount] = {IDS_SUMMARY_READS, IDS_SUMMARY_WRITES, IDS_SUMMARY_CREATES,
                                        IDS_SUMMARY_OTHER, IDS_SUMMARY_FAILURES};

struct TActivityWindow {
    TSummarySource Source;
    TActivitySlices Slices;
    TAnchors Anchors;
    size_t MaxSlices;
    bool FastIoAsIrp;
    uint64_t ShownTotal;  // rows counted when last drawn
    size_t Hover;         // SIZE_MAX: none
    bool Dragging;
    size_t DragFrom;
    size_t DragTo;
};

TActivityWindow* StateOf(HWND window)
{
    return reinterpret_cast<TActivityWindow*>(GetWindowLongPtrW(window, DWLP_USER));
}

TActivityWindow* StateOfChart(HWND chart)
{
    return StateOf(GetParent(chart));
}

HWND ChartOf(HWND window)
{
    return GetDlgItem(window, IDC_ACTIVITY_CHART);
}

bool RunningFastIoAsIrp()
{
    return CaptureInterface && (CaptureInterface->Features & FeatureFastIoAsIrp);
}

int Scaled(HWND window, int pixels)
{
    int dpi = 96;
    if (HDC dc = GetDC(window)) {
        dpi = GetDeviceCaps(dc, LOGPIXELSX);
        ReleaseDC(window, dc);
    }
    return MulDiv(pixels, dpi, 96);
}

// The plot's rectangle in the chart's client area: room on the left for the counts
// and at the bottom for the times.
RECT PlotRect(HWND chart)
{
    RECT client{};
    GetClientRect(chart, &client);
    RECT plot = client;
    plot.left += Scaled(chart, 48);
    plot.right -= Scaled(chart, 8);
    plot.top += Scaled(chart, 8);
    plot.bottom -= Scaled(chart, 20);
    if (plot.right <= plot.left)
        plot.right = plot.left + 1;
    if (plot.bottom <= plot.top)
        plot.bottom = plot.top + 1;
    return plot;
}

size_t FittingSlices(HWND chart)
{
    RECT plot = PlotRect(chart);
    int slices = (plot.right - plot.left) / Scaled(chart, MinSlicePixels);
    return slices > 0 ? static_cast<size_t>(slices) : 1;
}

int SliceLeft(const RECT& plot, size_t slice, size_t count)
{
    return plot.left + static_cast<int>(static_cast<int64_t>(plot.right - plot.left) * static_cast<int64_t>(slice) /
                                        static_cast<int64_t>(count));
}

size_t SliceUnder(HWND chart, const TActivityWindow& state, int x)
{
    size_t count = state.Slices.SliceCount();
    RECT plot = PlotRect(chart);
    if (!count || x < plot.left || x >= plot.right)
        return SIZE_MAX;
    size_t slice = static_cast<size_t>(static_cast<int64_t>(x - plot.left) * static_cast<int64_t>(count) /
                                       (plot.right - plot.left));
    return slice < count ? slice : count - 1;
}

void FormatCount(uint64_t value, wchar_t* out, size_t capacity)
{
    FormatText(out, capacity, L"%I64u", static_cast<unsigned long long>(value));
}

void FormatLength(uint64_t ticks, wchar_t* out, size_t capacity)
{
    uint64_t ms = ticks / TicksPerMillisecond;
    if (ms < 1000)
        FormatText(out, capacity, L"%I64u ms", static_cast<unsigned long long>(ms));
    else if (ms < 60000)
        FormatText(out, capacity, L"%I64u s", static_cast<unsigned long long>(ms / 1000));
    else if (ms < 3600000)
        FormatText(out, capacity, L"%I64u min", static_cast<unsigned long long>(ms / 60000));
    else
        FormatText(out, capacity, L"%I64u h", static_cast<unsigned long long>(ms / 3600000));
}

uint32_t SliceTotal(const TActivitySlice& slice)
{
    uint32_t total = 0;
    for (uint32_t count : slice.Counts)
        total += count;
    return total;
}

void SetStatus(HWND window, TActivityWindow& state)
{
    wchar_t text[512];
    const TActivitySlices& slices = state.Slices;
    if (!slices.SliceCount()) {
        CopyResourceText(IDS_ACTIVITY_EMPTY, text, 511);
    } else if (state.Hover < slices.SliceCount()) {
        const TActivitySlice& slice = slices.Slice(state.Hover);
        wchar_t time[64], total[32], counts[BandCount][32];
        state.Source.TimeText(slices.Origin() + state.Hover * slices.SliceLength(), time, 64);
        FormatCount(SliceTotal(slice), total, 32);
        for (size_t band = 0; band < BandCount; ++band)
            FormatCount(slice.Counts[band], counts[band], 32);
        LoadAndFormat(text, 512, IDS_ACTIVITY_STATUS, time, total, counts[BandReads], counts[BandWrites],
                      counts[BandCreates], counts[BandOther], counts[BandFailures]);
    } else {
        wchar_t total[32], length[32];
        FormatCount(slices.Total(), total, 32);
        FormatLength(slices.SliceLength(), length, 32);
        LoadAndFormat(text, 512, IDS_ACTIVITY_SLICE, total, length);
    }
    SetDlgItemTextW(window, IDC_ACTIVITY_STATUS, text);
}

void Paint(HWND chart, TActivityWindow& state, HDC target)
{
    RECT client{};
    GetClientRect(chart, &client);
    HDC dc = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(GetParent(chart), WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));

    RECT plot = PlotRect(chart);
    const TActivitySlices& slices = state.Slices;
    size_t count = slices.SliceCount();
    uint32_t peak = slices.Peak();
    // The selection being dragged, behind the bars.
    if (state.Dragging && count) {
        size_t from = state.DragFrom < state.DragTo ? state.DragFrom : state.DragTo;
        size_t to = state.DragFrom < state.DragTo ? state.DragTo : state.DragFrom;
        RECT chosen{SliceLeft(plot, from, count), plot.top, SliceLeft(plot, to + 1, count), plot.bottom};
        FillRect(dc, &chosen, GetSysColorBrush(COLOR_INFOBK));
    }
    HBRUSH brushes[BandCount];
    for (size_t band = 0; band < BandCount; ++band)
        brushes[band] = CreateSolidBrush(BandColours[band]);
    int height = plot.bottom - plot.top;
    for (size_t index = 0; index < count && peak; ++index) {
        const TActivitySlice& slice = slices.Slice(index);
        int left = SliceLeft(plot, index, count);
        int right = SliceLeft(plot, index + 1, count);
        if (right - left > 2)
            --right;  // a gap between wide bars
        uint32_t below = 0;
        for (size_t band = 0; band < BandCount; ++band) {
            if (!slice.Counts[band])
                continue;
            uint32_t above = below + slice.Counts[band];
            int bottom = plot.bottom - static_cast<int>(static_cast<int64_t>(height) * below / peak);
            int top = plot.bottom - static_cast<int>(static_cast<int64_t>(height) * above / peak);
            if (top == bottom)
                --top;  // every request that is counted shows
            RECT bar{left, top, right > left ? right : left + 1, bottom};
            FillRect(dc, &bar, brushes[band]);
            below = above;
        }
    }
    for (HBRUSH brush : brushes)
        DeleteObject(brush);
    if (state.Hover < count) {
        RECT mark{SliceLeft(plot, state.Hover, count), plot.top, SliceLeft(plot, state.Hover + 1, count), plot.bottom};
        FrameRect(dc, &mark, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
    // Axes: the peak and 0 on the left, times along the bottom.
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    MoveToEx(dc, plot.left - 1, plot.top, nullptr);
    LineTo(dc, plot.left - 1, plot.bottom);
    LineTo(dc, plot.right, plot.bottom);
    wchar_t label[64];
    FormatCount(peak, label, 64);
    RECT labelRect{client.left, plot.top - 2, plot.left - 4, plot.top + 14};
    DrawTextW(dc, label, -1, &labelRect, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
    labelRect = {client.left, plot.bottom - 14, plot.left - 4, plot.bottom};
    DrawTextW(dc, L"0", -1, &labelRect, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
    if (count) {
        int step = Scaled(chart, 110);
        for (int x = plot.left; x < plot.right - step / 2; x += step) {
            size_t slice = SliceUnder(chart, state, x);
            if (slice == SIZE_MAX)
                break;
            state.Source.TimeText(slices.Origin() + slice * slices.SliceLength(), label, 64);
            int at = SliceLeft(plot, slice, count);
            MoveToEx(dc, at, plot.bottom, nullptr);
            LineTo(dc, at, plot.bottom + 4);
            RECT timeRect{at + 2, plot.bottom + 3, at + step, client.bottom};
            DrawTextW(dc, label, -1, &timeRect, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
        }
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

struct TTimeRange {
    uint64_t From;
    uint64_t To;  // not included
};

bool InTimeRange(const TLogEntry& entry, void* context)
{
    auto* range = static_cast<const TTimeRange*>(context);
    uint64_t time = EntryTimeValue(entry);
    return time >= range->From && time < range->To;
}

void CatchUp(HWND window, TActivityWindow& state)
{
    TLogRows* rows = state.Source.Rows(state.Source.MainWindow);
    if (!rows)
        return;
    size_t fitting = FittingSlices(ChartOf(window));
    bool stale = state.Slices.Stale(*rows);
    if (fitting != state.MaxSlices || RunningFastIoAsIrp() != state.FastIoAsIrp) {
        state.MaxSlices = fitting;
        state.FastIoAsIrp = RunningFastIoAsIrp();
        state.Slices.Configure(state.FastIoAsIrp, fitting);
        stale = true;
    }
    if (stale) {
        state.Hover = SIZE_MAX;
        state.Dragging = false;
    }
    state.Slices.CatchUp(*rows);
    if (stale || state.Slices.Total() != state.ShownTotal) {
        state.ShownTotal = state.Slices.Total();
        InvalidateRect(ChartOf(window), nullptr, FALSE);
        SetStatus(window, state);
    }
}

// A click selects the slice's first row; a drag shows only its time in the log.
void EndDrag(HWND chart, TActivityWindow& state)
{
    HWND window = GetParent(chart);
    state.Dragging = false;
    ReleaseCapture();
    TLogRows* rows = state.Source.Rows(state.Source.MainWindow);
    if (!rows || state.Slices.Stale(*rows) || state.DragFrom >= state.Slices.SliceCount() ||
        state.DragTo >= state.Slices.SliceCount()) {
        InvalidateRect(chart, nullptr, FALSE);
        return;
    }
    if (state.DragFrom == state.DragTo) {
        if (const TLogEntry* first = state.Slices.Slice(state.DragFrom).First)
            state.Source.SelectEntry(state.Source.MainWindow, first);
        InvalidateRect(chart, nullptr, FALSE);
        return;
    }
    size_t from = state.DragFrom < state.DragTo ? state.DragFrom : state.DragTo;
    size_t to = state.DragFrom < state.DragTo ? state.DragTo : state.DragFrom;
    TTimeRange range{state.Slices.Origin() + from * state.Slices.SliceLength(),
                     state.Slices.Origin() + (to + 1) * state.Slices.SliceLength()};
    if (!state.Source.ShowOnly(state.Source.MainWindow, InTimeRange, &range))
        ShowMessageBox(window, BoxError, IDS_FILTER_LOG_NO_MEMORY);
    CatchUp(window, state);
}

LRESULT CALLBACK ChartProc(HWND chart, UINT message, WPARAM wParam, LPARAM lParam)
{
    TActivityWindow* state = StateOfChart(chart);
    int x = static_cast<short>(LOWORD(lParam));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(chart, &paint);
        if (state)
            Paint(chart, *state, dc);
        EndPaint(chart, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_MOUSEMOVE:
        if (state) {
            size_t slice = SliceUnder(chart, *state, x);
            if (state->Dragging && slice != SIZE_MAX)
                state->DragTo = slice;
            if (slice != state->Hover || state->Dragging) {
                state->Hover = slice;
                InvalidateRect(chart, nullptr, FALSE);
                SetStatus(GetParent(chart), *state);
            }
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, chart, 0};
            TrackMouseEvent(&track);
        }
        return 0;
    case WM_MOUSELEAVE:
        if (state && !state->Dragging) {
            state->Hover = SIZE_MAX;
            InvalidateRect(chart, nullptr, FALSE);
            SetStatus(GetParent(chart), *state);
        }
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(chart);
        if (state) {
            size_t slice = SliceUnder(chart, *state, x);
            if (slice != SIZE_MAX) {
                state->Dragging = true;
                state->DragFrom = state->DragTo = slice;
                SetCapture(chart);
                InvalidateRect(chart, nullptr, FALSE);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (state && state->Dragging)
            EndDrag(chart, *state);
        return 0;
    case WM_CAPTURECHANGED:
        if (state && state->Dragging && reinterpret_cast<HWND>(lParam) != chart) {
            state->Dragging = false;
            InvalidateRect(chart, nullptr, FALSE);
        }
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_KEYDOWN:
        // Left and right walk the slices as the mouse does; Enter selects the first row.
        if (state && state->Slices.SliceCount()) {
            size_t count = state->Slices.SliceCount();
            size_t at = state->Hover < count ? state->Hover : 0;
            if (wParam == VK_LEFT && at > 0)
                --at;
            else if (wParam == VK_RIGHT && at + 1 < count)
                ++at;
            state->Hover = at;
            InvalidateRect(chart, nullptr, FALSE);
            SetStatus(GetParent(chart), *state);
        }
        return 0;
    }
    return DefWindowProcW(chart, message, wParam, lParam);
}

bool RegisterChartClass()
{
    WNDCLASSEXW known{};
    known.cbSize = sizeof(known);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (GetClassInfoExW(instance, ChartClass, &known))
        return true;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = ChartProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = ChartClass;
    return RegisterClassExW(&windowClass) != 0;
}

// The slices as text: a title line, then one line per slice.
void BuildText(TActivityWindow& state, TTextBuffer& out, bool csv)
{
    const wchar_t* separator = csv ? L"," : L"\t";
    wchar_t cell[128];
    CopyResourceText(IDS_SUMMARY_SLICE_START, cell, 127);
    out.Append(cell);
    for (uint32_t title : BandTitles) {
        CopyResourceText(title, cell, 127);
        out.Append(separator);
        out.Append(cell);
    }
    out.Append(L"\r\n", 2);
    const TActivitySlices& slices = state.Slices;
    for (size_t index = 0; index < slices.SliceCount(); ++index) {
        state.Source.TimeText(slices.Origin() + index * slices.SliceLength(), cell, 128);
        if (csv)
            state.Source.AppendCsvField(out, cell, wcslen(cell));
        else
            out.Append(cell);
        for (uint32_t count : slices.Slice(index).Counts) {
            FormatCount(count, cell, 128);
            out.Append(separator);
            out.Append(cell);
        }
        out.Append(L"\r\n", 2);
    }
}

void CopySlices(HWND window, TActivityWindow& state)
{
    TTextBuffer text;
    BuildText(state, text, false);
    if (text.OutOfMemory())
        ShowMessageBox(window, BoxError, IDS_CLIPBOARD_FAILED, L"");
    else
        CopyTextOrSayWhy(window, text.Get(), text.Size(), false);
}

void SaveSlices(HWND window, TActivityWindow& state)
{
    wchar_t name[MAX_PATH] = L"";
    if (!AskSummaryCsvName(window, name))
        return;
    TTextBuffer text;
    BuildText(state, text, true);
    DWORD result = text.OutOfMemory() ? ERROR_NOT_ENOUGH_MEMORY
                                      : state.Source.WriteCsvFile(name, text.Get(), text.Size());
    if (result != 0)
        ShowMessageBox(window, BoxError, IDS_CANNOT_CREATE_FILE, name);
}

void OnInitDialog(HWND window, TActivityWindow& state)
{
    SetDialogIcon(window, IDI_VANTREL);
    state.Anchors.AddAnchor(window, IDC_ACTIVITY_CHART, AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    state.Anchors.AddAnchor(window, IDC_ACTIVITY_STATUS, AnchorLeft | AnchorRight | AnchorBottom);
    state.Anchors.AddAnchor(window, IDC_ACTIVITY_COPY, AnchorRight | AnchorBottom);
    state.Anchors.AddAnchor(window, IDC_ACTIVITY_SAVE, AnchorRight | AnchorBottom);
    state.Anchors.AddAnchor(window, IDCANCEL, AnchorRight | AnchorBottom);
    const TWindowSettings& saved = Settings.ActivityWindow;
    if (saved.Left && saved.Top && saved.Right > saved.Left && saved.Bottom > saved.Top)
        SetWindowPos(window, nullptr, saved.Left, saved.Top, saved.Right - saved.Left, saved.Bottom - saved.Top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    state.Hover = SIZE_MAX;
    SetTimer(window, ActivityTimerId, TimerPeriod, nullptr);
}

void OnDestroy(HWND window, TActivityWindow* state)
{
    KillTimer(window, ActivityTimerId);
    // The main window keeps the place at its close, while the window is still shown.
    state->~TActivityWindow();
    HeapRelease(state);
    SetWindowLongPtrW(window, DWLP_USER, 0);
}

INT_PTR CALLBACK ActivityWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TActivityWindow* state = StateOf(window);
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<TActivityWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        OnInitDialog(window, *state);
        return TRUE;
    case WM_TIMER:
        if (state && wParam == ActivityTimerId && IsWindowVisible(window))
            CatchUp(window, *state);
        return TRUE;
    case WM_SHOWWINDOW:
        if (state && wParam)
            PostMessageW(window, WM_TIMER, ActivityTimerId, 0);
        return FALSE;
    case WM_COMMAND:
        if (!state)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDC_ACTIVITY_COPY:
            CopySlices(window, *state);
            return TRUE;
        case IDC_ACTIVITY_SAVE:
            SaveSlices(window, *state);
            return TRUE;
        case IDOK:  // Enter: the hovered slice's first row
            if (state->Hover < state->Slices.SliceCount()) {
                state->DragFrom = state->DragTo = state->Hover;
                state->Dragging = true;
                EndDrag(ChartOf(window), *state);
            }
            return TRUE;
        case IDCANCEL:
            PostMessageW(state->Source.MainWindow, WM_COMMAND, IDM_ACTIVITY, 0);
            return TRUE;
        }
        return FALSE;
    case WM_SIZE:
        if (state) {
            state->Anchors.Resize();
            CatchUp(window, *state);  // the slices fit the new width
        }
        return FALSE;
    case WM_GETMINMAXINFO:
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

HWND CreateActivityWindow(const TSummarySource& source)
{
    if (!RegisterChartClass())
        return nullptr;
    void* block = HeapAllocZero(sizeof(TActivityWindow));
    if (!block)
        return nullptr;
    auto* state = new (block) TActivityWindow{};
    state->Source = source;
    state->Hover = SIZE_MAX;
    HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ACTIVITY), source.MainWindow,
                                     ActivityWindowProc, reinterpret_cast<LPARAM>(state));
    if (!window) {
        state->~TActivityWindow();
        HeapRelease(state);
    }
    return window;
}

void RefreshActivityWindow(HWND window)
{
    if (TActivityWindow* state = StateOf(window))
        CatchUp(window, *state);
}

void SaveActivityWindowPlace(HWND window)
{
    RECT rect;
    if (!StateOf(window) || !GetWindowRect(window, &rect))
        return;
    TWindowSettings& saved = Settings.ActivityWindow;
    saved.Left = rect.left;
    saved.Top = rect.top;
    saved.Right = rect.right;
    saved.Bottom = rect.bottom;
    saved.Visible = IsWindowVisible(window) ? 1 : 0;
}

const TActivitySlices* SlicesOfWindow(HWND window)
{
    TActivityWindow* state = StateOf(window);
    return state ? &state->Slices : nullptr;
}

size_t ActivitySliceAt(HWND window, POINT chartPoint)
{
    TActivityWindow* state = StateOf(window);
    return state ? SliceUnder(ChartOf(window), *state, chartPoint.x) : SIZE_MAX;
}

POINT ActivitySlicePoint(HWND window, size_t slice)
{
    TActivityWindow* state = StateOf(window);
    HWND chart = ChartOf(window);
    RECT plot = PlotRect(chart);
    size_t count = state ? state->Slices.SliceCount() : 0;
    if (!count)
        return {plot.left, plot.bottom - 1};
    int left = SliceLeft(plot, slice, count);
    int right = SliceLeft(plot, slice + 1, count);
    return {(left + right) / 2, plot.bottom - 1};
}
