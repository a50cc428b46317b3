// The capture interface of FileTrace, the system's trace minifilter, read through a
// real-time event-tracing session.
#pragma once
#include <windows.h>
#include <evntrace.h>

#include "capture/capture_interface.h"

// The session's properties block: the fixed part, then the logger name's area.
constexpr uint32_t SessionPropertiesBytes = 1144;
constexpr uint32_t SessionLoggerNameOffset = sizeof(EVENT_TRACE_PROPERTIES);
static_assert(sizeof(EVENT_TRACE_PROPERTIES) == 120);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, Wnode.HistoricalContext) == 8);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, LoggerNameOffset) == 116);
constexpr const wchar_t* FileTraceSessionName = L"FileTraceSession";
// Drive-mask bit of all network volumes; bits 0 to 25 are the drive letters.
constexpr uint32_t DriveMaskNetwork = 0x10000000;
constexpr uint32_t DriveMaskLetters = 0x03FFFFFF;
constexpr uint32_t TraceLevel = 4;

class TFTraceInterface : public TXSpyInterface {
public:
    TFTraceInterface();
    ~TFTraceInterface() override;

#include "capture/back_end_slots.inc"
    void OnVolumeChange(uint32_t eventCode) override;

    // Starts the session "FileTraceSession", or takes the one that runs already.
    DWORD StartSession();
    // Whether the volume the filter manager lists as `targetPath` is a local one.
    bool IsLocalVolume(const wchar_t* targetPath);

    EVENT_TRACE_PROPERTIES* SessionProperties;
    TRACEHANDLE SessionHandle;
    uint32_t DriveMask;
    uint32_t NewVolumes;

private:
    // Sends DriveMask as the per-drive provider's enable flags.
    DWORD SendDriveMask();
    // Letter bits of drives that do not exist now.
    uint32_t AbsentLetters();

    // The logger name as the reader opens it, copied from the properties when the
    // reader starts, so that DetachAll may free them while the reader runs.
    wchar_t LoggerName[(SessionPropertiesBytes - SessionLoggerNameOffset) / sizeof(wchar_t)];
};
