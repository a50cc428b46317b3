// Dialog 136, "FileTrace driver options": FileTrace's boot-time trace session, kept in
// the system's AutoLogger key, with the drives it logs.
#pragma once
#include <windows.h>
#include <cstdint>

// Where the dialog learns which drives exist: the system's calls in the program,
// a test's own drives in the tests.
struct TDriveProbe {
    DWORD (*LogicalDrives)();
    UINT (*DriveType)(const wchar_t* root);
};

// Runs the dialog; IDOK when it ended with OK (whether or not every value could be
// stored: an error box says so), IDCANCEL otherwise.
INT_PTR ShowBootLogging(HWND owner);
INT_PTR ShowBootLogging(HWND owner, const TDriveProbe& drives);

// A GUID as the AutoLogger key's values and subkeys name it: upper-case hexadecimal
// in braces. `text` holds at least 39 units.
void FormatGuidText(const GUID& guid, wchar_t* text, size_t capacity);
