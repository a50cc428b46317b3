// The capture interface: how the program drives a file-system filter driver.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "log/log_entry.h"

// Feature bits.
constexpr uint32_t FeatureFastIoAsIrp = 0x01;
constexpr uint32_t FeatureProcessEvents = 0x02;
constexpr uint32_t FeatureAttachByName = 0x04;
constexpr uint32_t FeatureNewVolumes = 0x08;
constexpr uint32_t FeatureControlDevices = 0x10;
constexpr uint32_t FeatureStatistics = 0x20;
constexpr uint32_t FeatureTransactions = 0x40;

// Private results.
constexpr DWORD ErrorAttachOptionRefused = 200001;
constexpr DWORD ErrorAttachedAllNetwork = 200002;
constexpr DWORD ErrorDetachedAllNetwork = 200003;

// The 13 counters a driver reports.
struct TDriverStatistics {
    uint32_t Counters[13];
};
static_assert(sizeof(TDriverStatistics) == 52);

// What a reader thread needs of the main window: filled from its record when it
// connects, and valid until Disconnect has returned.
struct TReaderControl {
    volatile LONG Closing;  // set to 1 when the window closes
    HANDLE StopEvent;       // manual-reset, signalled when the window closes
    uint32_t MaxRecords;    // the driver's record allowance (10000 when the registry gives none)
    HWND NoticeWindow;      // receives the driver's memory notices
};

class TXSpyInterface {
public:
    TXSpyInterface();
    virtual ~TXSpyInterface();

    virtual DWORD Install();
    virtual DWORD Connect(TReaderControl& control) = 0;
    virtual DWORD ReadLoop();
    virtual DWORD DetachAll() = 0;
    virtual DWORD Disconnect();
    virtual DWORD Uninstall();
    virtual DWORD CheckVersion() = 0;
    virtual DWORD SetOptions(uint32_t maxRecords, uint32_t maxNames) = 0;
    virtual DWORD SetNameQueryMethod(uint32_t method) = 0;
    virtual bool GetControlDevices() = 0;
    virtual DWORD SetControlDevices(bool on) = 0;
    virtual bool GetNewVolumes() = 0;
    virtual DWORD SetNewVolumes(bool on) = 0;
    virtual DWORD FillVolumesMenu(HMENU menu) = 0;
    virtual DWORD AttachByName(const wchar_t* deviceName, const wchar_t* targetPath, bool attach) = 0;
    virtual DWORD GetStatistics(TDriverStatistics& statistics) = 0;
    virtual DWORD ResetStatistics() = 0;
    virtual void FormatMoreInfo(const TLogEntry& entry, wchar_t* buffer, size_t capacity, bool singleLine) = 0;
    virtual void OnVolumeChange(uint32_t eventCode);
    // Switches the running driver's stack and module records on or off (the option
    // "CaptureStacks" the driver reads at its start): 0, or ERROR_NOT_SUPPORTED for a
    // back-end whose driver has none.
    virtual DWORD SetCaptureStacks(bool on);

    // Starts the thread that runs ReadLoop, at the highest normal priority.
    DWORD StartReaderThread();

    HANDLE Handle;
    const wchar_t* ServiceName;
    const wchar_t* ServiceKey;
    HANDLE ReaderThread;
    uint32_t Features;
    uint32_t ResourceId;
    volatile LONG StopRequested;
    TReaderControl* Reader;  // set by Connect
    HMODULE ImageModule;     // the module whose resources carry the driver image

protected:
    bool ReaderShouldStop() const;
    bool Connected() const { return Handle != nullptr && Handle != INVALID_HANDLE_VALUE; }
};

// The active capture interface, null when there is none.
extern TXSpyInterface* CaptureInterface;
