// The real main window on a user-interface thread of its own, over a scripted
// back-end, for tests that drive it from the test thread as a user would.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_interface.h"
#include "log/log_entry.h"
#include "support/wait.h"

// A back-end without a driver: records what the window asks of it. Its reader thread
// waits for the stop signals as a real reader does.
class TScriptedCapture : public TXSpyInterface {
public:
    explicit TScriptedCapture(uint32_t features);

    DWORD Connect(TReaderControl& control) override;
    DWORD ReadLoop() override;
    DWORD DetachAll() override;
    DWORD Disconnect() override;
    DWORD CheckVersion() override { return VersionResult; }
    DWORD SetOptions(uint32_t, uint32_t) override { return 0; }
    DWORD SetNameQueryMethod(uint32_t) override { return 0; }
    bool GetControlDevices() override { return ControlDevices; }
    DWORD SetControlDevices(bool on) override;
    bool GetNewVolumes() override { return NewVolumes; }
    DWORD SetNewVolumes(bool on) override;
    DWORD FillVolumesMenu(HMENU menu) override;
    DWORD AttachByName(const wchar_t* deviceName, const wchar_t* targetPath, bool attach) override;
    DWORD GetStatistics(TDriverStatistics&) override { return ERROR_NOT_SUPPORTED; }
    DWORD ResetStatistics() override { return ERROR_NOT_SUPPORTED; }
    void FormatMoreInfo(const TLogEntry& entry, wchar_t* buffer, size_t capacity, bool singleLine) override;

    std::vector<std::wstring> Calls() const;
    void Record(const std::wstring& call);

    DWORD ConnectResult = 0;
    DWORD VersionResult = 0;
    DWORD OptionResult = 0;
    DWORD AttachResult = 0;
    bool ControlDevices = false;
    bool NewVolumes = false;
    // Extra items of the Volumes menu, with the checked state of each.
    std::vector<std::pair<std::wstring, bool>> Devices;
    // How often the window asked for the back-end's part of the Volumes menu.
    std::atomic<int> VolumesMenuFills{0};

private:
    mutable std::mutex CallsLock;
    std::vector<std::wstring> CallLog;
};

// One main window for one test.
class TMainWindowRun {
public:
    // Creates the window over `capture` on a new thread and waits until it runs (or
    // until its creation has ended without a window).
    explicit TMainWindowRun(TXSpyInterface* capture, bool stopRefreshTimer = true);
    ~TMainWindowRun();  // closes the window if it still exists and waits for the thread

    HWND Window() const { return MainWindow; }
    HWND List() const;
    DWORD ThreadId() const { return UiThreadId; }

    // Runs `work` on the user-interface thread and waits for it.
    void OnUi(const std::function<void()>& work);
    // Returns once every message posted to the thread before the call was handled.
    void Sync();
    // One tick of the refresh timer.
    void Fill();
    // Closes the window as its close button does and waits for the thread's end.
    void Close();
    // Waits for the user-interface thread's end (the window gone another way).
    bool WaitForEnd(DWORD milliseconds = 10000);
    // Whether the main window still existed when the message loop returned.
    bool WindowOutlivedLoop() const { return OutlivedLoop; }

    // The message box that the user-interface thread shows, answered with `button`;
    // its text, or empty when none came within `milliseconds`.
    std::wstring AnswerMessageBox(int button, DWORD milliseconds = WaitLimitMs);

private:
    static DWORD WINAPI ThreadBody(void* parameter);

    TXSpyInterface* Capture;
    bool StopRefreshTimer;
    HANDLE Thread = nullptr;
    DWORD UiThreadId = 0;
    HANDLE Ready = nullptr;
    HWND MainWindow = nullptr;
    HWND Helper = nullptr;
    bool OutlivedLoop = false;
};

// A main window over `capture` whose command line attaches the test file system
// ("/attach:\\Device\\VantTestFs"), with the refresh timer left running.
TMainWindowRun* StartAttachedToTestFs(TXSpyInterface* capture);

// The main window's settings and the lower layers as a first start leaves them.
void ResetProgramState();

// A zero-filled entry with every marker value, as a request that carries nothing.
TLogEntry* NewBareEntry(uint32_t sequence, const wchar_t* path = L"");
void InjectEntry(TLogEntry* entry);

std::wstring CellText(HWND list, int row, int column);
int RowCount(HWND list);
