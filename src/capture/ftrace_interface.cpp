/*
 * Captures file activity through a real-time event-tracing session rather than a driver handle.
 * Install loads the filter and starts or takes over the session, Connect copies the session's
 * logger name and starts the reader thread, and ReadLoop takes buffers whose events go to
 * FileTraceEventCallback. Which volumes are traced is held in DriveMask; SetNewVolumes,
 * OnVolumeChange and AttachByName edit it and then send it whole. SessionProperties and
 * SessionHandle are set by StartSession and cleared by DetachAll, so the session must be started
 * before Connect has a name to copy.
 */
#include "capture/ftrace_interface.h"

#include <evntcons.h>

#include <cwchar>

#include "base/heap.h"
#include "capture/filter_volumes.h"
#include "capture/ftrace_events.h"
#include "capture/optional_functions.h"
#include "capture/trace_functions.h"
#include "drivers/driver_service.h"
#include "format/request_details.h"
#include "log/device_name_map.h"

namespace {

constexpr HRESULT NoFilterLibrary = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
constexpr uint32_t Provider3Flags = 0x38;
constexpr ULONG QueryPerformanceCounterClock = 1;
constexpr ULONG NewSessionBufferKilobytes = 100;
constexpr uint32_t DeviceRemoveComplete = 0x8004;  // DBT_DEVICEREMOVECOMPLETE

struct TProvider {
    const GUID* Guid;
    ULONG Flags;
};

// Each ProcessTrace call delivers one buffer: the callback counts it and ends the call.
ULONG WINAPI EndAfterOneBuffer(PEVENT_TRACE_LOGFILEW logfile)
{
    if (logfile && logfile->Context)
        ++*static_cast<LONG*>(logfile->Context);
    // FALSE makes ProcessTrace return, which gives ReadLoop a chance to test for a stop between
    // buffers.
    return FALSE;
}

// Zero means "not a letter", and callers rely on that both as a test and as an empty mask. For 'c'
// the letter becomes 'C' and the result is 1 << 2 = 4.
uint32_t LetterBit(wchar_t letter)
{
    if (letter >= L'a' && letter <= L'z')
        letter = static_cast<wchar_t>(letter - L'a' + L'A');
    if (letter < L'A' || letter > L'Z')
        return 0;
    return 1u << (letter - L'A');
}

// Target is the input; the two flags start false and are written only when a listed volume matches
// it.
struct TVolumeSearch {
    const wchar_t* Target;
    bool Listed;
    bool Local;
};

bool CheckListedVolume(const wchar_t* volumeName, void* context)
{
    auto* search = static_cast<TVolumeSearch*>(context);
    if (_wcsicmp(volumeName, search->Target) != 0)
        return true;
    search->Listed = true;
    // A volume is local when its drive form names a root that is not remote.
    wchar_t name[MAX_PATH + 4];
    // wcsncpy leaves no terminator when the source fills the count, so one is written behind it.
    // The copy is needed because Translate changes the name in place.
    wcsncpy(name, volumeName, MAX_PATH);
    name[MAX_PATH] = L'\0';
    DeviceNameMap.Translate(name);
    // An empty name fails the letter test first.
    bool driveForm = LetterBit(name[0]) != 0 && name[1] == L':';
    if (driveForm) {
        wchar_t root[4] = {name[0], L':', L'\\', L'\0'};
        search->Local = TraceFunctions.GetDriveTypeW(root) != DRIVE_REMOTE;
    }
    return false;
}

}  // namespace

TFTraceInterface::TFTraceInterface() : SessionProperties(nullptr), SessionHandle(0), DriveMask(0), NewVolumes(0)
{
    ServiceName = L"FileTrace";
    ServiceKey = L"System\\CurrentControlSet\\Services\\FileTrace";
    ResourceId = 0;
    Features = FeatureFastIoAsIrp | FeatureNewVolumes;
    LoggerName[0] = L'\0';
}

TFTraceInterface::~TFTraceInterface()
{
    HeapRelease(SessionProperties);
}

// A filter that already runs is not loaded again; both ways end in StartSession, whose code is the
// result.
DWORD TFTraceInterface::Install()
{
    if (!IsServiceRunning(ServiceName)) {
        if (!Optional.FilterLoad)
            return static_cast<DWORD>(NoFilterLibrary);
        HRESULT result = Optional.FilterLoad(ServiceName);
        if (FAILED(result))
            return static_cast<DWORD>(result);
    }
    return StartSession();
}

DWORD TFTraceInterface::StartSession()
{
    HeapRelease(SessionProperties);
    // Zero means "no session" to ReadLoop and DetachAll, so a handle from an earlier start must
    // not survive a failed one.
    SessionHandle = 0;
    SessionProperties = static_cast<EVENT_TRACE_PROPERTIES*>(HeapAllocZero(SessionPropertiesBytes));
    if (!SessionProperties)
        return ERROR_NOT_ENOUGH_MEMORY;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    EVENT_TRACE_PROPERTIES* properties = SessionProperties;
    // The size covers the name area too: 1144 - 120 = 1024 bytes, room for 512 units.
    properties->Wnode.BufferSize = SessionPropertiesBytes;
    properties->Wnode.Guid = FileTraceSessionGuid;
    properties->Wnode.ClientContext = QueryPerformanceCounterClock;
    properties->Wnode.Flags = WNODE_FLAG_TRACED_GUID;
    // Buffer counts grow with the processors: 8 of them give a minimum of 10 and a maximum of 30.
    properties->MinimumBuffers = system.dwNumberOfProcessors + 2;
    properties->MaximumBuffers = system.dwNumberOfProcessors + 22;
    properties->LogFileMode = EVENT_TRACE_REAL_TIME_MODE;
    // Seconds: a partly filled buffer is delivered after this time, so a few events need not wait
    // for a full one.
    properties->FlushTimer = 1;
    properties->LoggerNameOffset = SessionLoggerNameOffset;

    // A session that runs already (the boot-time one, or another program's start)
    // keeps the providers and drive mask it was started with.
    if (TraceFunctions.ControlTraceW(0, FileTraceSessionName, properties, EVENT_TRACE_CONTROL_QUERY) == ERROR_SUCCESS) {
        // A successful query returns the running session's handle in this field.
        SessionHandle = properties->Wnode.HistoricalContext;
        return 0;
    }
    // Any failed query leads here, not just one that found no session.
    properties->BufferSize = NewSessionBufferKilobytes;
    ULONG result = TraceFunctions.StartTraceW(&SessionHandle, FileTraceSessionName, properties);
    if (result != ERROR_SUCCESS)
        return result;
    const TProvider providers[] = {
        {&FileTraceProvider1, 0xFFFFFFFF}, {&FileTraceProvider2, 0xFFFFFFFF}, {&FileTraceProvider3, Provider3Flags}};
    for (const TProvider& provider : providers) {
        result = TraceFunctions.EnableTrace(TRUE, provider.Flags, TraceLevel, provider.Guid, SessionHandle);
        if (result != ERROR_SUCCESS)
            return result;
    }
    return 0;
}

DWORD TFTraceInterface::Connect(TReaderControl& control)
{
    Reader = &control;
    LoggerName[0] = L'\0';
    if (SessionProperties) {
        // The name the system wrote behind the fixed part, terminated within the block.
        const auto* name = reinterpret_cast<const wchar_t*>(reinterpret_cast<const uint8_t*>(SessionProperties) +
                                                            SessionLoggerNameOffset);
        // At most 511 units are taken, which leaves the last of the 512 for the terminator.
        size_t units = wcsnlen(name, _countof(LoggerName) - 1);
        wmemcpy(LoggerName, name, units);
        LoggerName[units] = L'\0';
    }
    return StartReaderThread();
}

DWORD TFTraceInterface::ReadLoop()
{
    // Without a session (the user went on after a failed installation) there is
    // nothing to read.
    if (!SessionHandle)
        return 0;
    LONG buffers = 0;  // counted by the buffer callback, on this thread
    EVENT_TRACE_LOGFILEW logfile = {};
    logfile.LoggerName = LoggerName;
    logfile.LogFileName = nullptr;
    // Without the event-record mode flag, events arrive in the older EVENT_TRACE form that
    // EventCallback takes.
    logfile.ProcessTraceMode = PROCESS_TRACE_MODE_REAL_TIME;
    logfile.EventCallback = FileTraceEventCallback;
    logfile.BufferCallback = EndAfterOneBuffer;
    logfile.Context = &buffers;
    TRACEHANDLE trace = TraceFunctions.OpenTraceW(&logfile);
    if (trace == INVALID_PROCESSTRACE_HANDLE) {
        DWORD error = GetLastError();
        // The fallback keeps a failed open from being returned as 0, which would read as a normal
        // end.
        return error ? error : ERROR_INVALID_HANDLE;
    }
    while (!ReaderShouldStop()) {
        LONG before = buffers;
        ULONG result = TraceFunctions.ProcessTrace(&trace, 1, nullptr, nullptr);
        // The call ends after a buffer, reporting the cancel the buffer callback asked
        // for (or success). Any other failure, or a return without a buffer (the
        // session is gone), would make the next call return at once: the loop ends.
        bool delivered = buffers != before;
        if (!delivered || (result != ERROR_SUCCESS && result != ERROR_CANCELLED))
            break;
    }
    // This closes only the reading side; the session itself is stopped in DetachAll.
    TraceFunctions.CloseTrace(trace);
    return 0;
}

// The stop flag is raised before the session is stopped, because stopping it can end a
// ProcessTrace call that is waiting for a buffer. Clearing the pointer and handle makes a second
// call do nothing more than raise the flag, and leaves the destructor no freed block to release.
DWORD TFTraceInterface::DetachAll()
{
    InterlockedExchange(&StopRequested, 1);
    if (SessionProperties) {
        if (SessionHandle)
            TraceFunctions.StopTraceW(SessionHandle, nullptr, SessionProperties);
        HeapRelease(SessionProperties);
        SessionProperties = nullptr;
        SessionHandle = 0;
    }
    return 0;
}

DWORD TFTraceInterface::Uninstall()
{
    if (Optional.FilterUnload)
        Optional.FilterUnload(ServiceName);
    return 0;
}

DWORD TFTraceInterface::CheckVersion()
{
    return 0;
}

DWORD TFTraceInterface::SetOptions(uint32_t maxRecords, uint32_t maxNames)
{
    (void)maxRecords;
    (void)maxNames;
    return ERROR_NOT_SUPPORTED;
}

DWORD TFTraceInterface::SetNameQueryMethod(uint32_t method)
{
    (void)method;
    return ERROR_NOT_SUPPORTED;
}

bool TFTraceInterface::GetControlDevices()
{
    return false;
}

DWORD TFTraceInterface::SetControlDevices(bool on)
{
    (void)on;
    return ERROR_NOT_SUPPORTED;
}

bool TFTraceInterface::GetNewVolumes()
{
    return NewVolumes != 0;
}

uint32_t TFTraceInterface::AbsentLetters()
{
    // With only C and D present, GetLogicalDrives gives 0xC and the result is 0x03FFFFF3. The mask
    // removes the bits above Z.
    return ~TraceFunctions.GetLogicalDrives() & DriveMaskLetters;
}

DWORD TFTraceInterface::SendDriveMask()
{
    // The flags replace the provider's earlier ones, so DriveMask must be complete before the
    // call.
    return TraceFunctions.EnableTrace(TRUE, DriveMask, TraceLevel, &FileTracePerDriveProvider, SessionHandle);
}

DWORD TFTraceInterface::SetNewVolumes(bool on)
{
    // Letters without a drive stand for volumes still to come: with their bits set beforehand, a
    // new drive is traced as soon as it appears. Bits of present drives are left as they are.
    NewVolumes = on;
    uint32_t absent = AbsentLetters();
    if (on)
        DriveMask |= absent;
    else
        DriveMask &= ~absent;  // the network bit is no letter and stays
    return SendDriveMask();
}

void TFTraceInterface::OnVolumeChange(uint32_t eventCode)
{
    if (eventCode != DeviceRemoveComplete)
        return;
    // The removed drive's letter now counts as absent. Its bit may be left from an attach, so it
    // is cleared, and set again only if new volumes are wanted: with E gone, bit 4 (0x10) follows
    // NewVolumes.
    uint32_t absent = AbsentLetters();
    DriveMask &= ~absent;
    if (NewVolumes)
        DriveMask |= absent;
    SendDriveMask();
}

bool TFTraceInterface::IsLocalVolume(const wchar_t* targetPath)
{
    // A volume the filter manager does not list counts as local; a listed one
    // without a drive form as a network volume.
    TVolumeSearch search = {targetPath, false, false};
    ForEachFilterVolume(TraceFunctions.Volumes, CheckListedVolume, &search);
    return !search.Listed || search.Local;
}

// Local volumes have one bit per letter, but all network volumes share one, so attaching or
// detaching one of them affects them all. The two special codes at the end tell the caller this;
// they are returned only after the mask was accepted and do not mean failure.
DWORD TFTraceInterface::AttachByName(const wchar_t* deviceName, const wchar_t* targetPath, bool attach)
{
    bool local = IsLocalVolume(targetPath ? targetPath : L"");
    uint32_t bit = DriveMaskNetwork;
    // A local volume without a drive letter gives 0, which leaves the mask unchanged although it
    // is still sent.
    if (local)
        bit = deviceName ? LetterBit(deviceName[0]) : 0;
    DWORD result;
    if (attach) {
        DriveMask |= bit;
        result = SendDriveMask();
    } else {
        DriveMask &= ~bit;
        result = SendDriveMask();
        if (Optional.FilterDetach && targetPath)
            Optional.FilterDetach(ServiceName, targetPath, nullptr);
        // A provider that is already disabled is the state a detach wants, so this counts as
        // success.
        if (result == ERROR_WMI_ALREADY_DISABLED)
            result = 0;
    }
    if (result != 0)
        return result;
    if (local)
        return 0;
    return attach ? ErrorAttachedAllNetwork : ErrorDetachedAllNetwork;
}

DWORD TFTraceInterface::FillVolumesMenu(HMENU menu)
{
    FillFilterVolumesMenu(TraceFunctions.Volumes, ServiceName, menu);
    return 0;
}

DWORD TFTraceInterface::GetStatistics(TDriverStatistics& statistics)
{
    // The caller gets zeros rather than stale numbers, even though the call reports no support.
    statistics = TDriverStatistics{};
    return ERROR_NOT_SUPPORTED;
}

DWORD TFTraceInterface::ResetStatistics()
{
    return ERROR_NOT_SUPPORTED;
}

void TFTraceInterface::FormatMoreInfo(const TLogEntry& entry, wchar_t* buffer, size_t capacity, bool singleLine)
{
    FormatIrpDetails(entry, buffer, capacity, singleLine);
}
