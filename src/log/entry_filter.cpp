#include "log/entry_filter.h"

#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/process_list.h"

namespace {

// A process the table does not know would be added, at capture, with the logging
// flag new processes get.
bool ProcessLoggedLocked(const TLogEntry& entry)
{
    if (EntryProcessInstance(entry) != 0) {
        if (const TProcessEntry* process = ProcessList.Instance(EntryProcessInstance(entry)))
            return (process->ProcessFlags & ProcessLogged) != 0;
    }
    if (const TProcessEntry* process = ProcessList.Get(entry.ProcessId & 0xFFFFFFFF))
        return (process->ProcessFlags & ProcessLogged) != 0;
    return FilterSettings.LogNewProcesses != 0;
}

bool PassesCheapTests(const TLogEntry& entry, void* context)
{
    bool fastIoAsIrp = *static_cast<const bool*>(context);
    return EntryPassesKindAndStatus(entry, fastIoAsIrp) && ProcessLoggedLocked(entry);
}

bool PassesPathTest(const TLogEntry& entry, void*)
{
    return PassesPathLocked(entry.Path);
}

}  // namespace

bool EntryPassesKindAndStatus(const TLogEntry& entry, bool fastIoAsIrp)
{
    // Codes below zero (filter-manager operations) are kept as their low byte.
    auto code = static_cast<int8_t>(entry.MajorFunction & 0xFF);
    switch (entry.Kind) {
    case KindIrp:
        if (!PassesRequestKind(code, KindIrp))
            return false;
        break;
    case KindFastIo:
        // A row opened from another capture carries its own back-end's codes.
        if (entry.Backend)
            fastIoAsIrp = entry.Backend == LogBackendFileTrace;
        if (fastIoAsIrp ? !PassesRequestKind(code, KindFastIo) : !PassesFastIoCode(entry.MajorFunction))
            return false;
        break;
    case KindTransaction:
        // Transaction notifications carry no status.
        return PassesRequestKind(0, KindTransaction);
    default:
        return false;
    }
    return PassesStatus(entry.Status);
}

bool FilterLogRows(TLogRows& rows, bool fastIoAsIrp)
{
    // The cheap tests over every row held, then the paths of the rows left.
    ProcessList.Lock(true);
    bool shown = rows.ShowOnly(PassesCheapTests, &fastIoAsIrp);
    ProcessList.Unlock();
    if (!shown)
        return false;
    DeviceNameMap.Lock();
    rows.HideMore(PassesPathTest, nullptr);
    DeviceNameMap.Unlock();
    return true;
}
