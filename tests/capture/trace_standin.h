// A stand-in for the system's event tracing, volume and filter-manager functions the
// FileTrace back-end calls: it records every call and keeps the rules the back-end
// relies on (a query of the running session fills Wnode.HistoricalContext; enabling
// a provider with no flags, or disabling it, when it is not enabled answers 4212).
// Its ProcessTrace delivers the buffers a test queues, one buffer per call through
// the stored callbacks, and returns when the session is stopped.
#pragma once
#include <windows.h>
#include <evntrace.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "capture/trace_functions.h"

using TBytes = std::vector<uint8_t>;

struct TTraceCall {
    std::string Function;
    std::wstring Name;  // session, logger, filter, volume or root name
    std::wstring Target;
    GUID Guid;
    ULONG Enable;
    ULONG Flags;
    ULONG Level;
    uint64_t Handle;
    ULONG Code;
    TBytes Properties;  // the block as the call received it
    const void* PropertiesAddress;
    // OpenTraceW's log file.
    bool LogFileNameNull;
    ULONG ProcessTraceMode;
    bool Callbacks;
};

struct TTraceEvent {
    GUID Guid;
    TBytes Data;
    ULONG ThreadId;
    int64_t TimeStamp;
};

struct TTraceStandIn {
    // What the machine looks like.
    bool SessionRunning = false;
    uint64_t SessionHandle = 0x5E55;
    DWORD Drives = 0x0C;  // C and D
    std::map<wchar_t, UINT> DriveTypes;  // DRIVE_FIXED for letters not named
    std::vector<std::wstring> Volumes;
    std::map<std::wstring, std::vector<std::wstring>> Instances;  // filters by volume

    // Answers a test scripts; 0 follows the rules above.
    ULONG StartResult = 0;
    std::deque<ULONG> EnableResults;  // taken one per call while any are left
    DWORD OpenError = 0;              // OpenTraceW fails with this last error
    ULONG ProcessResult = 0;          // ProcessTrace answers this at once
    HRESULT LoadResult = S_OK;

    std::map<std::wstring, ULONG> EnabledFlags;  // by provider GUID text
    std::vector<TTraceCall> Calls;

    // Calls of one function, in order.
    std::vector<TTraceCall> CallsOf(const char* function);
    // Queues a buffer for ProcessTrace.
    void QueueBuffer(std::vector<TTraceEvent> events);
    // Waits until `count` buffers have been delivered in all; false after the generous limit.
    bool WaitForBuffers(uint32_t count);
    // Waits until ProcessTrace has been called `count` times in all.
    bool WaitForProcessCalls(uint32_t count);
    // The session ends from outside, as when another program stops it.
    void StopFromOutside();
};

extern TTraceStandIn StandIn;

// Resets StandIn, puts its table in TraceFunctions and its FilterLoad, FilterUnload
// and FilterDetach into Optional; RemoveTraceStandIn puts the saved ones back.
void InstallTraceStandIn();
void RemoveTraceStandIn();

std::wstring GuidText(const GUID& guid);
