// The main window's commands that open the tool dialogs and start the file-testing tool.
#pragma once
#include <windows.h>

struct TMainWindowData;

// Runs `command` when it is one of them; false for any other command.
bool RunToolCommand(TMainWindowData* data, UINT command);
