// Owner-drawn buttons that look and act like links: underlined blue text, a pointing
// hand, and a click that opens the address with the shell.
#pragma once
#include <windows.h>
#include <cstddef>

// Given once at start-up: the link cursor and the cursor shown while a link opens.
void SetHyperlinkCursors(int linkCursorId, int busyCursorId);
// 0, 2 when there is no such control, or the error of making the font or the cursor.
DWORD MakeHyperlink(HWND dialog, int controlId, bool large);
DWORD MakeAllHyperlinks(HWND dialog);
// The dialog's WM_DRAWITEM handling for a link button.
BOOL DrawHyperlink(const DRAWITEMSTRUCT* item, bool centred);
// Opens the button's text: an e-mail address, an "http://" or a "www." address.
BOOL OpenHyperlink(HWND control);

// The shell target for a link text: "mailto:..." when it holds "@", the text itself
// when it begins with "http://", "http://" and the text when it begins with "www."
// (a later rule wins); empty when none applies.
void HyperlinkTarget(const wchar_t* text, wchar_t* target, size_t capacity);
// True for an owner-drawn "Button" that is not a group box.
bool QualifiesAsHyperlink(HWND control);
