#include "ui/main_window/install_dialog.h"

#include "base/heap.h"
#include "capture/capture_interface.h"
#include "capture/create_capture_interface.h"
#include "config/settings.h"
#include "drivers/privileges.h"
#include "res/resource.h"
#include "ui/main_window/service_stop.h"
#include "ui/main_window/window_messages.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/text_helpers.h"

namespace {

struct TInstallDialog {
    bool Started;
    // Set by the worker when it is done: a posted message can come from anybody, so
    // the box ends only on the worker's word and with the worker's result.
    volatile LONG Done;
    DWORD Result;
};

DWORD WINAPI InstallWorker(void* parameter)
{
    HWND dialog = static_cast<HWND>(parameter);
    auto* state = reinterpret_cast<TInstallDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    EnablePrivilege(SE_LOAD_DRIVER_NAME);
    DWORD result = CaptureInterface ? CaptureInterface->Install() : ERROR_INVALID_FUNCTION;
    if (state) {
        state->Result = result;
        InterlockedExchange(&state->Done, 1);
    }
    PostMessageW(dialog, WMU_INSTALL_DONE, 1, static_cast<LPARAM>(result));
    return 0;
}

uint32_t ProgressStringFor(int32_t filterType)
{
    if (filterType == static_cast<int32_t>(DriverMinifilter))
        return IDS_INSTALLING_MINIFILTER;
    if (filterType == static_cast<int32_t>(DriverFileTrace))
        return IDS_STARTING_FILETRACE;
    return IDS_INSTALLING_LEGACY;
}

// Asks whether to go on after a failed installation; 0 when the user says Yes.
DWORD ConfirmFailure(HWND dialog, DWORD result)
{
    wchar_t* errorText = GetErrorText(result);
    int answer = ShowMessageBox(dialog, BoxQuestion, IDS_INSTALL_FAILED, errorText ? errorText : L"");
    HeapRelease(errorText);
    return answer == IDYES ? 0 : result;
}

INT_PTR CALLBACK InstallDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (IsForeignProgramMessage(message))
        return FALSE;
    auto* state = reinterpret_cast<TInstallDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        uint32_t text = ProgressStringFor(Settings.FilterType);
        SetWindowTextRc(dialog, text);
        SetWindowTextRc(GetDlgItem(dialog, IDC_INSTALL_TEXT), text);
        return TRUE;
    }
    case WM_SHOWWINDOW:
        if (wParam && state && !state->Started)
            PostMessageW(dialog, WMU_INSTALL_START, 0, 0);
        return FALSE;
    case WMU_INSTALL_START: {
        if (!state || state->Started)
            return TRUE;
        state->Started = true;
        if (IsServiceStopRequested()) {
            // The service is stopping: nothing is installed, and nothing runs after the box.
            EndDialog(dialog, 0);
            return TRUE;
        }
        HANDLE worker = CreateThread(nullptr, 0, InstallWorker, dialog, 0, nullptr);
        if (!worker) {
            // Without a worker nothing would ever end the box: end it with the reason.
            EndDialog(dialog, static_cast<INT_PTR>(GetLastError()));
            return TRUE;
        }
        CloseHandle(worker);
        return TRUE;
    }
    case WMU_INSTALL_DONE: {
        if (!state || InterlockedCompareExchange(&state->Done, 0, 0) == 0)
            return TRUE;
        DWORD result = state->Result;
        // A stopping service has nobody to ask: the failure stands.
        if (result != 0 && !IsServiceStopRequested())
            result = ConfirmFailure(dialog, result);
        EndDialog(dialog, static_cast<INT_PTR>(result));
        return TRUE;
    }
    case WMU_SERVICE_STOP:
        // The box ends by itself: at once when the worker has not started, otherwise
        // when the worker is done, since the capture interface it uses goes with the run.
        if (state && !state->Started)
            PostMessageW(dialog, WMU_INSTALL_START, 0, 0);
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

DWORD RunInstallDialog()
{
    TInstallDialog state{};
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_INSTALL_PROGRESS), nullptr,
                                     InstallDialogProc, reinterpret_cast<LPARAM>(&state));
    if (result == -1)
        return GetLastError();
    return static_cast<DWORD>(result);
}
