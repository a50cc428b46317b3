#include "ui/main_window.h"

#include "app/settings.h"
#include "app/startup_state.h"
#include "res/resource.h"
#include "ui/main_window_handle.h"
#include "ui/text_helpers.h"

namespace {

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        MainWindowHandle = window;
        SetWindowTextRc(window, IDS_PROGRAM_TITLE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_WINDOW));
        EndPaint(window, &paint);
        return 0;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        MainWindowHandle = nullptr;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

DWORD RegisterMainWindowClass(HINSTANCE instance)
{
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (GetClassInfoExW(instance, MainWindowClassName, &existing))
        return 0;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_VANTREL));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = MainWindowClassName;
    return RegisterClassExW(&windowClass) ? 0 : GetLastError();
}

HWND CreateMainWindow(HINSTANCE instance)
{
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = CW_USEDEFAULT;
    if (Settings.MainWindowRight > Settings.MainWindowLeft && Settings.MainWindowBottom > Settings.MainWindowTop) {
        x = Settings.MainWindowLeft;
        y = Settings.MainWindowTop;
        width = Settings.MainWindowRight - Settings.MainWindowLeft;
        height = Settings.MainWindowBottom - Settings.MainWindowTop;
    }
    HWND window = CreateWindowExW(0, MainWindowClassName, L"", WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr,
                                  nullptr, instance, nullptr);
    if (!window)
        return nullptr;
    ShowWindow(window, Settings.MainWindowShowMode ? Settings.MainWindowShowMode : SW_SHOW);
    UpdateWindow(window);
    return window;
}

void RunMessageLoop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
