// The capture interface of the program's own minifilter driver, MSpy.sys, through the
// filter manager's user-mode library.
#pragma once
#include "capture/capture_interface.h"
#include "capture/mspy_records.h"

class TMSpyInterface : public TXSpyInterface {
public:
    TMSpyInterface();
    ~TMSpyInterface() override;

    DWORD Install() override;
    DWORD Connect(TReaderControl& control) override;
    DWORD ReadLoop() override;
    DWORD DetachAll() override;
    DWORD Uninstall() override;
    DWORD CheckVersion() override;
    DWORD SetOptions(uint32_t maxRecords, uint32_t maxNames) override;
    DWORD SetNameQueryMethod(uint32_t method) override;
    bool GetControlDevices() override;
    DWORD SetControlDevices(bool on) override;
    bool GetNewVolumes() override;
    DWORD SetNewVolumes(bool on) override;
    DWORD FillVolumesMenu(HMENU menu) override;
    DWORD AttachByName(const wchar_t* deviceName, const wchar_t* targetPath, bool attach) override;
    DWORD GetStatistics(TDriverStatistics& statistics) override;
    DWORD ResetStatistics() override;
    void FormatMoreInfo(const TLogEntry& entry, wchar_t* buffer, size_t capacity, bool singleLine) override;

    // The reply buffer's size for a record allowance: 652 bytes a record, at least one
    // record of the largest size, at most ReadBufferCap.
    static size_t ReadBufferBytes(uint32_t maxRecords);
    static constexpr size_t ReadBufferCap = 64u << 20;

    // Writes the instance keys of the three instances under ServiceKey.
    DWORD WriteInstanceKeys();
    // Whether this filter has an instance on the volume (as the filter manager names it).
    bool HasInstanceOn(const wchar_t* volumeName);

    TMSpyIngestCounters Counters;

private:
    static bool DetachFrom(const wchar_t* volumeName, void* context);
    // One command: FilterSendMessage with the 12-byte form, or the 16-byte form with a value.
    HRESULT Send(uint32_t command, const uint32_t* value, void* reply, DWORD replyBytes, DWORD* returned);
    // Command 5: the state the driver answers, or MSPY_NEW_VOLUMES_UNANSWERED.
    uint32_t NewVolumes(uint32_t value, HRESULT* result);

    uint8_t* ReadBuffer;
    uint32_t ReadBufferSize;
};
