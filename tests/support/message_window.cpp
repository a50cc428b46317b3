#include "support/message_window.h"

#include "ui/main_window/main_window_handle.h"

TMessageWindow::TMessageWindow()
{
    Window = CreateWindowExW(0, L"STATIC", L"test main window", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    MainWindowHandle = Window;
}

TMessageWindow::~TMessageWindow()
{
    // Cleared first, so that nobody finds the handle of a destroyed window.
    MainWindowHandle = nullptr;
    if (Window)
        DestroyWindow(Window);
}

int TMessageWindow::Drain(UINT message)
{
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, Window, message, message, PM_REMOVE))
        ++count;
    return count;
}
