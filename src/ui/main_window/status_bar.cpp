#include "ui/main_window/status_bar.h"

#include <commctrl.h>
#include <cwchar>

#include "base/resource_string.h"
#include "base/text_format.h"
#include "capture/capture_interface.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "res/resource.h"
#include "ui/log_list/auto_scroll.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/toolkit/screen_scale.h"
#include "ui/toolkit/text_helpers.h"

namespace {

constexpr size_t PartUnits = 160;
constexpr size_t TipUnits = 1024;
constexpr UINT_PTR FilterToolId = 1;

// Widths of the parts at 96 DPI; the file's name takes the rest.
constexpr int PartWidths[StatusPartCount - 1] = {80, 150, 90, 150, 100, 120};

// What the bar shows now: a part is written only when its text changes.
struct TShown {
    HWND Bar;
    wchar_t Parts[StatusPartCount][PartUnits];
    wchar_t Tip[TipUnits];
} Shown;

void SetPart(HWND bar, int part, const wchar_t* text)
{
    if (Shown.Bar == bar && wcscmp(Shown.Parts[part], text) == 0)
        return;
    FormatText(Shown.Parts[part], PartUnits, L"%s", text);
    SendMessageW(bar, SB_SETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text));
}

TTTOOLINFOW FilterTool(const TMainWindowData* data)
{
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = data->StatusBar;
    tool.uId = FilterToolId;
    return tool;
}

void SetFilterTip(const TMainWindowData* data, const wchar_t* text)
{
    if (!data->StatusTip || wcscmp(Shown.Tip, text) == 0)
        return;
    FormatText(Shown.Tip, TipUnits, L"%s", text);
    TTTOOLINFOW tool = FilterTool(data);
    tool.lpszText = Shown.Tip;
    SendMessageW(data->StatusTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The filters part and its tooltip: the filters that hide requests, one a line.
void ShowFilters(const TMainWindowData* data, wchar_t* text)
{
    TActiveFilterList filters{};
    bool active = ListActiveFilters(filters, OsVersion) && filters.Count > 0;
    if (!active) {
        LoadAndFormat(text, PartUnits, IDS_STATUS_NO_FILTERS);
        SetPart(data->StatusBar, StatusFilters, text);
        SetFilterTip(data, L"");
        return;
    }
    LoadAndFormat(text, PartUnits, IDS_STATUS_FILTERS, static_cast<unsigned>(filters.Count));
    SetPart(data->StatusBar, StatusFilters, text);
    wchar_t tip[TipUnits];
    size_t length = 0;
    tip[0] = L'\0';
    for (uint32_t i = 0; i < filters.Count && length + 2 < TipUnits; ++i) {
        if (length)
            length += static_cast<size_t>(FormatText(tip + length, TipUnits - length, L"\r\n"));
        int added = LoadAndFormat(tip + length, TipUnits - length, filters.Strings[i]);
        if (added > 0)
            length += static_cast<size_t>(added);
    }
    SetFilterTip(data, tip);
}

}  // namespace

void CreateStatusBar(TMainWindowData* data)
{
    Shown = TShown{};
    data->StatusBar = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | SBARS_SIZEGRIP | (Settings.StatusBar ? WS_VISIBLE : 0),
                                      0, 0, 0, 0, data->MainWindow, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!data->StatusBar)
        return;
    Shown.Bar = data->StatusBar;
    data->StatusTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, L"", WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, data->MainWindow,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
    if (data->StatusTip) {
        TTTOOLINFOW tool = FilterTool(data);
        tool.uFlags = TTF_SUBCLASS;
        tool.lpszText = Shown.Tip;
        SendMessageW(data->StatusTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        // Long filter lists break into lines.
        SendMessageW(data->StatusTip, TTM_SETMAXTIPWIDTH, 0, ScaleWidth(480, WindowDpi(data->MainWindow), 1, 1));
    }
    PlaceStatusBar(data);
    UpdateStatusBar(data);
}

void UpdateStatusBar(TMainWindowData* data)
{
    HWND bar = data->StatusBar;
    // The style, not IsWindowVisible: the main window may not be shown yet.
    if (!bar || !(GetWindowLongW(bar, GWL_STYLE) & WS_VISIBLE))
        return;
    wchar_t text[PartUnits];
    if (ReadingOnly)
        LoadAndFormat(text, PartUnits, IDS_STATUS_READING_ONLY);
    else
        LoadAndFormat(text, PartUnits, FilterSettings.CaptureEvents ? IDS_STATUS_CAPTURE_ON : IDS_STATUS_CAPTURE_OFF);
    SetPart(bar, StatusCapture, text);

    TLogRows* rows = LogRowsOf(data->ListView);
    size_t shown = rows ? rows->Count() : 0;
    size_t held = rows ? rows->TotalCount() : 0;
    if (rows && rows->IsFiltered())
        LoadAndFormat(text, PartUnits, IDS_STATUS_ROWS_SHOWN, static_cast<unsigned>(shown),
                      static_cast<unsigned>(held));
    else
        LoadAndFormat(text, PartUnits, IDS_STATUS_ROWS, static_cast<unsigned>(held));
    SetPart(bar, StatusRows, text);

    ShowFilters(data, text);

    uint64_t dropped = LogList.Dropped();
    if (dropped)
        LoadAndFormat(text, PartUnits, IDS_STATUS_DROPPED, static_cast<unsigned long long>(dropped));
    else
        LoadAndFormat(text, PartUnits,
                      data->AllowanceWarned || data->OutOfMemoryWarned ? IDS_STATUS_DRIVER_LOST
                                                                       : IDS_STATUS_NOTHING_LOST);
    SetPart(bar, StatusLost, text);

    TXSpyInterface* capture = CaptureInterface;
    if (capture && capture->ServiceName && !ReadingOnly)
        LoadAndFormat(text, PartUnits, IDS_STATUS_DRIVER, capture->ServiceName);
    else
        LoadAndFormat(text, PartUnits, IDS_STATUS_NO_DRIVER);
    SetPart(bar, StatusDriver, text);

    text[0] = L'\0';
    if (Settings.AutoScroll && data->AutoScrollPaused)
        LoadAndFormat(text, PartUnits, IDS_STATUS_AUTO_SCROLL_PAUSED);
    SetPart(bar, StatusAutoScroll, text);

    SetPart(bar, StatusFile, data->OpenedLogName);
}

int StatusBarHeight(const TMainWindowData* data)
{
    if (!data->StatusBar || !(GetWindowLongW(data->StatusBar, GWL_STYLE) & WS_VISIBLE))
        return 0;
    RECT rect;
    GetWindowRect(data->StatusBar, &rect);
    return rect.bottom - rect.top;
}

void PlaceStatusBar(TMainWindowData* data)
{
    if (!data->StatusBar)
        return;
    SendMessageW(data->StatusBar, WM_SIZE, 0, 0);
    int dpi = WindowDpi(data->MainWindow);
    int edges[StatusPartCount];
    int right = 0;
    for (int part = 0; part + 1 < StatusPartCount; ++part) {
        right += ScaleWidth(PartWidths[part], dpi, 1, 1);
        edges[part] = right;
    }
    edges[StatusPartCount - 1] = -1;
    SendMessageW(data->StatusBar, SB_SETPARTS, StatusPartCount, reinterpret_cast<LPARAM>(edges));
    if (data->StatusTip) {
        TTTOOLINFOW tool = FilterTool(data);
        SendMessageW(data->StatusBar, SB_GETRECT, StatusFilters, reinterpret_cast<LPARAM>(&tool.rect));
        SendMessageW(data->StatusTip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void ToggleStatusBar(TMainWindowData* data)
{
    Settings.StatusBar = Settings.StatusBar ? 0 : 1;
    CheckMenuItem(GetMenu(data->MainWindow), IDM_STATUS_BAR, MF_BYCOMMAND | (Settings.StatusBar ? MF_CHECKED : 0));
    if (!data->StatusBar)
        return;
    ShowWindow(data->StatusBar, Settings.StatusBar ? SW_SHOW : SW_HIDE);
    // The list takes the room back, or gives it up.
    RECT client;
    GetClientRect(data->MainWindow, &client);
    SendMessageW(data->MainWindow, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    UpdateStatusBar(data);
}
