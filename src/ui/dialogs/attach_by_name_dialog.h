// Dialog 117 "Attach to a device by name", with its list of recent names.
#pragma once
#include <windows.h>

// Capacity of the caller's name buffer, in UTF-16 units.
constexpr size_t AttachNameCapacity = 260;

// Lets the user enter a drive letter or a native device name. IDOK with the name in
// `name` (AttachNameCapacity units) and the list saved, or IDCANCEL.
INT_PTR ShowAttachByNameDialog(HWND owner, wchar_t* name);
