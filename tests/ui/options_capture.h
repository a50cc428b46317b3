// A back-end without a driver for the option dialogs and the statistics window: it
// answers as a connected driver of the given service and records what it is asked.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "capture/capture_interface.h"

class TOptionsCapture : public TXSpyInterface {
public:
    TOptionsCapture(const wchar_t* serviceName, uint32_t features, bool connected);
    ~TOptionsCapture() override;

    DWORD Connect(TReaderControl&) override { return 0; }
    DWORD DetachAll() override { return 0; }
    DWORD Disconnect() override { return 0; }
    DWORD CheckVersion() override { return 0; }
    DWORD SetOptions(uint32_t maxRecords, uint32_t maxNames) override;
    DWORD SetNameQueryMethod(uint32_t method) override;
    DWORD SetCaptureStacks(bool on) override;
    bool GetControlDevices() override { return false; }
    DWORD SetControlDevices(bool) override { return ERROR_NOT_SUPPORTED; }
    bool GetNewVolumes() override { return false; }
    DWORD SetNewVolumes(bool) override { return ERROR_NOT_SUPPORTED; }
    DWORD FillVolumesMenu(HMENU) override { return 0; }
    DWORD AttachByName(const wchar_t*, const wchar_t*, bool) override { return ERROR_NOT_SUPPORTED; }
    DWORD GetStatistics(TDriverStatistics& statistics) override;
    DWORD ResetStatistics() override;
    void FormatMoreInfo(const TLogEntry&, wchar_t* buffer, size_t capacity, bool) override;

    // "SetOptions(r,n)", "SetNameQueryMethod(m)", "SetCaptureStacks(0|1)", "ResetStatistics" in order.
    std::vector<std::wstring> Calls;
    DWORD OptionResult = 0;
    DWORD StatisticsResult = 0;
    TDriverStatistics Statistics{};
};
