/*
 * Puts fakes in place of the event tracing, volume and filter-manager functions reached through
 * TraceFunctions and Optional. A test calls InstallTraceStandIn first, sets up StandIn, runs the
 * back-end and calls RemoveTraceStandIn at the end. The fakes log calls in StandIn.Calls and
 * answer from StandIn's fields. Queued buffers pass from QueueBuffer to FakeProcessTrace, which
 * hands them to the callbacks FakeOpenTraceW kept. That function blocks while the session runs, so
 * it needs a thread of its own; Lock and two events tie it to the test's thread.
 */
#include "trace_standin.h"

#include <fltuser.h>
#include <objbase.h>
#include <cstring>

#include "capture/optional_functions.h"
#include "support/wait.h"

TTraceStandIn StandIn;

namespace {

// Guards the call log, the buffer queue and the two counters while the fakes run.
// InstallTraceStandIn creates it, so no fake may run before that.
CRITICAL_SECTION Lock;
// Both events reset themselves when a wait takes them. A signal sent before anyone waits is kept,
// but several can merge into one, so the waiters check the shared state again in a loop.
HANDLE QueueChanged;  // ProcessTrace waits on it
HANDLE Progress;      // the test waits on it
// Oldest first; each element is one buffer and leads to one call of the buffer callback.
std::deque<std::vector<TTraceEvent>> Buffers;
uint32_t BuffersDelivered;
uint32_t ProcessCalls;
EVENT_TRACE_LOGFILEW OpenedLog;
// Differs from the default SessionHandle, so a recorded call shows which of the two handles it was
// given.
constexpr TRACEHANDLE TraceHandle = 0x7777;
TTraceFunctions SavedTrace;
TOptionalFunctions SavedOptional;
// Stays true once set: the lock and the events are made once and outlive RemoveTraceStandIn.
// Installed, in contrast, goes back to false there.
bool Initialised;
bool Installed;

struct TLocked {
    TLocked() { EnterCriticalSection(&Lock); }
    ~TLocked() { LeaveCriticalSection(&Lock); }
};

TTraceCall NewCall(const char* function)
{
    TTraceCall call = {};
    call.Function = function;
    return call;
}

void Record(const TTraceCall& call)
{
    TLocked locked;
    StandIn.Calls.push_back(call);
}

// Copies as many bytes as Wnode.BufferSize says, so names stored behind the structure are kept
// too. The caller must have set that size. Null gives an empty block.
TBytes Block(const EVENT_TRACE_PROPERTIES* properties)
{
    if (!properties)
        return {};
    const auto* raw = reinterpret_cast<const uint8_t*>(properties);
    return TBytes(raw, raw + properties->Wnode.BufferSize);
}

// The offset counts from the start of the block, and the block must have room there for the name
// and its terminator: 34 bytes for the 16 characters of FileTraceSession.
void WriteLoggerName(EVENT_TRACE_PROPERTIES* properties, const wchar_t* name)
{
    auto* at = reinterpret_cast<uint8_t*>(properties) + properties->LoggerNameOffset;
    memcpy(at, name, (wcslen(name) + 1) * sizeof(wchar_t));
}

bool IsSessionName(LPCWSTR name)
{
    return name && wcscmp(name, L"FileTraceSession") == 0;
}

ULONG WINAPI FakeStartTraceW(PTRACEHANDLE handle, LPCWSTR name, PEVENT_TRACE_PROPERTIES properties)
{
    TTraceCall call = NewCall("StartTraceW");
    call.Name = name ? name : L"";
    call.Properties = Block(properties);
    // Taken before the name is written into the block, so the log shows what the caller sent and
    // not the answer.
    Record(call);
    // A scripted result comes first and leaves the session state alone. Without one, a second
    // start fails until the session is stopped.
    if (StandIn.StartResult)
        return StandIn.StartResult;
    if (StandIn.SessionRunning)
        return ERROR_ALREADY_EXISTS;
    StandIn.SessionRunning = true;
    *handle = StandIn.SessionHandle;
    WriteLoggerName(properties, name);
    return 0;
}

ULONG WINAPI FakeControlTraceW(TRACEHANDLE handle, LPCWSTR name, PEVENT_TRACE_PROPERTIES properties, ULONG code)
{
    TTraceCall call = NewCall("ControlTraceW");
    call.Name = name ? name : L"";
    call.Handle = handle;
    call.Code = code;
    call.Properties = Block(properties);
    Record(call);
    // Only a query by name of the running session succeeds. Any other control code, a null name or
    // another name gets the not-found answer.
    if (code != EVENT_TRACE_CONTROL_QUERY || !StandIn.SessionRunning || !IsSessionName(name))
        return ERROR_WMI_INSTANCE_NOT_FOUND;
    // A query returns the session's handle in this field, which is how a caller gets hold of a
    // session it did not start.
    properties->Wnode.HistoricalContext = StandIn.SessionHandle;
    properties->BufferSize = 64;
    WriteLoggerName(properties, name);
    return 0;
}

ULONG WINAPI FakeEnableTrace(ULONG enable, ULONG flags, ULONG level, LPCGUID provider, TRACEHANDLE handle)
{
    TTraceCall call = NewCall("EnableTrace");
    call.Enable = enable;
    call.Flags = flags;
    call.Level = level;
    call.Guid = *provider;
    call.Handle = handle;
    Record(call);
    // One scripted answer is used up per call. A nonzero one returns before any state changes; a 0
    // falls through to the normal rules. With {0, 5} the first call behaves normally and the
    // second returns 5.
    if (!StandIn.EnableResults.empty()) {
        ULONG result = StandIn.EnableResults.front();
        StandIn.EnableResults.pop_front();
        if (result)
            return result;
    }
    if (!StandIn.SessionRunning || handle != StandIn.SessionHandle)
        return ERROR_INVALID_HANDLE;
    std::wstring key = GuidText(*provider);
    // Enabling with no flags takes the same path as disabling: it removes an enabled provider, or
    // answers that it was already disabled. Enabling again with other flags replaces the stored
    // ones.
    if (enable && flags) {
        StandIn.EnabledFlags[key] = flags;
        return 0;
    }
    if (!StandIn.EnabledFlags.count(key))
        return ERROR_WMI_ALREADY_DISABLED;
    StandIn.EnabledFlags.erase(key);
    return 0;
}

TRACEHANDLE WINAPI FakeOpenTraceW(PEVENT_TRACE_LOGFILEW logfile)
{
    TTraceCall call = NewCall("OpenTraceW");
    call.Name = logfile->LoggerName ? logfile->LoggerName : L"";
    call.LogFileNameNull = logfile->LogFileName == nullptr;
    call.ProcessTraceMode = logfile->ProcessTraceMode;
    call.Callbacks = logfile->EventCallback && logfile->BufferCallback;
    Record(call);
    // Failure is reported as OpenTraceW does it, with an invalid handle and the reason in the last
    // error.
    if (StandIn.OpenError) {
        SetLastError(StandIn.OpenError);
        return INVALID_PROCESSTRACE_HANDLE;
    }
    // The system keeps its own copy of the log file.
    OpenedLog = *logfile;
    return TraceHandle;
}

// The event lives on the stack and MofData points into the queued data, so both are valid only
// during the callback. A receiver must copy what it wants to keep.
void Deliver(const std::vector<TTraceEvent>& events)
{
    for (const TTraceEvent& e : events) {
        EVENT_TRACE event = {};
        event.Header.Size = static_cast<USHORT>(sizeof(EVENT_TRACE));
        event.Header.Guid = e.Guid;
        event.Header.ThreadId = e.ThreadId;
        event.Header.TimeStamp.QuadPart = e.TimeStamp;
        event.MofData = const_cast<uint8_t*>(e.Data.data());
        event.MofLength = static_cast<ULONG>(e.Data.size());
        OpenedLog.EventCallback(&event);
    }
}

ULONG WINAPI FakeProcessTrace(PTRACEHANDLE handles, ULONG count, LPFILETIME, LPFILETIME)
{
    TTraceCall call = NewCall("ProcessTrace");
    call.Handle = count ? handles[0] : 0;
    call.Code = count;
    Record(call);
    {
        // Counted and signalled before the scripted result is looked at, so WaitForProcessCalls
        // also sees calls that fail at once.
        TLocked locked;
        ++ProcessCalls;
    }
    SetEvent(Progress);
    if (StandIn.ProcessResult)
        return StandIn.ProcessResult;
    for (;;) {
        std::vector<TTraceEvent> buffer;
        bool have = false;
        bool running;
        {
            // The session state and the queue are read under one lock. Because `running` matters
            // only when the queue was empty, buffers queued before a stop are still delivered.
            TLocked locked;
            running = StandIn.SessionRunning;
            if (!Buffers.empty()) {
                buffer = std::move(Buffers.front());
                Buffers.pop_front();
                have = true;
            }
        }
        if (have) {
            // Runs with the lock released, so the test can queue buffers or stop the session while
            // a callback is busy.
            Deliver(buffer);
            ULONG more = OpenedLog.BufferCallback ? OpenedLog.BufferCallback(&OpenedLog) : TRUE;
            {
                TLocked locked;
                // Counted after both callbacks have returned, so once WaitForBuffers succeeds the
                // back-end has finished with that buffer. A buffer whose callback asks to stop is
                // counted too.
                ++BuffersDelivered;
            }
            SetEvent(Progress);
            if (!more)
                return ERROR_CANCELLED;
            continue;
        }
        if (!running)
            return 0;
        // A buffer or stop that arrives between the unlock and this wait has already set the
        // event, so the wait returns at once.
        WaitForSingleObject(QueueChanged, INFINITE);
    }
}

ULONG WINAPI FakeCloseTrace(TRACEHANDLE handle)
{
    TTraceCall call = NewCall("CloseTrace");
    call.Handle = handle;
    Record(call);
    return 0;
}

// Stops the session whatever handle or name is passed, and succeeds even if none is running.
// "(none)" keeps a null name apart from an empty one in the log.
ULONG WINAPI FakeStopTraceW(TRACEHANDLE handle, LPCWSTR name, PEVENT_TRACE_PROPERTIES properties)
{
    TTraceCall call = NewCall("StopTraceW");
    call.Handle = handle;
    call.Name = name ? name : L"(none)";
    call.Properties = Block(properties);
    call.PropertiesAddress = properties;
    Record(call);
    {
        TLocked locked;
        StandIn.SessionRunning = false;
    }
    // Set after the state has changed. Set earlier, it could wake FakeProcessTrace while the
    // session still looks alive and leave it waiting again.
    SetEvent(QueueChanged);
    return 0;
}

DWORD WINAPI FakeGetLogicalDrives()
{
    // Bit 0 is drive A, so the default 0x0C, which is 4 + 8, sets bits 2 and 3.
    return StandIn.Drives;
}

UINT WINAPI FakeGetDriveTypeW(LPCWSTR root)
{
    TTraceCall call = NewCall("GetDriveTypeW");
    call.Name = root;
    Record(call);
    // Looked up by the root's first character alone, and case matters: "C:\" finds the entry for
    // L'C'.
    auto found = StandIn.DriveTypes.find(root[0]);
    return found == StandIn.DriveTypes.end() ? DRIVE_FIXED : found->second;
}

// Volume and instance lists: the handle is the index of the next entry.
struct TFind {
    size_t Next;
    std::vector<std::wstring> Names;
};

HRESULT VolumeEntry(TFind* find, LPVOID buffer, DWORD bytes, LPDWORD returned)
{
    if (find->Next >= find->Names.size())
        return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    const std::wstring& name = find->Names[find->Next++];
    auto* basic = static_cast<FILTER_VOLUME_BASIC_INFORMATION*>(buffer);
    // The structure ends in a one-character array, so the size runs from the name's offset and has
    // no terminator. \Device\HarddiskVolume1 has 23 characters: 2 + 46 = 48 bytes.
    DWORD needed = static_cast<DWORD>(offsetof(FILTER_VOLUME_BASIC_INFORMATION, FilterVolumeName) +
                                      name.size() * sizeof(wchar_t));
    *returned = needed;
    if (needed > bytes)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    basic->FilterVolumeNameLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    memcpy(basic->FilterVolumeName, name.data(), name.size() * sizeof(wchar_t));
    return S_OK;
}

HRESULT WINAPI FakeVolumeFindFirst(int, LPVOID buffer, DWORD bytes, LPDWORD returned, HANDLE* handle)
{
    // The search works on its own copy of the names. On success the handle owns it until
    // FakeFindClose; on failure, which includes an empty list, it is freed here and the handle is
    // invalid.
    auto* find = new TFind{0, StandIn.Volumes};
    HRESULT result = VolumeEntry(find, buffer, bytes, returned);
    if (FAILED(result)) {
        delete find;
        *handle = INVALID_HANDLE_VALUE;
        return result;
    }
    *handle = find;
    return result;
}

HRESULT WINAPI FakeVolumeFindNext(HANDLE handle, int, LPVOID buffer, DWORD bytes, LPDWORD returned)
{
    return VolumeEntry(static_cast<TFind*>(handle), buffer, bytes, returned);
}

HRESULT WINAPI FakeFindClose(HANDLE handle)
{
    // Volume and instance searches are both TFind objects, so one close function serves both. A
    // handle may be closed only once.
    delete static_cast<TFind*>(handle);
    return S_OK;
}

HRESULT InstanceEntry(TFind* find, LPVOID buffer, DWORD bytes, LPDWORD returned)
{
    if (find->Next >= find->Names.size())
        return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    const std::wstring& filter = find->Names[find->Next++];
    auto* full = static_cast<INSTANCE_FULL_INFORMATION*>(buffer);
    DWORD needed = static_cast<DWORD>(sizeof(*full) + filter.size() * sizeof(wchar_t));
    *returned = needed;
    if (needed > bytes)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    memset(full, 0, sizeof(*full));
    full->FilterNameLength = static_cast<USHORT>(filter.size() * sizeof(wchar_t));
    // The filter name sits right behind the structure, and its offset counts from the structure's
    // start.
    full->FilterNameBufferOffset = static_cast<USHORT>(sizeof(*full));
    memcpy(static_cast<uint8_t*>(buffer) + sizeof(*full), filter.data(), filter.size() * sizeof(wchar_t));
    return S_OK;
}

HRESULT WINAPI FakeInstanceFindFirst(LPCWSTR volume, int, LPVOID buffer, DWORD bytes, LPDWORD returned,
                                     HANDLE* handle)
{
    // Indexing the map adds an empty list for a volume the test did not name, so such a volume
    // reports no more items.
    auto* find = new TFind{0, StandIn.Instances[volume]};
    HRESULT result = InstanceEntry(find, buffer, bytes, returned);
    if (FAILED(result)) {
        delete find;
        *handle = INVALID_HANDLE_VALUE;
        return result;
    }
    *handle = find;
    return result;
}

HRESULT WINAPI FakeInstanceFindNext(HANDLE handle, int, LPVOID buffer, DWORD bytes, LPDWORD returned)
{
    return InstanceEntry(static_cast<TFind*>(handle), buffer, bytes, returned);
}

HRESULT WINAPI FakeFilterLoad(LPCWSTR name)
{
    TTraceCall call = NewCall("FilterLoad");
    call.Name = name;
    Record(call);
    return StandIn.LoadResult;
}

HRESULT WINAPI FakeFilterUnload(LPCWSTR name)
{
    TTraceCall call = NewCall("FilterUnload");
    call.Name = name;
    Record(call);
    return E_FAIL;  // the back-end ignores it
}

HRESULT WINAPI FakeFilterDetach(LPCWSTR filter, LPCWSTR volume, LPCWSTR instance)
{
    TTraceCall call = NewCall("FilterDetach");
    call.Name = filter;
    // The suffix records only that an instance name was given, not which one.
    call.Target = std::wstring(volume) + (instance ? L"|instance" : L"");
    Record(call);
    return E_FAIL;  // the back-end ignores it
}

// The order must match the members of TTraceFunctions, since the entries are assigned by position.
// FakeFindClose appears once for volumes and once for instances.
const TTraceFunctions StandInFunctions = {
    FakeStartTraceW,
    FakeControlTraceW,
    FakeEnableTrace,
    FakeOpenTraceW,
    FakeProcessTrace,
    FakeCloseTrace,
    FakeStopTraceW,
    FakeGetLogicalDrives,
    FakeGetDriveTypeW,
    {FakeVolumeFindFirst, FakeVolumeFindNext, FakeFindClose, FakeInstanceFindFirst, FakeInstanceFindNext,
     FakeFindClose},
};

// Both counters share the Progress event, so a wake-up may concern the other one; the loop
// compares again each time. The count is checked before the first wait, so a total already reached
// returns at once.
bool WaitForCount(const uint32_t& counter, uint32_t count)
{
    DWORD deadline = GetTickCount() + WaitLimitMs;
    for (;;) {
        {
            TLocked locked;
            if (counter >= count)
                return true;
        }
        DWORD now = GetTickCount();
        // The signed difference stays right when the tick count wraps: with a deadline of 0x10 and
        // now at 0xFFFFFFF0 it is 32 ms.
        if (static_cast<LONG>(deadline - now) <= 0)
            return false;
        WaitForSingleObject(Progress, deadline - now);
    }
}

}  // namespace

std::wstring GuidText(const GUID& guid)
{
    // The text is 38 characters with braces and hyphens, plus the terminator, so 40 is enough.
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

std::vector<TTraceCall> TTraceStandIn::CallsOf(const char* function)
{
    // The result holds copies, so the test can go through them while another thread adds calls.
    TLocked locked;
    std::vector<TTraceCall> found;
    for (const TTraceCall& call : Calls)
        if (call.Function == function)
            found.push_back(call);
    return found;
}

void TTraceStandIn::QueueBuffer(std::vector<TTraceEvent> events)
{
    {
        TLocked locked;
        Buffers.push_back(std::move(events));
    }
    SetEvent(QueueChanged);
}

bool TTraceStandIn::WaitForBuffers(uint32_t count)
{
    // The total runs from InstallTraceStandIn, not from the last wait: after waiting for 1, the
    // next buffer is 2.
    return WaitForCount(BuffersDelivered, count);
}

bool TTraceStandIn::WaitForProcessCalls(uint32_t count)
{
    return WaitForCount(ProcessCalls, count);
}

void TTraceStandIn::StopFromOutside()
{
    {
        TLocked locked;
        // Ends the session as FakeStopTraceW does but logs no call, so StopTraceW in the log still
        // means the back-end stopped it.
        SessionRunning = false;
    }
    SetEvent(QueueChanged);
}

void InstallTraceStandIn()
{
    if (!Initialised) {
        InitializeCriticalSection(&Lock);
        QueueChanged = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        Progress = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        Initialised = true;
    }
    // The reset below takes no lock, so a FakeProcessTrace from an earlier test must have returned
    // by now.
    StandIn = TTraceStandIn{};
    Buffers.clear();
    BuffersDelivered = 0;
    ProcessCalls = 0;
    OpenedLog = {};
    // Saved only on the first of several installs. Otherwise a second install without a removal
    // would save the fakes as the real functions.
    if (!Installed) {
        SavedTrace = TraceFunctions;
        SavedOptional = Optional;
        Installed = true;
    }
    TraceFunctions = StandInFunctions;
    Optional.FilterLoad = FakeFilterLoad;
    Optional.FilterUnload = FakeFilterUnload;
    Optional.FilterDetach = FakeFilterDetach;
}

void RemoveTraceStandIn()
{
    // Needs an earlier InstallTraceStandIn, which fills the saved tables. StandIn is left alone,
    // so its log can still be read afterwards.
    TraceFunctions = SavedTrace;
    Optional = SavedOptional;
    Installed = false;
}
