// A message-only window that stands in for the main window, so that tests can
// count the notices that the code under test posts to it.
#pragma once
#include <windows.h>

class TMessageWindow {
public:
    TMessageWindow();   // creates the window and makes it MainWindowHandle
    ~TMessageWindow();  // clears MainWindowHandle and destroys the window
    TMessageWindow(const TMessageWindow&) = delete;
    TMessageWindow& operator=(const TMessageWindow&) = delete;

    HWND Handle() const { return Window; }
    // Removes every queued message of that number and returns how many there were.
    int Drain(UINT message);

private:
    HWND Window;
};
