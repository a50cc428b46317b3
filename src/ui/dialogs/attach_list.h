// The attach-by-name list ("AttachByNameMRU" of the settings file) and the combo box
// that shows it.
#pragma once
#include <windows.h>

// Adds the saved names to `combo`; false when there were none.
bool LoadAttachList(HWND combo);
// Saves the combo's edited text first, then its other items once each.
DWORD SaveAttachList(HWND combo);
