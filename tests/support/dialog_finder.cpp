/*
 * Looks through the top-level windows again and again until one fits the wanted thread or process,
 * then reads its text or presses its buttons by window messages. Both dialog searches share one
 * polling loop, whose enumeration callback leaves the match in a record on the waiting function's
 * stack. Answering a box builds on these steps: find it, read its text while it still exists,
 * press the button, wait for the window to go.
 */
#include "support/dialog_finder.h"
#include "support/wait.h"

namespace {

struct TSearch {
    const wchar_t* Caption;
    DWORD ProcessId;
    HWND Found;
};

// TRUE moves on to the next window and FALSE ends the enumeration, so the first match is the one
// kept.
BOOL CALLBACK MatchDialog(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<TSearch*>(parameter);
    if (search->ProcessId) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner != search->ProcessId)
            return TRUE;
    }
    // 16 characters hold "#32770" and its terminator; a longer class name is cut to 15 and still
    // differs.
    wchar_t className[16];
    if (!IsWindowVisible(window) || !GetClassNameW(window, className, 16) || lstrcmpW(className, L"#32770") != 0)
        return TRUE;
    if (search->Caption && WindowText(window) != search->Caption)
        return TRUE;
    search->Found = window;
    return FALSE;
}

HWND WaitFor(DWORD threadId, DWORD processId, const wchar_t* caption, DWORD timeoutMs)
{
    TSearch search{caption, processId, nullptr};
    WaitUntil(
        [&] {
            if (threadId)
                EnumThreadWindows(threadId, MatchDialog, reinterpret_cast<LPARAM>(&search));
            else
                EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
            return search.Found != nullptr;
        },
        timeoutMs);
    return search.Found;
}

}  // namespace

HWND WaitForThreadDialog(DWORD threadId, const wchar_t* caption, DWORD timeoutMs)
{
    return WaitFor(threadId, 0, caption, timeoutMs);
}

HWND WaitForProcessDialog(DWORD processId, const wchar_t* caption, DWORD timeoutMs)
{
    return WaitFor(0, processId, caption, timeoutMs);
}

HWND WaitForMainWindow(DWORD processId, DWORD timeoutMs)
{
    struct TSearch {
        DWORD ProcessId;
        HWND Found;
    } search{processId, nullptr};
    WaitUntil(
        [&] {
            // No visibility test here, unlike for dialogs: a hidden main window is found too.
            EnumWindows(
                [](HWND window, LPARAM parameter) -> BOOL {
                    auto* s = reinterpret_cast<TSearch*>(parameter);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(window, &owner);
                    wchar_t className[64];
                    if (owner == s->ProcessId && GetClassNameW(window, className, 64) &&
                        lstrcmpW(className, L"VantrelGUIWindow") == 0) {
                        s->Found = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            return search.Found != nullptr;
        },
        timeoutMs);
    return search.Found;
}

std::wstring WindowText(HWND window)
{
    // At most 2047 characters and the terminator fit; longer text is cut.
    wchar_t text[2048] = L"";
    // WM_GETTEXT works across processes, where GetWindowTextW does not read controls.
    SendMessageW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text));
    return text;
}

std::wstring MessageBoxText(HWND box)
{
    HWND text = GetDlgItem(box, 0xFFFF);
    return text ? WindowText(text) : std::wstring();
}

void ClickButton(HWND dialog, int buttonId)
{
    HWND button = GetDlgItem(dialog, buttonId);
    if (button)
        PostMessageW(button, BM_CLICK, 0, 0);
}

bool IsControlEnabled(HWND dialog, int controlId)
{
    HWND control = GetDlgItem(dialog, controlId);
    return control && IsWindowEnabled(control);
}

std::wstring AnswerThreadBox(DWORD threadId, int button, DWORD timeoutMs)
{
    HWND box = WaitForThreadDialog(threadId, nullptr, timeoutMs);
    if (!box)
        return L"";
    std::wstring text = MessageBoxText(box);
    // Without a child of that ID, the box gets the WM_COMMAND that a click would cause: the ID in
    // the low word, BN_CLICKED (0) in the high one.
    if (GetDlgItem(box, button))
        ClickButton(box, button);
    else
        PostMessageW(box, WM_COMMAND, button, 0);
    // Until the window is gone, a next search could find this same box again.
    WaitUntil([&] { return !IsWindow(box); });
    return text;
}
