#include "ui/toolkit/window_fader.h"

#include "base/resource_string.h"
#include "capture/optional_functions.h"

namespace {

constexpr uint32_t StringFadeWindow = 79;

}  // namespace

TWindowFader::TWindowFader()
    : Window(nullptr), IsFaded(false), Timer(0), IsEnabled(true), MenuAdded(false), Period(1000)
{
}

void TWindowFader::Attach(HWND window)
{
    Window = window;
    SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetAlpha(255);
}

void TWindowFader::SetAlpha(BYTE alpha)
{
    if (Optional.SetLayeredWindowAttributes)
        Optional.SetLayeredWindowAttributes(Window, 0, alpha, LWA_ALPHA);
}

void TWindowFader::Fade()
{
    SetAlpha(FadedAlpha);
    IsFaded = true;
}

void TWindowFader::ShowOpaque()
{
    SetAlpha(255);
    IsFaded = false;
}

bool TWindowFader::CursorIsOver() const
{
    POINT cursor;
    if (!GetCursorPos(&cursor))
        return false;
    for (HWND window = WindowFromPoint(cursor); window; window = GetParent(window))
        if (window == Window)
            return true;
    return false;
}

void TWindowFader::SetEnabled(bool enabled)
{
    ShowOpaque();
    IsEnabled = enabled;
    if (HMENU menu = GetSystemMenu(Window, FALSE))
        CheckMenuItem(menu, FaderMenuItem, MF_BYCOMMAND | (enabled ? MF_CHECKED : MF_UNCHECKED));
}

void TWindowFader::StopTimer()
{
    if (Timer) {
        KillTimer(Window, Timer);
        Timer = 0;
    }
}

void TWindowFader::OnMessage(HWND window, UINT message, WPARAM wParam)
{
    if (window != Window || !Window)
        return;
    switch (message) {
    case WM_SHOWWINDOW:
        if (wParam && !MenuAdded) {
            MenuAdded = true;
            HMENU menu = GetSystemMenu(window, FALSE);
            if (menu && GetMenuState(menu, FaderMenuItem, MF_BYCOMMAND) == static_cast<UINT>(-1)) {
                wchar_t label[64];
                CopyResourceText(StringFadeWindow, label, 64);
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                AppendMenuW(menu, MF_STRING | (IsEnabled ? MF_CHECKED : MF_UNCHECKED), FaderMenuItem, label);
            }
            Timer = SetTimer(window, FaderTimerId, Period, nullptr);
        }
        break;
    case WM_NCMOUSEMOVE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_MOUSEMOVE:
    case WM_MOUSEWHEEL:
        if (IsFaded)
            ShowOpaque();
        break;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == FaderMenuItem) {
            HMENU menu = GetSystemMenu(window, FALSE);
            bool checked = menu && (GetMenuState(menu, FaderMenuItem, MF_BYCOMMAND) & MF_CHECKED);
            if (checked) {
                ShowOpaque();
                IsEnabled = false;
            } else {
                IsEnabled = true;
            }
            if (menu)
                CheckMenuItem(menu, FaderMenuItem, MF_BYCOMMAND | (checked ? MF_UNCHECKED : MF_CHECKED));
        }
        break;
    case WM_TIMER:
        if (wParam == FaderTimerId && IsEnabled) {
            bool over = CursorIsOver();
            if (IsFaded && over)
                ShowOpaque();
            else if (!IsFaded && !over)
                Fade();
        }
        break;
    case WM_ENTERSIZEMOVE:
        SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) & ~WS_EX_LAYERED);
        break;
    case WM_EXITSIZEMOVE:
        SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
        // A window that was layered again starts invisible until its attributes are set.
        SetAlpha(IsFaded ? FadedAlpha : 255);
        break;
    }
}
