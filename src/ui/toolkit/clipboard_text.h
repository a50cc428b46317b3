// Text put on the clipboard, as every window's Copy does it.
#pragma once
#include <windows.h>
#include <cstddef>

// Replaces the clipboard's contents with `units` UTF-16 units of `text` (a terminator
// is added) as Unicode text and, when `withAnsi`, also as text in the system's code page
// for programs that read only that (left out when there is no memory for it). 0 on success, else the Win32 error (the clipboard
// is then left as the failure left it).
DWORD PutTextOnClipboard(HWND owner, const wchar_t* text, size_t units, bool withAnsi);

// PutTextOnClipboard, and a message box that says why when it fails.
void CopyTextOrSayWhy(HWND owner, const wchar_t* text, size_t units, bool withAnsi);
