#include "ui/toolkit/tool_tips.h"

#include <commctrl.h>
#include <cwchar>

#include "base/resource_string.h"
#include "ui/toolkit/dialog_helpers.h"

void TToolTips::Create(HWND dialog)
{
    Owner = dialog;
    Window = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (!Window)
        return;
    SetWindowPos(Window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageW(Window, TTM_SETMAXTIPWIDTH, 0, GetSystemMetrics(SM_CXSCREEN));
    SendMessageW(Window, TTM_SETDELAYTIME, TTDT_AUTOPOP, 60000);
}

void TToolTips::AddTool(HWND control, UINT_PTR text)
{
    if (!Window || !control)
        return;
    wchar_t buffer[256];
    if (text > 0x10000) {
        wcsncpy(buffer, reinterpret_cast<const wchar_t*>(text), 255);
    } else {
        CopyResourceText(static_cast<uint32_t>(text), buffer, 256);
    }
    buffer[255] = L'\0';

    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.lpszText = buffer;
    wchar_t className[16];
    bool isStatic = GetClassNameW(control, className, 16) && lstrcmpiW(className, L"Static") == 0;
    if (!isStatic) {
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = Owner;
        tool.uId = reinterpret_cast<UINT_PTR>(control);
    } else {
        // Static controls get no mouse messages: the tool is their rectangle of the dialog.
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = Owner;
        tool.uId = NextToolId++;
        GetWindowRect(control, &tool.rect);
        ScreenToClientRect(Owner, tool.rect);
    }
    SendMessageW(Window, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TToolTips::Destroy()
{
    if (Window)
        DestroyWindow(Window);
    Window = nullptr;
}
