// The program's own window messages; their numbers are fixed for the whole program.
// Lower layers post them to the window that installed itself as their receiver.
#pragma once
#include <windows.h>

constexpr UINT WMU_INSTALL_START = 0x1400;
constexpr UINT WMU_INSTALL_DONE = 0x1401;
constexpr UINT WMU_GET_CELL_TIP = 0x1402;
constexpr UINT WMU_PROCESSES_CHANGED = 0x1403;
constexpr UINT WMU_SET_PROCESS_LOGGING = 0x1404;
constexpr UINT WMU_ALLOWANCE_EXCEEDED = 0x1405;
constexpr UINT WMU_DRIVER_OUT_OF_MEMORY = 0x1406;
constexpr UINT WMU_LIST_SETUP = 0x1407;
constexpr UINT WMU_REFRESH_VOLUMES = 0x1408;
constexpr UINT WMU_SHOW_FILTER_NOTICE = 0x1409;

constexpr bool IsProgramMessage(UINT message)
{
    return message >= WMU_INSTALL_START && message <= WMU_SHOW_FILTER_NOTICE;
}

// Sends one of the program's own messages. A message sent from another thread carries
// nothing that says which process sent it: the receiver accepts one only while a thread
// of this process is inside this call.
LRESULT SendProgramMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// True when the program's own message being handled was sent by another thread, and no
// thread of this process is sending one: then it may come from anybody and is not acted
// upon. (The program's threads post their messages or send them on the receiver's own
// thread; a posted message carries nothing that is dereferenced.)
bool IsForeignProgramMessage(UINT message);
