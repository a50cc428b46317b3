/*
 * Fills the trace function table with the system's functions, using a wrapper for StopTraceW that
 * looks at Optional on each call, so the table can stay constant although that pointer is loaded
 * later.
 */
#include "capture/trace_functions.h"

#include "capture/optional_functions.h"

namespace {

ULONG WINAPI LoadedStopTraceW(TRACEHANDLE handle, LPCWSTR name, PEVENT_TRACE_PROPERTIES properties)
{
    // StopTraceW is the stop control of ControlTraceW under its own name.
    if (!Optional.StopTraceW)
        return ControlTraceW(handle, name, properties, EVENT_TRACE_CONTROL_STOP);
    return Optional.StopTraceW(handle, name, properties);
}

}  // namespace

// Initialised by position: keep the order of TTraceFunctions.
const TTraceFunctions SystemTraceFunctions = {
    StartTraceW, ControlTraceW, EnableTrace,      OpenTraceW,    ProcessTrace, CloseTrace,
    LoadedStopTraceW, GetLogicalDrives, GetDriveTypeW, LoadedFilterVolumeFunctions,
};

TTraceFunctions TraceFunctions = SystemTraceFunctions;
