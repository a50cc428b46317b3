#include "capture/ingestion.h"

#include "capture/stack_records.h"

#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "base/window_messages.h"

bool PassesStatusAndProcess(bool checkStatus, uint32_t status, uint64_t processId, uint32_t& instance)
{
    instance = 0;
    if (checkStatus && !PassesStatus(status))
        return false;
    return ProcessList.IsLogged(processId, &instance);
}

bool PassesTranslatedPath(wchar_t* path)
{
    return TranslateAndPassesPath(path);
}

bool PassesStatusProcessAndPath(bool checkStatus, uint32_t status, uint64_t processId, wchar_t* path,
                                uint32_t& instance)
{
    return PassesStatusAndProcess(checkStatus, status, processId, instance) && PassesTranslatedPath(path);
}

bool PassesStatusProcessAndPath(bool checkStatus, uint32_t status, uint64_t processId, wchar_t* path,
                                size_t* pathUnits, uint32_t& instance)
{
    return PassesStatusAndProcess(checkStatus, status, processId, instance) &&
           TranslateAndPassesPath(path, pathUnits);
}

size_t RecordPathUnits(const wchar_t* path, size_t areaUnits)
{
    while (areaUnits && path[areaUnits - 1] == L'\0')
        --areaUnits;
    return areaUnits;
}

void AppendCapturedEntry(TLogEntry* entry, uint32_t instance)
{
    SetEntryProcessInstance(*entry, instance);
    LogList.Append(entry);
}

void IngestProcessRecord(bool started, uint64_t processId, const char* imageName, uint8_t backend)
{
    // An exit ends the process's modules. Not a start: the new process's first images
    // are mapped (and told) before the system reports it started.
    if (!started)
        EndProcessModules(processId);
    if (started)
        ProcessList.AddReported(processId, imageName, FilterSettings.LogNewProcesses != 0, backend);
    else
        ProcessList.MarkExited(processId);
    LogList.MarkProcessListChanged();
}

void ReportDriverFlags(uint32_t flags, HWND window)
{
    // The two flags are tested separately, so one record can raise both notices; without a window
    // only the debugger text remains.
    if (flags & DriverFlagOutOfMemory) {
        if (window)
            PostMessageW(window, WMU_DRIVER_OUT_OF_MEMORY, 0, 0);
        OutputDebugStringW(L"Vantrel: Out of memory\n");
    }
    if (flags & DriverFlagAllowanceExceeded) {
        if (window)
            PostMessageW(window, WMU_ALLOWANCE_EXCEEDED, 0, 0);
        OutputDebugStringW(L"Vantrel: Exceeded memory allowance\n");
    }
}

FILETIME EntryTimeOf(int64_t utcTime)
{
    FILETIME utc;
    utc.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(utcTime));
    utc.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(utcTime) >> 32);
    return utc;
}
