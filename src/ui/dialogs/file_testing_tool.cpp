#include "ui/dialogs/file_testing_tool.h"

#include <cwchar>

#include "base/heap.h"
#include "base/text_format.h"
#include "base/window_messages.h"
#include "log/process_list.h"
#include "res/resource.h"
#include "ui/main_window/main_window_data.h"
#include "ui/toolkit/message_box.h"
#include "ui/toolkit/trust_text.h"

namespace {

constexpr const wchar_t* ToolName = L"Korbinex.exe";
constexpr DWORD InputIdleTimeoutMs = 2000;

// The folder of the program's own file, with its final backslash; empty when unknown.
void GetOwnFolder(wchar_t* folder, size_t capacity)
{
    DWORD length = GetModuleFileNameW(nullptr, folder, static_cast<DWORD>(capacity));
    if (length == 0 || length >= capacity) {
        folder[0] = L'\0';
        return;
    }
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (slash)
        slash[1] = L'\0';
    else
        folder[0] = L'\0';
}

void GetSystemFolder(wchar_t* folder, size_t capacity)
{
    UINT length = GetSystemDirectoryW(folder, static_cast<UINT>(capacity));
    if (length == 0 || length + 1 >= capacity) {
        folder[0] = L'\0';
        return;
    }
    folder[length] = L'\\';
    folder[length + 1] = L'\0';
}

bool IsFileIn(const wchar_t* folder, wchar_t* path, size_t capacity)
{
    if (folder[0] == L'\0' || FormatText(path, capacity, L"%s%s", folder, ToolName) < 0)
        return false;
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Logging from now on covers only the new process: every known one is switched off,
// new ones on, and the tool itself on, whether or not the table has seen it yet.
void LogOnlyTheTool(DWORD processId, const wchar_t* path)
{
    ProcessList.Lock(true);
    ProcessList.SetAllNotLogged(true);
    ProcessList.Unlock();
    ProcessList.Add(processId, path, true);
    ProcessList.Lock(true);
    if (TProcessEntry* entry = ProcessList.Get(processId))
        entry->ProcessFlags |= ProcessLogged;
    ProcessList.Unlock();
}

void AnnounceTheTool(TMainWindowData* data, DWORD processId)
{
    if (data->ProcessesWnd && IsWindow(data->ProcessesWnd)) {
        SendProgramMessage(data->ProcessesWnd, WMU_PROCESSES_CHANGED, 0, 0);
        SendProgramMessage(data->ProcessesWnd, WMU_SET_PROCESS_LOGGING, 1, processId);
    } else {
        PostMessageW(data->MainWindow, WMU_PROCESSES_CHANGED, 0, 0);
    }
}

}  // namespace

bool FindFileTestingTool(wchar_t* path, size_t capacity, TTrustVerdict* ignored)
{
    ignored->Trust = TTrust::AdminOnly;
    wchar_t folder[MAX_PATH];
    GetOwnFolder(folder, MAX_PATH);
    if (IsFileIn(folder, path, capacity)) {
        *ignored = CheckAdminOnlyFile(path);
        if (ignored->Trust == TTrust::AdminOnly)
            return true;
    }
    GetSystemFolder(folder, MAX_PATH);
    if (IsFileIn(folder, path, capacity))
        return true;
    path[0] = L'\0';
    return false;
}

void RunFileTestingTool(TMainWindowData* data, bool (*mayDiscard)(HWND window),
                        void (*clearDisplay)(TMainWindowData* data))
{
    HWND window = data->MainWindow;
    wchar_t path[MAX_PATH];
    TTrustVerdict ignored;
    bool found = FindFileTestingTool(path, MAX_PATH, &ignored);
    if (ignored.Trust != TTrust::AdminOnly) {
        wchar_t own[MAX_PATH], reason[MAX_PATH + 128];
        GetOwnFolder(own, MAX_PATH);
        wcscat(own, ToolName);
        DescribeTrustVerdict(ignored, reason, MAX_PATH + 128);
        ShowMessageBox(window, BoxWarning, IDS_KORBINEX_IGNORED, own, reason);
    }
    if (!found) {
        wchar_t own[MAX_PATH], system[MAX_PATH];
        GetOwnFolder(own, MAX_PATH);
        GetSystemFolder(system, MAX_PATH);
        ShowMessageBox(window, BoxError, IDS_KORBINEX_NOT_FOUND, own, system);
        return;
    }
    // The question's message loop may see the window closed: its record is gone then.
    if (!mayDiscard(window) || !(data = GetMainWindowData(window)))
        return;
    // The process starts suspended, so that nothing of it is logged or lost before
    // logging is switched to it; a failed start changes nothing.
    wchar_t commandLine[MAX_PATH + 2];
    FormatText(commandLine, MAX_PATH + 2, L"\"%s\"", path);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path, commandLine, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
        wchar_t* errorText = GetErrorText(GetLastError());
        ShowMessageBox(window, BoxError, IDS_KORBINEX_START_FAILED, errorText ? errorText : L"");
        HeapRelease(errorText);
        return;
    }
    LogOnlyTheTool(process.dwProcessId, path);
    clearDisplay(data);
    ResumeThread(process.hThread);
    WaitForInputIdle(process.hProcess, InputIdleTimeoutMs);
    AnnounceTheTool(data, process.dwProcessId);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
