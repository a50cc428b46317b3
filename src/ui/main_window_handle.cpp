/*
 * Starts out null, so a post made before any window exists does nothing.
 */
#include "ui/main_window_handle.h"

HWND volatile MainWindowHandle = nullptr;
