// The file name a summary's "Save as CSV" asks for.
#pragma once
#include <windows.h>

// Shows the save dialog for a CSV file (asking before an existing file is replaced).
// False when the user cancels; `name` then holds nothing to use.
bool AskSummaryCsvName(HWND owner, wchar_t (&name)[MAX_PATH]);
