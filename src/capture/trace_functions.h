// The event-tracing, volume and filter-manager volume functions the FileTrace back-end
// calls, gathered in one table so that nothing else reaches them. The table holds the
// system's own functions; tests put a recording stand-in in its place.
#pragma once
#include <windows.h>
#include <evntrace.h>

#include "capture/filter_volumes.h"

struct TTraceFunctions {
    ULONG(WINAPI* StartTraceW)(PTRACEHANDLE handle, LPCWSTR name, PEVENT_TRACE_PROPERTIES properties);
    ULONG(WINAPI* ControlTraceW)(TRACEHANDLE handle, LPCWSTR name, PEVENT_TRACE_PROPERTIES properties, ULONG code);
    ULONG(WINAPI* EnableTrace)(ULONG enable, ULONG flags, ULONG level, LPCGUID provider, TRACEHANDLE handle);
    TRACEHANDLE(WINAPI* OpenTraceW)(PEVENT_TRACE_LOGFILEW logfile);
    ULONG(WINAPI* ProcessTrace)(PTRACEHANDLE handles, ULONG count, LPFILETIME start, LPFILETIME end);
    ULONG(WINAPI* CloseTrace)(TRACEHANDLE handle);
    // Through the pointer loaded at start-up; the stop control where the system lacks it.
    ULONG(WINAPI* StopTraceW)(TRACEHANDLE handle, LPCWSTR name, PEVENT_TRACE_PROPERTIES properties);
    DWORD(WINAPI* GetLogicalDrives)();
    UINT(WINAPI* GetDriveTypeW)(LPCWSTR root);
    // FltLib's volume and instance enumeration, through the pointers loaded at start-up.
    TFilterVolumeFunctions Volumes;
};

// The system's functions.
extern const TTraceFunctions SystemTraceFunctions;
// What the back-end calls; SystemTraceFunctions unless a test has put its own here.
extern TTraceFunctions TraceFunctions;
