#include "capture/trace_functions.h"

#include "capture/optional_functions.h"

namespace {

ULONG WINAPI LoadedStopTraceW(TRACEHANDLE handle, LPCWSTR name, PEVENT_TRACE_PROPERTIES properties)
{
    if (!Optional.StopTraceW)
        return ERROR_PROC_NOT_FOUND;
    return Optional.StopTraceW(handle, name, properties);
}

}  // namespace

const TTraceFunctions SystemTraceFunctions = {
    StartTraceW, ControlTraceW, EnableTrace,      OpenTraceW,    ProcessTrace, CloseTrace,
    LoadedStopTraceW, GetLogicalDrives, GetDriveTypeW, LoadedFilterVolumeFunctions,
};

TTraceFunctions TraceFunctions = SystemTraceFunctions;
