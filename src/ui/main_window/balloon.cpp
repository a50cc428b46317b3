#include "ui/main_window/balloon.h"

#include <commctrl.h>
#include <cwchar>

#include "base/heap.h"
#include "base/resource_string.h"
#include "config/startup_state.h"
#include "log/filter_settings.h"
#include "res/resource.h"

namespace {

constexpr UINT_PTR NumberLimit = 0x10000;
constexpr size_t NoticeCapacity = 512;

TTTOOLINFOW ToolOf(TMainWindowData* data)
{
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = data->MainWindow;
    tool.uId = reinterpret_cast<UINT_PTR>(data->MainWindow);
    tool.hinst = GetModuleHandleW(nullptr);
    return tool;
}

// Appends string `id` (with the room that is left) and CR LF at `length`; returns the
// new length.
size_t AppendLine(wchar_t* buffer, size_t length, size_t capacity, uint32_t id)
{
    TResourceText text = LoadResourceText(id);
    size_t room = capacity - length - 1;
    size_t count = text.Length < room ? text.Length : room;
    wmemcpy(buffer + length, text.Text, count);
    length += count;
    for (const wchar_t* end = L"\r\n"; *end && length + 1 < capacity; ++end)
        buffer[length++] = *end;
    buffer[length] = L'\0';
    return length;
}

void CALLBACK HideBalloon(HWND window, UINT, UINT_PTR id, DWORD)
{
    KillTimer(window, id);
    TMainWindowData* data = GetMainWindowData(window);
    if (!data)
        return;
    data->BalloonTimer = 0;
    if (data->Balloon && IsWindowVisible(data->Balloon)) {
        TTTOOLINFOW tool = ToolOf(data);
        SendMessageW(data->Balloon, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
    }
}

}  // namespace

void CreateBalloon(TMainWindowData* data)
{
    data->Balloon = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr,
                                    WS_POPUP | TTS_CLOSE | TTS_BALLOON | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, data->MainWindow, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    if (!data->Balloon)
        return;
    TTTOOLINFOW tool = ToolOf(data);
    tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
    tool.lpszText = const_cast<wchar_t*>(L"");
    GetClientRect(data->MainWindow, &tool.rect);
    SendMessageW(data->Balloon, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void PlaceBalloon(TMainWindowData* data)
{
    if (!data->Balloon)
        return;
    RECT client;
    GetClientRect(data->MainWindow, &client);
    POINT corner = {client.left, client.bottom};
    ClientToScreen(data->MainWindow, &corner);
    SendMessageW(data->Balloon, TTM_TRACKPOSITION, 0, MAKELPARAM(corner.x, corner.y));
}

void ShowBalloon(HWND window, UINT_PTR title, UINT_PTR text)
{
    TMainWindowData* data = GetMainWindowData(window);
    if (!data || !data->Balloon)
        return;
    wchar_t titleText[256];
    const wchar_t* shownTitle = reinterpret_cast<const wchar_t*>(title);
    if (title <= NumberLimit) {
        CopyResourceText(static_cast<uint32_t>(title), titleText, 256);
        shownTitle = titleText;
    }
    SendMessageW(data->Balloon, TTM_SETTITLEW, TTI_INFO, reinterpret_cast<LPARAM>(shownTitle));
    TTTOOLINFOW tool = ToolOf(data);
    // A number goes as a resource number: the tooltip loads the text itself.
    tool.lpszText = reinterpret_cast<wchar_t*>(text);
    SendMessageW(data->Balloon, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    PlaceBalloon(data);
    SendMessageW(data->Balloon, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    if (data->BalloonTimer)
        KillTimer(window, BalloonTimerId);
    data->BalloonTimer = SetTimer(window, BalloonTimerId, 5000, HideBalloon);
}

void ShowFilterNotice(TMainWindowData* data)
{
    SetFocus(data->MainWindow);
    TActiveFilterList filters;
    if (!ListActiveFilters(filters, OsVersion))
        return;
    auto* text = static_cast<wchar_t*>(HeapAllocZero(NoticeCapacity * sizeof(wchar_t)));
    if (!text)
        return;
    size_t length = AppendLine(text, 0, NoticeCapacity, IDS_FILTERS_ACTIVE_TEXT);
    for (uint32_t i = 0; i < filters.Count; ++i)
        length = AppendLine(text, length, NoticeCapacity, filters.Strings[i]);
    // The balloon keeps its own copy of the text.
    ShowBalloon(data->MainWindow, IDS_FILTERS_ACTIVE, BalloonText(text));
    HeapRelease(text);
}
