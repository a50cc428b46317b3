#include "ui/main_window/service_stop.h"

#include "ui/main_window/main_window_data.h"
#include "ui/main_window/main_window_handle.h"

namespace {

LONG volatile StopRequested = 0;
DWORD volatile ArmedThreadId = 0;
HHOOK ModalFilterHook = nullptr;

bool IsDialogWindow(HWND window)
{
    wchar_t className[8];
    return GetClassNameW(window, className, 8) && lstrcmpW(className, L"#32770") == 0;
}

// The button that declines: Cancel, else No, else OK (a box with only OK).
int DecliningButton(HWND dialog)
{
    const int candidates[] = {IDCANCEL, IDNO, IDOK};
    for (int id : candidates)
        if (GetDlgItem(dialog, id))
            return id;
    return IDCANCEL;
}

// The main window's modeless tool windows are dialogs too, but no modal loop waits
// for them: they stay as they are and close with the main window.
bool IsToolWindow(HWND window)
{
    HWND main = MainWindowHandle;
    const TMainWindowData* data = main ? GetMainWindowData(main) : nullptr;
    return data && (window == data->FindTextWnd || window == data->StatisticsWnd || window == data->ProcessesWnd);
}

BOOL CALLBACK EndModalWindow(HWND window, LPARAM parameter)
{
    if (!IsDialogWindow(window) || IsToolWindow(window))
        return TRUE;
    if (SendMessageW(window, WMU_SERVICE_STOP, 0, 0) != 0)
        return TRUE;
    int button = DecliningButton(window);
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
    ++*reinterpret_cast<int*>(parameter);
    return TRUE;
}

// Dialogs and message boxes pass every message of their modal loop through this
// filter, thread messages included: the request reaches a box that opens after it.
LRESULT CALLBACK ModalFilter(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* message = reinterpret_cast<const MSG*>(lParam);
    if (code < 0 || !message || message->hwnd || message->message != WMU_SERVICE_STOP)
        return CallNextHookEx(nullptr, code, wParam, lParam);
    // A window under a modal dialog or box is disabled and ignores its close command:
    // the modal windows end first, through the buttons a user would press.
    int ended = 0;
    EnumThreadWindows(GetCurrentThreadId(), EndModalWindow, reinterpret_cast<LPARAM>(&ended));
    // Posted again after the buttons' clicks, so that the loop that runs once these
    // have ended (an outer dialog, a later box) is ended too.
    // A dialog that ignores its Cancel would have it come back at once for ever: the
    // round is bounded.
    static int rounds = 0;
    if (ended > 0 && ++rounds < 100)
        PostThreadMessageW(GetCurrentThreadId(), WMU_SERVICE_STOP, 0, 0);
    // Queued behind the clicks: the main window gets it once it is enabled again, and
    // closes as through its close button.
    if (HWND window = MainWindowHandle)
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
}

}  // namespace

void ArmServiceStop()
{
    // The thread needs its message queue before anybody posts to it.
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    ModalFilterHook = SetWindowsHookExW(WH_MSGFILTER, ModalFilter, nullptr, GetCurrentThreadId());
    InterlockedExchange(reinterpret_cast<LONG volatile*>(&ArmedThreadId), static_cast<LONG>(GetCurrentThreadId()));
}

void DisarmServiceStop()
{
    InterlockedExchange(reinterpret_cast<LONG volatile*>(&ArmedThreadId), 0);
    if (ModalFilterHook)
        UnhookWindowsHookEx(ModalFilterHook);
    ModalFilterHook = nullptr;
}

void RequestServiceStop()
{
    // The mark comes first: the start-up loop reads it after each step, and a main
    // window made after the handle was read below sees it once created.
    InterlockedExchange(&StopRequested, 1);
    if (HWND window = MainWindowHandle)
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    if (DWORD thread = ArmedThreadId)
        PostThreadMessageW(thread, WMU_SERVICE_STOP, 0, 0);
}

bool IsServiceStopRequested()
{
    return InterlockedCompareExchange(&StopRequested, 0, 0) != 0;
}
