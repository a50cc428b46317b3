// Finding and answering the program's dialogs and message boxes from a test, as a
// user would: through the windows themselves, never by replacing the code that shows them.
#pragma once
#include <windows.h>

#include <string>

#include "support/wait.h"

// The first visible dialog window (class "#32770") of the thread, or of the process
// when `processId` is not 0, whose caption equals `caption` (any caption when null).
// Waits up to `timeoutMs`; null when none appeared.
HWND WaitForThreadDialog(DWORD threadId, const wchar_t* caption, DWORD timeoutMs);
HWND WaitForProcessDialog(DWORD processId, const wchar_t* caption, DWORD timeoutMs);

// The program's main window (class "VantrelGUIWindow") in the process, once it exists.
HWND WaitForMainWindow(DWORD processId, DWORD timeoutMs);

std::wstring WindowText(HWND window);
// A message box's text (its static control 0xFFFF).
std::wstring MessageBoxText(HWND box);
// Clicks a button of a dialog; the click is posted, so a handler that opens a
// modal window does not block the test.
void ClickButton(HWND dialog, int buttonId);
bool IsControlEnabled(HWND dialog, int controlId);
// Answers the first visible dialog of the thread (a message box) with `button` and waits
// until it has gone. Its text (static 0xFFFF), or empty when none appeared in `timeoutMs`.
std::wstring AnswerThreadBox(DWORD threadId, int button, DWORD timeoutMs = WaitLimitMs);
