#include "ui/main_window/main_window_handle.h"

HWND volatile MainWindowHandle = nullptr;
