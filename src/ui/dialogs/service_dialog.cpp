/*
 * Shows a modal dialog that reads the program's own service from the service control manager, lets
 * the user edit its start type, load order group and command line, and creates, changes or deletes
 * it on OK. ReadServiceConfig supplies what OnInitDialog puts into the controls; OnOk reads the
 * controls back and goes through BuildBinaryPath and SetService, or through DeleteOwnService. The
 * procedure and its handlers share one flag, Changed, which lives on the stack of
 * ShowServiceDialog and decides whether OK does any work. The service functions return 0 or a
 * Windows error code, which OnOk turns into a message.
 */
#include "ui/dialogs/service_dialog.h"

#include <cwchar>

#include "base/heap.h"
#include "base/resource_string.h"
#include "config/startup_state.h"
#include "res/resource.h"
#include "ui/dialogs/command_line_help_dialog.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/trust_text.h"
#include "ui/toolkit/text_helpers.h"

namespace {

// Size in UTF-16 units of the buffer that takes the edit control's text, terminator included;
// GetDlgItemTextW cuts a longer command line to 1023 units.
constexpr int CommandLineCapacity = 1024;

// Reached through DWLP_USER. Changed is set by the control notifications and cleared by OnOk
// before it tries anything.
struct TServiceDialog {
    bool Changed;
};

// Closes a service or manager handle on every path.
struct TServiceHandle {
    // Null means that opening failed, and the destructor then does nothing. The struct can still
    // be copied, and a copy would close the same handle twice, so pass Handle itself to functions.
    SC_HANDLE Handle = nullptr;
    ~TServiceHandle()
    {
        if (Handle)
            CloseServiceHandle(Handle);
    }
};

// Controls that follow the check box.
void EnableServiceControls(HWND dialog)
{
    // The check box is the single source for the enabled state, so this has to run after each
    // change of the box, including the one OnInitDialog makes, because CheckDlgButton sends no
    // BN_CLICKED.
    BOOL allowed = IsDlgButtonChecked(dialog, IDC_SERVICE_ALLOW) == BST_CHECKED;
    EnableDlgItems(dialog, allowed, IDC_SERVICE_START_LABEL, IDC_SERVICE_START_TYPE, IDC_SERVICE_GROUP_LABEL,
                   IDC_SERVICE_GROUP, IDC_SERVICE_COMMAND_LABEL, IDC_SERVICE_COMMAND_LINE,
                   IDC_SERVICE_COMMAND_HELP, 0);
}

// The service's configuration (a heap block), or null when the service cannot be read.
QUERY_SERVICE_CONFIGW* ReadServiceConfig()
{
    // Read access to the manager and query access to the service are enough here; the stronger
    // rights are requested in OnOk, so the configuration can be displayed to a user who may not
    // change it.
    TServiceHandle manager{OpenSCManagerW(nullptr, nullptr, GENERIC_READ)};
    if (!manager.Handle)
        return nullptr;
    TServiceHandle service{OpenServiceW(manager.Handle, OwnServiceName, SERVICE_QUERY_CONFIG)};
    if (!service.Handle)
        return nullptr;
    // The first call passes no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER,
    // leaving the required size in needed. Another error means that the configuration cannot be
    // read.
    DWORD needed = 0;
    QueryServiceConfigW(service.Handle, nullptr, 0, &needed);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return nullptr;
    // The block is larger than the structure: the strings its pointers name, such as
    // lpBinaryPathName, lie behind it in the same block. They go with it when the caller releases
    // it.
    auto* config = static_cast<QUERY_SERVICE_CONFIGW*>(HeapAllocZero(needed));
    if (config && !QueryServiceConfigW(service.Handle, config, needed, &needed)) {
        HeapRelease(config);
        config = nullptr;
    }
    return config;
}

// The system's service groups, then "<no group>"; selects the service's group.
void FillGroupList(HWND dialog, const wchar_t* group)
{
    HWND list = GetDlgItem(dialog, IDC_SERVICE_GROUP);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    // Without this key the list stays empty and nothing is selected, which OnOk takes as "leave
    // the group as it is".
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\ServiceGroupOrder", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return;
    DWORD type = 0, bytes = 0;
    wchar_t* names = nullptr;
    // This first query only yields the type and the byte count; the second one fills the buffer.
    // Both must agree that the value is readable, otherwise names stays null.
    if (RegQueryValueExW(key, L"List", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_MULTI_SZ) {
        // Two spare units end the list even when the stored value lacks its terminators.
        names = static_cast<wchar_t*>(HeapAllocZero(bytes + 2 * sizeof(wchar_t)));
        if (names && RegQueryValueExW(key, L"List", nullptr, &type, reinterpret_cast<BYTE*>(names), &bytes) !=
                         ERROR_SUCCESS) {
            HeapRelease(names);
            names = nullptr;
        }
    }
    RegCloseKey(key);
    if (!names)
        return;

    LRESULT selected = CB_ERR;
    // A REG_MULTI_SZ is a run of zero-ended strings closed by an empty one. For "A", "Bc", "" the
    // pointer advances by 2 units, then by 3, and stops at the empty string.
    for (const wchar_t* name = names; *name; name += wcslen(name) + 1) {
        LRESULT index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        // Group names are compared without regard to case, and the first match wins. A group that
        // is not in the system's list leaves selected at CB_ERR, so nothing is selected and OK
        // keeps that group.
        if (group && *group && selected == CB_ERR && lstrcmpiW(name, group) == 0)
            selected = index;
    }
    HeapRelease(names);
    wchar_t noGroup[64];
    CopyResourceText(IDS_NO_GROUP, noGroup, 64);
    // This entry has to stay the last one: OnOk recognises it by its position, not by its text.
    LRESULT last = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(noGroup));
    if (!group || !*group)
        selected = last;
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// Fills the controls from the service as it is now. A service that cannot be read gives the same
// picture as one that does not exist: box unchecked, "<no group>" chosen when the group list could
// be read, and the status text for "not configured".
void OnInitDialog(HWND dialog)
{
    SetDialogIcon(dialog, IDI_VANTREL);
    FillFromDlgInit(dialog, MAKEINTRESOURCEW(IDD_SERVICE));
    QUERY_SERVICE_CONFIGW* config = ReadServiceConfig();
    CheckDlgButton(dialog, IDC_SERVICE_ALLOW, config ? BST_CHECKED : BST_UNCHECKED);
    if (config) {
        // Boot start (0) has no entry: nothing is selected.
        SendDlgItemMessageW(dialog, IDC_SERVICE_START_TYPE, CB_SETCURSEL,
                            static_cast<WPARAM>(static_cast<int>(config->dwStartType) - 1), 0);
        FillGroupList(dialog, config->lpLoadOrderGroup);
        // ServiceCommandLine returns a pointer into lpBinaryPathName, so config may be released
        // only after this call.
        SetDlgItemTextW(dialog, IDC_SERVICE_COMMAND_LINE, ServiceCommandLine(config->lpBinaryPathName));
    } else {
        FillGroupList(dialog, nullptr);
    }
    SetWindowTextRc(GetDlgItem(dialog, IDC_SERVICE_RUNNING_AS),
                    RunningAsService ? IDS_RUNNING_AS_SERVICE_STATUS : IDS_RUNNING_AS_APPLICATION);
    SetWindowTextRc(GetDlgItem(dialog, IDC_SERVICE_CONFIGURED),
                    config ? IDS_SERVICE_CONFIGURED : IDS_SERVICE_NOT_CONFIGURED);
    HeapRelease(config);
    EnableServiceControls(dialog);
}

// Checking or unchecking the box fills in what is still empty: the demand start type (3, so list
// index 2) and a sample command line. A start type or text that is already there is kept.
void OnAllowClicked(HWND dialog, TServiceDialog* state)
{
    if (SendDlgItemMessageW(dialog, IDC_SERVICE_START_TYPE, CB_GETCURSEL, 0, 0) == CB_ERR)
        SendDlgItemMessageW(dialog, IDC_SERVICE_START_TYPE, CB_SETCURSEL, SERVICE_DEMAND_START - 1, 0);
    if (GetWindowTextLengthW(GetDlgItem(dialog, IDC_SERVICE_COMMAND_LINE)) == 0)
        SetDlgItemTextW(dialog, IDC_SERVICE_COMMAND_LINE, L"/attach:C:");
    EnableServiceControls(dialog);
    state->Changed = true;
}

// The system's text for the error goes into the message along with its number; an empty text
// stands in when there is none.
void ShowFailure(HWND dialog, uint32_t messageId, DWORD error)
{
    wchar_t* text = GetErrorText(error);
    ShowMessageBox(dialog, BoxError, messageId, text ? text : L"", static_cast<unsigned>(error));
    HeapRelease(text);
}

// The executable's full path in double quotes, then one blank and the command line
// (its leading blanks dropped, as reading it back drops them). Null when out of memory.
wchar_t* BuildBinaryPath(HWND dialog)
{
    wchar_t executable[MAX_PATH];
    // A return value equal to the buffer size means the path was cut, and a cut path must not be
    // registered as the service's executable.
    DWORD length = GetModuleFileNameW(nullptr, executable, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    wchar_t commandLine[CommandLineCapacity];
    GetDlgItemTextW(dialog, IDC_SERVICE_COMMAND_LINE, commandLine, CommandLineCapacity);
    const wchar_t* arguments = commandLine;
    while (*arguments == L' ')
        ++arguments;
    // The 4 covers two quotes, the blank and the terminator: a 20-unit path with 10 units of
    // arguments needs 20 + 10 + 4 = 34.
    size_t capacity = length + wcslen(arguments) + 4;
    auto* path = static_cast<wchar_t*>(HeapAllocZero(capacity * sizeof(wchar_t)));
    if (!path)
        return nullptr;
    // The quotes keep a path with blanks in one piece, both when Windows starts the service and
    // when ServiceCommandLine looks for the end of the executable.
    wcscpy(path, L"\"");
    wcscat(path, executable);
    wcscat(path, L"\"");
    if (*arguments) {
        wcscat(path, L" ");
        wcscat(path, arguments);
    }
    return path;
}

// Creates the service or changes its configuration, then its description.
DWORD SetService(SC_HANDLE manager, DWORD startType, const wchar_t* group, const wchar_t* binaryPath)
{
    TServiceHandle service{OpenServiceW(manager, OwnServiceName, SERVICE_ALL_ACCESS)};
    if (service.Handle) {
        // ChangeServiceConfigW leaves the group alone when given null and removes it when given an
        // empty string, which is the distinction OnOk prepares. GetLastError is read before the
        // handle's destructor runs, so closing cannot replace the error.
        if (!ChangeServiceConfigW(service.Handle, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, binaryPath, group,
                                  nullptr, nullptr, nullptr, nullptr, nullptr))
            return GetLastError();
    } else {
        // Only a missing service is created; any other reason it cannot be opened is
        // the failure to report.
        DWORD error = GetLastError();
        if (error != ERROR_SERVICE_DOES_NOT_EXIST)
            return error;
        // For a new service "no group" is passed as null. The account is null as well, which means
        // LocalSystem, the account Windows requires for SERVICE_INTERACTIVE_PROCESS.
        service.Handle = CreateServiceW(manager, OwnServiceName, OwnServiceName, SERVICE_ALL_ACCESS,
                                        SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, startType,
                                        SERVICE_ERROR_IGNORE, binaryPath, group && *group ? group : nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
        if (!service.Handle)
            return GetLastError();
    }
    // Neither creating nor changing a service takes a description, so both branches end in this
    // separate call.
    wchar_t description[256];
    CopyResourceText(IDS_SERVICE_DESCRIPTION, description, 256);
    SERVICE_DESCRIPTIONW text{description};
    if (!ChangeServiceConfig2W(service.Handle, SERVICE_CONFIG_DESCRIPTION, &text))
        return GetLastError();
    return 0;
}

// A service that is already absent counts as deleted and gives 0. Windows only marks the service
// for deletion, and it disappears once the open handles to it are closed and it has stopped.
DWORD DeleteOwnService(SC_HANDLE manager)
{
    TServiceHandle service{OpenServiceW(manager, OwnServiceName, DELETE)};
    if (!service.Handle) {
        DWORD error = GetLastError();
        return error == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : error;
    }
    return DeleteService(service.Handle) ? 0 : GetLastError();
}

// The service runs this file under the system account whenever it starts: whoever can
// change the file or its folder could run anything there. Says so and answers false.
bool IsProgramFolderSafe(HWND dialog)
{
    wchar_t executable[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, executable, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    // CheckAdminOnlyFile judges the executable; a verdict other than AdminOnly makes OnOk stop
    // before the service is touched.
    TTrustVerdict verdict = CheckAdminOnlyFile(executable);
    if (verdict.Trust == TTrust::AdminOnly)
        return true;
    wchar_t folder[MAX_PATH];
    wcscpy(folder, executable);
    // Cuts the file name for the message: "C:\Tools\a.exe" becomes "C:\Tools".
    if (wchar_t* slash = wcsrchr(folder, L'\\'))
        *slash = L'\0';
    wchar_t reason[MAX_PATH + 128];
    DescribeTrustVerdict(verdict, reason, MAX_PATH + 128);
    ShowMessageBox(dialog, BoxError, IDS_SERVICE_FOLDER_UNSAFE, folder, reason);
    return false;
}

// Collects the input, opens the manager, then sets or deletes the service. Each failure shows a
// message and returns with the dialog still open; EndDialog(IDOK) is reached only after success.
void OnOk(HWND dialog, TServiceDialog* state)
{
    if (!state->Changed) {
        EndDialog(dialog, IDCANCEL);
        return;
    }
    // A failed OK clears the flag: a second OK without a change closes the dialog.
    state->Changed = false;
    bool allowed = IsDlgButtonChecked(dialog, IDC_SERVICE_ALLOW) == BST_CHECKED;
    LRESULT startIndex = SendDlgItemMessageW(dialog, IDC_SERVICE_START_TYPE, CB_GETCURSEL, 0, 0);
    // Only a service to be set needs a start type; deleting one does not.
    if (allowed && startIndex == CB_ERR) {
        ShowMessageBox(dialog, BoxError, IDS_CHOOSE_START_TYPE);
        return;
    }
    // No selection keeps the service's group; "<no group>" (the last entry) removes it.
    HWND groups = GetDlgItem(dialog, IDC_SERVICE_GROUP);
    LRESULT groupIndex = SendMessageW(groups, CB_GETCURSEL, 0, 0);
    LRESULT groupCount = SendMessageW(groups, CB_GETCOUNT, 0, 0);
    wchar_t groupText[256] = L"";
    // Three cases reach SetService: null for no selection, an empty string for "<no group>", and
    // the name itself for another entry. groupText therefore starts out empty and is filled only
    // when the entry is not the last.
    const wchar_t* group = nullptr;
    if (groupIndex != CB_ERR) {
        // CB_GETLBTEXTLEN does not count the terminator, so at most 255 units fit the buffer of
        // 256.
        if (groupIndex != groupCount - 1 &&
            SendMessageW(groups, CB_GETLBTEXTLEN, static_cast<WPARAM>(groupIndex), 0) < 256)
            SendMessageW(groups, CB_GETLBTEXT, static_cast<WPARAM>(groupIndex), reinterpret_cast<LPARAM>(groupText));
        group = groupText;
    }

    // Declared before the service handles that SetService and DeleteOwnService open, and closed
    // when OnOk returns, after them.
    TServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
    if (!manager.Handle) {
        ShowFailure(dialog, allowed ? IDS_SERVICE_SET_FAILED : IDS_SERVICE_DELETE_FAILED, GetLastError());
        return;
    }
    if (allowed && !IsProgramFolderSafe(dialog))
        return;
    if (allowed) {
        wchar_t* binaryPath = BuildBinaryPath(dialog);
        // The list starts with system start (1), so index + 1 is the Windows value: index 1 gives
        // 2, automatic start. OnInitDialog subtracts the same 1.
        DWORD error = binaryPath ? SetService(manager.Handle, static_cast<DWORD>(startIndex + 1), group, binaryPath)
                                 : ERROR_NOT_ENOUGH_MEMORY;
        HeapRelease(binaryPath);
        if (error != 0) {
            ShowFailure(dialog, IDS_SERVICE_SET_FAILED, error);
            return;
        }
        ShowMessageBox(dialog, BoxInformation, IDS_SERVICE_SET);
    } else {
        DWORD error = DeleteOwnService(manager.Handle);
        if (error != 0) {
            ShowFailure(dialog, IDS_SERVICE_DELETE_FAILED, error);
            return;
        }
        ShowMessageBox(dialog, BoxInformation, IDS_SERVICE_DELETED);
    }
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK ServiceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG stores the pointer; controls can send WM_COMMAND before that.
    auto* state = reinterpret_cast<TServiceDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        state = reinterpret_cast<TServiceDialog*>(lParam);
        OnInitDialog(dialog);
        // Must follow OnInitDialog: setting the command line text can send EN_CHANGE, which comes
        // back into this procedure and sets the flag although the user changed nothing.
        state->Changed = false;
        return TRUE;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, IDC_SERVICE_WARNING)) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(255, 0, 0));
            SetBkMode(dc, TRANSPARENT);
            // The colour messages are among those whose result a dialog procedure returns
            // directly. The hollow brush lets the dialog's background show behind the red warning.
            return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
        }
        return FALSE;
    case WM_COMMAND: {
        if (!state)
            return FALSE;
        UINT notification = HIWORD(wParam), id = LOWORD(wParam);
        if (id == IDC_SERVICE_ALLOW && notification == BN_CLICKED) {
            OnAllowClicked(dialog, state);
        } else if (notification == CBN_SELCHANGE &&
                   (id == IDC_SERVICE_START_TYPE || id == IDC_SERVICE_GROUP)) {
            state->Changed = true;
        } else if (notification == EN_CHANGE && id == IDC_SERVICE_COMMAND_LINE) {
            state->Changed = true;
            EnableServiceControls(dialog);
        } else if (id == IDC_SERVICE_COMMAND_HELP && notification == BN_CLICKED) {
            // The switches the command line may hold.
            ShowCommandLineHelpDialog(dialog);
        } else if (id == IDOK) {
            OnOk(dialog, state);
        } else if (id == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        } else {
            return FALSE;
        }
        return TRUE;
    }
    }
    return FALSE;
}

}  // namespace

// The result points into binaryPath and lives only as long as it does. A value of "C:\a b\v.exe"
// in quotes followed by /x gives /x; without quotes the same value would be split at the blank
// after "a". A missing closing quote gives an empty text.
const wchar_t* ServiceCommandLine(const wchar_t* binaryPath)
{
    if (!binaryPath)
        return L"";
    const wchar_t* rest = nullptr;
    if (binaryPath[0] == L'"') {
        rest = wcschr(binaryPath + 1, L'"');
    } else {
        rest = wcschr(binaryPath, L' ');
    }
    if (!rest)
        return L"";
    ++rest;
    while (*rest == L' ')
        ++rest;
    return rest;
}

// The state can live on this stack frame because DialogBoxParamW returns only after the dialog has
// ended.
INT_PTR ShowServiceDialog(HWND owner)
{
    TServiceDialog state{};
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SERVICE), owner, ServiceDialogProc,
                           reinterpret_cast<LPARAM>(&state));
}
