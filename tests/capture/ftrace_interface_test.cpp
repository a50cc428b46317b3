// The FileTrace back-end's session, drive mask and reader against the recording
// stand-in of the event-tracing, volume and filter-manager functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/create_capture_interface.h"
#include "capture/ftrace_events.h"
#include "capture/ftrace_interface.h"
#include "config/startup_state.h"
#include "file_event_builder.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "support/wait.h"
#include "trace_standin.h"

namespace {

// Each letter has the bit of its place in the alphabet, A being bit 0, so 0x03FFFFFF covers all
// 26. The network volumes share one bit above the letters.
constexpr uint32_t DriveC = 1u << 2;
constexpr uint32_t DriveD = 1u << 3;
constexpr uint32_t DriveE = 1u << 4;
constexpr uint32_t Network = 0x10000000;

// Drive links for the device-name table. N: leads to a network device, and E: has no link on
// purpose, so a test can attach a drive that the table does not know. As with the real query,
// *bytes is the full length even when the copy is cut.
bool Links(wchar_t letter, wchar_t* buffer, uint32_t capacity, uint32_t* bytes)
{
    const wchar_t* target = nullptr;
    if (letter == L'C')
        target = L"\\Device\\HarddiskVolume1";
    else if (letter == L'D')
        target = L"\\Device\\HarddiskVolume2";
    else if (letter == L'N')
        target = L"\\Device\\NetShare";
    if (!target)
        return false;
    *bytes = static_cast<uint32_t>(wcslen(target) * sizeof(wchar_t));
    memcpy(buffer, target, *bytes < capacity ? *bytes : capacity);
    return true;
}

// The properties block the session gets, written from the documented layout.
TBytes ExpectedProperties(uint32_t bufferSize)
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // The block is compared byte for byte, so every field not written below is required to be
    // zero. Its 1144 bytes are the 120-byte structure and 1024 bytes behind it, where
    // LoggerNameOffset points for the session's name.
    TBytes block(1144, 0);
    PutAt<uint32_t>(block, 0, 1144);  // Wnode.BufferSize
    PutAt<GUID>(block, 24, FileTraceSessionGuid);
    PutAt<uint32_t>(block, 40, 1);        // Wnode.ClientContext: performance counter clock
    PutAt<uint32_t>(block, 44, 0x20000);  // Wnode.Flags: WNODE_FLAG_TRACED_GUID
    PutAt<uint32_t>(block, 48, bufferSize);
    // The lowest and highest number of buffers follow the processor count: with 8 processors they
    // are 10 and 30.
    PutAt<uint32_t>(block, 52, system.dwNumberOfProcessors + 2);
    PutAt<uint32_t>(block, 56, system.dwNumberOfProcessors + 22);
    PutAt<uint32_t>(block, 64, 0x100);  // LogFileMode: real time
    PutAt<uint32_t>(block, 68, 1);      // FlushTimer
    PutAt<uint32_t>(block, 116, 120);   // LoggerNameOffset
    return block;
}

class FileTraceSession : public testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the back-end exists, so that each of its calls is recorded from the
        // start.
        InstallTraceStandIn();
        Capture = new TFTraceInterface;
        DeviceNameMap.Create(Links);
        ProcessList.Create();
        SetDefaultFilters();
    }
    void TearDown() override
    {
        Drop();
        SetPathLists(nullptr, nullptr);
        ProcessList.Destroy();
        DeviceNameMap.Destroy();
        RemoveTraceStandIn();
    }

    // The enable flags of the per-drive provider's calls, in order.
    std::vector<ULONG> DriveMasksSent()
    {
        std::vector<ULONG> masks;
        for (const TTraceCall& call : StandIn.CallsOf("EnableTrace")) {
            // Installation enables three other providers through the same function, so the calls
            // are told apart by their GUID. The checks inside also show that a mask of 0 is still
            // sent with Enable set to 1.
            if (IsEqualGUID(call.Guid, FileTracePerDriveProvider)) {
                EXPECT_EQ(call.Enable, 1u);
                EXPECT_EQ(call.Level, 4u);
                EXPECT_EQ(call.Handle, StandIn.SessionHandle);
                masks.push_back(call.Flags);
            }
        }
        return masks;
    }
    std::vector<std::string> FunctionsCalled()
    {
        std::vector<std::string> names;
        for (const TTraceCall& call : StandIn.Calls)
            names.push_back(call.Function);
        return names;
    }

    // The back-end's object; one at a time, since each holds the log store.
    void Drop()
    {
        // Without a reader there is nothing to wait for. With one, DetachAll has to come first:
        // stopping the session ends the pending ProcessTrace call, and only then can Disconnect
        // finish with the thread.
        if (Capture && Capture->ReaderThread) {
            Capture->DetachAll();
            Capture->Disconnect();
        }
        delete Capture;
        Capture = nullptr;
    }
    void Renew()
    {
        // The old object must be gone before the new one is made, because both would use the one
        // log store.
        Drop();
        Capture = new TFTraceInterface;
    }

    TFTraceInterface* Capture = nullptr;
};

TEST_F(FileTraceSession, TheBackEndHasOnlyTheFeaturesItsDriverOffers)
{
    EXPECT_STREQ(Capture->ServiceName, L"FileTrace");
    EXPECT_STREQ(Capture->ServiceKey, L"System\\CurrentControlSet\\Services\\FileTrace");
    EXPECT_EQ(Capture->ResourceId, 0u);
    EXPECT_EQ(Capture->Features, 0x09u);
    EXPECT_EQ(Capture->SessionProperties, nullptr);
    EXPECT_EQ(Capture->SessionHandle, 0u);
    EXPECT_EQ(Capture->DriveMask, 0u);
    EXPECT_FALSE(Capture->GetNewVolumes());
    EXPECT_EQ(Capture->CheckVersion(), 0u);
    // 50 is ERROR_NOT_SUPPORTED, this back-end's answer to the settings its driver does not offer.
    EXPECT_EQ(Capture->SetOptions(10, 10), 50u);
    EXPECT_EQ(Capture->SetNameQueryMethod(1), 50u);
    EXPECT_FALSE(Capture->GetControlDevices());
    EXPECT_EQ(Capture->SetControlDevices(true), 50u);
    TDriverStatistics statistics;
    // Filled with a pattern so that the zeros below prove GetStatistics clears the counters even
    // though it reports failure.
    memset(&statistics, 0xCC, sizeof(statistics));
    EXPECT_EQ(Capture->GetStatistics(statistics), 50u);
    for (uint32_t counter : statistics.Counters)
        EXPECT_EQ(counter, 0u);
    EXPECT_EQ(Capture->ResetStatistics(), 50u);
    // None of the questions above may touch the driver or a session, since nothing is installed
    // yet.
    EXPECT_TRUE(StandIn.Calls.empty());
}

TEST_F(FileTraceSession, ANewSessionIsStartedWithTheThreeProviders)
{
    ASSERT_EQ(Capture->Install(), 0u);
    // Wine has no running FileTrace service: the filter is loaded first.
    std::vector<std::string> expected = {"FilterLoad", "ControlTraceW", "StartTraceW", "EnableTrace", "EnableTrace",
                                         "EnableTrace"};
    EXPECT_EQ(FunctionsCalled(), expected);
    EXPECT_EQ(StandIn.CallsOf("FilterLoad")[0].Name, L"FileTrace");

    // The session is looked up by its name, with handle 0, before one is started. Finding it
    // decides whether StartTraceW is called at all.
    TTraceCall query = StandIn.CallsOf("ControlTraceW")[0];
    EXPECT_EQ(query.Handle, 0u);
    EXPECT_EQ(query.Name, L"FileTraceSession");
    EXPECT_EQ(query.Code, static_cast<ULONG>(EVENT_TRACE_CONTROL_QUERY));
    EXPECT_EQ(query.Properties, ExpectedProperties(0));
    TTraceCall start = StandIn.CallsOf("StartTraceW")[0];
    EXPECT_EQ(start.Name, L"FileTraceSession");
    // The start needs a fresh block with a buffer size of 100, where the query had 0. Whatever the
    // query wrote into its block must not be carried over.
    EXPECT_EQ(start.Properties, ExpectedProperties(100));

    struct TEnable {
        const GUID* Provider;
        ULONG Flags;
    } const enables[] = {
        {&FileTraceProvider1, 0xFFFFFFFF}, {&FileTraceProvider2, 0xFFFFFFFF}, {&FileTraceProvider3, 0x38}};
    std::vector<TTraceCall> calls = StandIn.CallsOf("EnableTrace");
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The order of the providers is fixed, and only the third gets a limited set of flags.
        EXPECT_EQ(GuidText(calls[i].Guid), GuidText(*enables[i].Provider)) << i;
        EXPECT_EQ(calls[i].Enable, 1u);
        EXPECT_EQ(calls[i].Flags, enables[i].Flags);
        EXPECT_EQ(calls[i].Level, 4u);
        EXPECT_EQ(calls[i].Handle, StandIn.SessionHandle);
    }
    EXPECT_EQ(Capture->SessionHandle, StandIn.SessionHandle);
    ASSERT_NE(Capture->SessionProperties, nullptr);
    EXPECT_EQ(Capture->DriveMask, 0u);
}

TEST_F(FileTraceSession, ARunningSessionIsReusedWithNoProviderEnabled)
{
    // The query now succeeds and returns the running session's handle. The back-end takes that
    // handle over, and neither starts a session nor enables the providers a second time.
    StandIn.SessionRunning = true;
    StandIn.SessionHandle = 0xB007;
    ASSERT_EQ(Capture->Install(), 0u);
    std::vector<std::string> expected = {"FilterLoad", "ControlTraceW"};
    EXPECT_EQ(FunctionsCalled(), expected);
    EXPECT_EQ(Capture->SessionHandle, 0xB007u);
}

TEST_F(FileTraceSession, AFailedStepEndsTheInstallationWithItsCode)
{
    struct TCase {
        const char* Name;
        HRESULT Load;
        ULONG Start;
        // Answers for successive EnableTrace calls, used up from the front: {0,
        // ERROR_INVALID_PARAMETER} lets the first provider pass and fails the second.
        std::deque<ULONG> Enable;
        DWORD Expected;
        std::vector<std::string> Calls;
    } const cases[] = {
        {"load", static_cast<HRESULT>(0x80070002), 0, {}, 0x80070002, {"FilterLoad"}},
        {"start", S_OK, ERROR_ACCESS_DENIED, {}, ERROR_ACCESS_DENIED, {"FilterLoad", "ControlTraceW", "StartTraceW"}},
        {"second provider",
         S_OK,
         0,
         {0, ERROR_INVALID_PARAMETER},
         ERROR_INVALID_PARAMETER,
         {"FilterLoad", "ControlTraceW", "StartTraceW", "EnableTrace", "EnableTrace"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        InstallTraceStandIn();
        StandIn.LoadResult = c.Load;
        StandIn.StartResult = c.Start;
        StandIn.EnableResults = c.Enable;
        Renew();
        // The code is passed on unchanged. For the filter load this is the full HRESULT
        // 0x80070002, not the Win32 error 2 contained in it.
        EXPECT_EQ(Capture->Install(), c.Expected);
        EXPECT_EQ(FunctionsCalled(), c.Calls);
    }
}

TEST_F(FileTraceSession, NewVolumesSetTheLettersOfAbsentDrives)
{
    ASSERT_EQ(Capture->Install(), 0u);
    StandIn.Volumes = {L"\\Device\\Mup"};
    ASSERT_EQ(Capture->AttachByName(L"C:", L"\\Device\\HarddiskVolume1", true), 0u);
    // 200002 is no Windows error but a notice that network volumes were attached. The mask has
    // still been changed, so a caller must not treat it as a failure.
    ASSERT_EQ(Capture->AttachByName(L"", L"\\Device\\Mup", true), 200002u);
    EXPECT_EQ(Capture->DriveMask, DriveC | Network);

    // C and D exist: every other letter is added, C stays.
    EXPECT_EQ(Capture->SetNewVolumes(true), 0u);
    EXPECT_TRUE(Capture->GetNewVolumes());
    // D stays out because it exists but was never attached; the option adds only letters without a
    // drive. The mask is 0x03FFFFF7 for the letters plus 0x10000000 for the network, together
    // 0x13FFFFF7.
    EXPECT_EQ(Capture->DriveMask, (0x03FFFFFFu & ~DriveD) | Network);
    // Off: only existing letters stay, and the network volumes.
    EXPECT_EQ(Capture->SetNewVolumes(false), 0u);
    EXPECT_FALSE(Capture->GetNewVolumes());
    EXPECT_EQ(Capture->DriveMask, DriveC | Network);
    // One mask is sent for each attach and one for each change of the option, always the full new
    // mask and not just the difference.
    std::vector<ULONG> expected = {DriveC, DriveC | Network, (0x03FFFFFFu & ~DriveD) | Network, DriveC | Network};
    EXPECT_EQ(DriveMasksSent(), expected);

    // The per-drive provider's answer is the result.
    StandIn.EnableResults = {ERROR_INVALID_HANDLE};
    EXPECT_EQ(Capture->SetNewVolumes(true), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileTraceSession, ARemovedDriveLeavesTheMaskUnlessNewVolumesAreLogged)
{
    ASSERT_EQ(Capture->Install(), 0u);
    // Bits 2, 3 and 4 are set, in the same numbering that DriveMask uses, so the two values can be
    // combined directly.
    StandIn.Drives = 0x1C;  // C, D and E
    Capture->AttachByName(L"C:", L"C:", true);
    Capture->AttachByName(L"E:", L"E:", true);
    StandIn.Volumes = {L"\\Device\\Mup"};
    Capture->AttachByName(L"", L"\\Device\\Mup", true);
    size_t sent = DriveMasksSent().size();

    StandIn.Drives = 0x0C;  // E is gone
    Capture->OnVolumeChange(0x8000);  // an arrival changes nothing
    EXPECT_EQ(DriveMasksSent().size(), sent);
    // 0x8004 is the device-removal message and 0x8000 the arrival. On a removal the mask is cut
    // down to the letters that still exist, here C and D, which takes E out; the network bit is no
    // letter and survives.
    Capture->OnVolumeChange(0x8004);
    EXPECT_EQ(Capture->DriveMask, DriveC | Network);
    EXPECT_EQ(DriveMasksSent().back(), DriveC | Network);

    // With new volumes logged, the absent letters come back, E among them.
    Capture->NewVolumes = 1;
    Capture->OnVolumeChange(0x8004);
    EXPECT_EQ(Capture->DriveMask, (0x03FFFFFFu & ~DriveD) | Network);
    EXPECT_EQ(DriveMasksSent().size(), sent + 2);
}

TEST_F(FileTraceSession, AttachingByNameChangesTheDriveMask)
{
    ASSERT_EQ(Capture->Install(), 0u);
    StandIn.Volumes = {L"\\Device\\HarddiskVolume1", L"\\Device\\HarddiskVolume2", L"\\Device\\Mup",
                       L"\\Device\\NetShare"};
    StandIn.DriveTypes[L'N'] = DRIVE_REMOTE;
    // The rows run in order on one object, so each expected mask builds on the row before. A
    // letter in Device selects its bit. Without a letter, a target that has a drive form leaves
    // the mask alone, and one that has none, or a remote drive, counts as a network volume.
    struct TCase {
        const char* Name;
        const wchar_t* Device;
        const wchar_t* Target;
        bool Attach;
        DWORD Result;
        uint32_t Mask;
        bool Detached;
    } const cases[] = {
        {"a local drive", L"D:", L"\\device\\harddiskvolume2", true, 0, DriveD, false},
        {"a lower-case letter", L"c:", L"\\Device\\HarddiskVolume1", true, 0, DriveC | DriveD, false},
        {"a volume the filter manager does not list", L"E:", L"\\Device\\Floppy0", true, 0, DriveC | DriveD | DriveE,
         false},
        {"a name that is no drive letter", L"\\Device\\HarddiskVolume2", L"\\Device\\HarddiskVolume2", true, 0,
         DriveC | DriveD | DriveE, false},
        {"an empty device name", L"", L"\\Device\\HarddiskVolume1", true, 0, DriveC | DriveD | DriveE, false},
        {"a volume without a drive form", L"", L"\\Device\\Mup", true, 200002, DriveC | DriveD | DriveE | Network,
         false},
        {"a remote drive", L"N:", L"\\Device\\NetShare", true, 200002, DriveC | DriveD | DriveE | Network, false},
        {"detaching a local drive", L"D:", L"\\Device\\HarddiskVolume2", false, 0, DriveC | DriveE | Network, true},
        {"detaching the network volumes", L"", L"\\Device\\Mup", false, 200003, DriveC | DriveE, true},
        {"detaching E", L"E:", L"\\Device\\Floppy0", false, 0, DriveC, true},
        {"detaching C", L"C:", L"\\Device\\HarddiskVolume1", false, 0, 0, true},
        // The provider is disabled now: detaching again still reports the network notice.
        {"detaching the network volumes again", L"", L"\\Device\\Mup", false, 200003, 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        size_t sent = DriveMasksSent().size();
        size_t detaches = StandIn.CallsOf("FilterDetach").size();
        EXPECT_EQ(Capture->AttachByName(c.Device, c.Target, c.Attach), c.Result);
        EXPECT_EQ(Capture->DriveMask, c.Mask);
        // Every call sends the mask once, even when its value has not changed, as with the device
        // path given in place of a letter.
        ASSERT_EQ(DriveMasksSent().size(), sent + 1);
        EXPECT_EQ(DriveMasksSent().back(), c.Mask);
        std::vector<TTraceCall> detached = StandIn.CallsOf("FilterDetach");
        // FilterDetach belongs to detaching only; attaching relies on the mask alone and makes no
        // such call.
        ASSERT_EQ(detached.size(), detaches + (c.Detached ? 1 : 0));
        if (c.Detached) {
            EXPECT_EQ(detached.back().Name, L"FileTrace");
            EXPECT_EQ(detached.back().Target, c.Target);
        }
    }
    // The remote drive's root was asked for its type.
    bool askedN = false;
    // The drive type is asked for a root path with its backslash, the form GetDriveTypeW expects;
    // this is how N: is recognised as remote.
    for (const TTraceCall& call : StandIn.CallsOf("GetDriveTypeW"))
        askedN |= call.Name == L"N:\\";
    EXPECT_TRUE(askedN);

    // Another failure of the provider is the result, attaching or detaching.
    StandIn.EnableResults = {ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE};
    EXPECT_EQ(Capture->AttachByName(L"D:", L"\\Device\\HarddiskVolume2", true), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(Capture->AttachByName(L"", L"\\Device\\Mup", false), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileTraceSession, TheVolumesMenuChecksTheVolumesFileTraceIsOn)
{
    StandIn.Volumes = {L"\\Device\\HarddiskVolume1", L"\\Device\\HarddiskVolume2"};
    // FileTrace is listed second, behind another filter, so the check mark appears only if all
    // instances on the volume are searched and not just the first.
    StandIn.Instances[L"\\Device\\HarddiskVolume2"] = {L"Other", L"FileTrace"};
    HMENU menu = CreatePopupMenu();
    EXPECT_EQ(Capture->FillVolumesMenu(menu), 0u);
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    wchar_t text[64];
    GetMenuStringW(menu, 0, text, 64, MF_BYPOSITION);
    // The menu shows drive letters, although the filter manager lists device names; the table
    // filled from Links translates them.
    EXPECT_STREQ(text, L"C:");
    EXPECT_EQ(GetMenuState(menu, 0, MF_BYPOSITION) & MF_CHECKED, 0u);
    GetMenuStringW(menu, 1, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"D:");
    EXPECT_NE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_CHECKED, 0u);
    DestroyMenu(menu);
}

TEST_F(FileTraceSession, DetachAllStopsTheSessionOnce)
{
    ASSERT_EQ(Capture->Install(), 0u);
    // Remembered here because DetachAll clears the member, while the stop call has to receive this
    // very block.
    const void* block = Capture->SessionProperties;
    EXPECT_EQ(Capture->DetachAll(), 0u);
    std::vector<TTraceCall> stops = StandIn.CallsOf("StopTraceW");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].Handle, StandIn.SessionHandle);
    EXPECT_EQ(stops[0].Name, L"(none)");
    EXPECT_EQ(stops[0].PropertiesAddress, block);
    EXPECT_EQ(Capture->SessionProperties, nullptr);
    EXPECT_EQ(Capture->SessionHandle, 0u);
    // The flag records that the stop was asked for, which sets it apart from a session that ended
    // on its own.
    EXPECT_EQ(Capture->StopRequested, 1);
    // With the handle already cleared, a second call succeeds and does nothing, so a caller may
    // detach again without checking first.
    EXPECT_EQ(Capture->DetachAll(), 0u);
    EXPECT_EQ(StandIn.CallsOf("StopTraceW").size(), 1u);
    // Uninstalling unloads the filter and ignores its answer.
    EXPECT_EQ(Capture->Uninstall(), 0u);
    std::vector<TTraceCall> unloads = StandIn.CallsOf("FilterUnload");
    ASSERT_EQ(unloads.size(), 1u);
    EXPECT_EQ(unloads[0].Name, L"FileTrace");
}

// Adds what Connect needs to the session tests: reader settings, an event source and ways to see
// what the reader thread delivered and how it ended.
class FileTraceReader : public FileTraceSession {
protected:
    void SetUp() override
    {
        FileTraceSession::SetUp();
        Control.StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Control.MaxRecords = 10000;
    }
    void TearDown() override
    {
        // The base class ends the reader and deletes the back-end first; the stop event given to
        // Connect may be closed only after that.
        FileTraceSession::TearDown();
        CloseHandle(Control.StopEvent);
    }
    TTraceEvent Read(uint32_t sequence)
    {
        TFileEvent event;
        event.Operation = 0x03;
        event.Sequence = sequence;
        event.ProcessId = GetCurrentProcessId();
        event.Names = NameBlock({L":00000000-", L"\\Device\\HarddiskVolume1\\r.txt", L"", L""});
        // The last two values become the event's thread id and its completion time, which these
        // tests leave unchecked.
        return {FileTraceSessionGuid, BuildFileEvent(event), 77, 0};
    }
    std::vector<uint32_t> Sequences()
    {
        std::vector<uint32_t> sequences;
        // Empties the log store in the order the entries were appended, and frees each one, since
        // taking an entry passes its ownership to the caller.
        while (TLogEntry* entry = LogList.TakeFirst()) {
            sequences.push_back(entry->Sequence);
            FreeLogEntry(entry);
        }
        return sequences;
    }
    DWORD ReaderResult()
    {
        EXPECT_EQ(WaitForSingleObject(Capture->ReaderThread, WaitLimitMs), WAIT_OBJECT_0);
        // Preset to STILL_ACTIVE so that a thread that is still running, or a failed query, is not
        // mistaken for the result 0.
        DWORD code = STILL_ACTIVE;
        GetExitCodeThread(Capture->ReaderThread, &code);
        return code;
    }

    TReaderControl Control = {};
};

TEST_F(FileTraceReader, EachCallDeliversOneBufferAndTheStopEndsTheReader)
{
    ASSERT_EQ(Capture->Install(), 0u);
    ASSERT_EQ(Capture->Connect(Control), 0u);
    // The reader opens the trace on its own thread, so the recorded open can be examined only once
    // its first ProcessTrace call has been seen.
    ASSERT_TRUE(StandIn.WaitForProcessCalls(1));
    std::vector<TTraceCall> opens = StandIn.CallsOf("OpenTraceW");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].Name, L"FileTraceSession");
    // A session read in real time is named by its logger name; the log file name has to stay null,
    // or OpenTraceW would look for a file.
    EXPECT_TRUE(opens[0].LogFileNameNull);
    EXPECT_EQ(opens[0].ProcessTraceMode, 0x100u);
    EXPECT_TRUE(opens[0].Callbacks);

    StandIn.QueueBuffer({Read(1), Read(2)});
    StandIn.QueueBuffer({Read(3)});
    ASSERT_TRUE(StandIn.WaitForBuffers(2));
    // One call per buffer, and the next call waits.
    ASSERT_TRUE(StandIn.WaitForProcessCalls(3));
    std::vector<uint32_t> expected = {1, 2, 3};
    EXPECT_EQ(Sequences(), expected);
    for (const TTraceCall& call : StandIn.CallsOf("ProcessTrace")) {
        EXPECT_EQ(call.Handle, 0x7777u);
        EXPECT_EQ(call.Code, 1u);
    }

    // Stopping the session lets the waiting third call return. The reader must then leave its
    // loop, which is why the count below is still 3.
    EXPECT_EQ(Capture->DetachAll(), 0u);
    EXPECT_EQ(ReaderResult(), 0u);
    EXPECT_EQ(StandIn.CallsOf("ProcessTrace").size(), 3u);
    std::vector<TTraceCall> closes = StandIn.CallsOf("CloseTrace");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].Handle, 0x7777u);
    Capture->Disconnect();
}

TEST_F(FileTraceReader, TheReaderEndsInsteadOfCallingAgainAtOnce)
{
    struct TCase {
        const char* Name;
        // A failure code ends the loop by itself. In the other row ProcessTrace returns 0 at once,
        // and without a look at whether the session still exists the reader would call it again
        // without end.
        ULONG ProcessResult;
        bool StoppedOutside;
    } const cases[] = {
        {"ProcessTrace fails", ERROR_BAD_LENGTH, false},
        {"the session is gone", 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        InstallTraceStandIn();
        Renew();
        ASSERT_EQ(Capture->Install(), 0u);
        StandIn.ProcessResult = c.ProcessResult;
        if (c.StoppedOutside)
            StandIn.StopFromOutside();
        ASSERT_EQ(Capture->Connect(Control), 0u);
        EXPECT_EQ(WaitForSingleObject(Capture->ReaderThread, WaitLimitMs), WAIT_OBJECT_0);
        // Still 0, so the reader ended of its own accord and not because of a request to stop.
        EXPECT_EQ(Capture->StopRequested, 0);
        EXPECT_EQ(StandIn.CallsOf("ProcessTrace").size(), 1u);
        EXPECT_EQ(StandIn.CallsOf("CloseTrace").size(), 1u);
    }
}

TEST_F(FileTraceReader, WithoutATraceTheReaderEndsAtOnce)
{
    // OpenTraceW fails: the reader ends with its error.
    ASSERT_EQ(Capture->Install(), 0u);
    StandIn.OpenError = ERROR_ACCESS_DENIED;
    ASSERT_EQ(Capture->Connect(Control), 0u);
    // The reader passes the error on as its thread's exit code; Connect has already returned 0 by
    // then, because starting the thread succeeded.
    EXPECT_EQ(ReaderResult(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(StandIn.CallsOf("ProcessTrace").empty());

    // No session (the installation failed and the user went on): nothing is opened.
    InstallTraceStandIn();
    StandIn.StartResult = ERROR_ACCESS_DENIED;
    Renew();
    EXPECT_EQ(Capture->Install(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Connect succeeds even without a session. The reader finds no session to open and ends with
    // 0, so a failed installation does not turn into a second error here.
    ASSERT_EQ(Capture->Connect(Control), 0u);
    EXPECT_EQ(WaitForSingleObject(Capture->ReaderThread, WaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(ReaderResult(), 0u);
    EXPECT_TRUE(StandIn.CallsOf("OpenTraceW").empty());
}

// The program's road for FileTrace: chosen, installed, connected, events in the log
// store, stopped and uninstalled.
TEST_F(FileTraceReader, TheBackEndRunsEndToEnd)
{
    // The fixture's own object would share the log store with the one created below. Drop leaves
    // Capture null, so TearDown has nothing more to do for it.
    Drop();
    uint32_t saved = AvailableDrivers;
    AvailableDrivers = AvailableLegacy | AvailableFileTrace;
    uint32_t choice = DriverFileTrace;
    TXSpyInterface* capture = CreateCaptureInterface(&choice);
    // Availability matters only while the back-end is being chosen, so it can be restored before
    // the first check that might leave the test.
    AvailableDrivers = saved;
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(choice, 3u);
    EXPECT_STREQ(capture->ServiceName, L"FileTrace");
    EXPECT_EQ(capture->Features, 0x09u);

    ASSERT_EQ(capture->Install(), 0u);
    ASSERT_EQ(capture->Connect(Control), 0u);
    TFileEvent create;
    create.Operation = 0x00;
    create.Sequence = 11;
    create.ProcessId = GetCurrentProcessId();
    create.IssueTime = 0x01D9000000000000;
    create.FileObject = 0xFFFFFA80000A0000;
    create.Names = NameBlock({L":00000000-", L"\\Device\\HarddiskVolume2\\docs\\x.doc", L"", L""});
    TBytes context(24, 0);
    PutAt<uint32_t>(context, 16, 0x00120089);
    // The second slot holds the disposition in its top byte (1, FILE_OPEN) and the create options
    // 0x60 below it. The third holds the share access 3 in its upper half and the attributes 0x80
    // in its lower half, as the text expected further down shows.
    create.Parameters = ParameterBlock({48, 0x01000060, 0x00030080}, context);
    // The copy keeps the file, the process and the issue time, so the two entries differ only in
    // what is set below.
    TFileEvent read = create;
    read.Operation = 0x03;
    // 0x200 bytes are asked for at offset 0x100000400, which the text splits into 00000001 and
    // 00000400. The 100 data bytes set below become the count read, 64 in hexadecimal.
    read.Parameters = ParameterBlock({0x200, 0, 0x100000400});
    read.Sequence = 12;
    read.Status = 0xC0000011;  // end of file
    read.FastIo = 1;
    read.Data = Pattern(100);
    // Completion lies 50000 and 10000 units of 100 ns after the issue time, which gives durations
    // of 5 and 1 ms.
    StandIn.QueueBuffer({{FileTraceSessionGuid, BuildFileEvent(create), 501, 0x01D9000000000000 + 50000},
                         {FileTraceSessionGuid, BuildFileEvent(read), 502, 0x01D9000000000000 + 10000}});
    ASSERT_TRUE(StandIn.WaitForBuffers(1));
    // Only the start of the next call shows that the first has returned; after that the store can
    // be emptied without racing the reader.
    ASSERT_TRUE(StandIn.WaitForProcessCalls(2));  // the reader waits for the next buffer

    std::vector<TLogEntry*> entries;
    while (TLogEntry* entry = LogList.TakeFirst())
        entries.push_back(entry);
    ASSERT_EQ(entries.size(), 2u);
    struct TExpected {
        uint32_t Sequence;
        uint32_t Kind;
        uint32_t Major;
        uint64_t ThreadId;
        uint32_t Duration;
        uint32_t Status;
        uint64_t Information;
        const wchar_t* MoreInfo;
    } const expected[] = {
        {11, 1, 0, 501, 5, 0, ~0ull,
         L"FILE_OPEN CreOpts: 00000060 Access: 00120089 Share: 00000003 Attrib: 00000080"},
        {12, 2, 3, 502, 1, 0xC0000011, 100, L"Offset 00000001-00000400 ToRead 200 Read 64"},
    };
    for (size_t i = 0; i < 2; ++i) {
        const TLogEntry* entry = entries[i];
        EXPECT_EQ(entry->Sequence, expected[i].Sequence);
        EXPECT_EQ(entry->Kind, expected[i].Kind);
        EXPECT_EQ(entry->MajorFunction, expected[i].Major);
        EXPECT_EQ(entry->ThreadId, expected[i].ThreadId);
        EXPECT_EQ(entry->Duration, expected[i].Duration);
        EXPECT_EQ(entry->Status, expected[i].Status);
        EXPECT_EQ(entry->Information, expected[i].Information);
        EXPECT_EQ(entry->StackFlags, 255u);
        EXPECT_EQ(entry->FileObject, 0xFFFFFA80000A0000u);
        EXPECT_EQ(entry->DeviceObject, 0x00000000FFFFFFFFu);
        EXPECT_EQ(entry->Irp, 0x00000000FFFFFFFFu);
        EXPECT_EQ(entry->FsContext, 0x00000000FFFFFFFFu);
        EXPECT_EQ(entry->FsContext2, 0x00000000FFFFFFFFu);
        EXPECT_EQ(entry->SectionObjectPointer, 0x00000000FFFFFFFFu);
        EXPECT_EQ(entry->IrpFlags, 0xFFFFFFFFu);
        EXPECT_EQ(entry->FileObjectFlags, 0xFFFFFFFFu);
        EXPECT_STREQ(entry->Path, L"D:\\docs\\x.doc");
        // The More info column describes both as IRPs.
        wchar_t text[256];
        capture->FormatMoreInfo(*entry, text, 256, true);
        EXPECT_STREQ(text, expected[i].MoreInfo);
        // These entries were taken straight from the store and nothing else keeps track of them,
        // so each is freed after its checks.
        FreeLogEntry(entries[i]);
    }

    // The order matters: stopping the session releases the reader, the wait lets it close its
    // trace, and only then is the filter unloaded. The call list below fixes the same sequence,
    // with StopTraceW before CloseTrace and FilterUnload last.
    EXPECT_EQ(capture->DetachAll(), 0u);
    EXPECT_EQ(WaitForSingleObject(capture->ReaderThread, WaitLimitMs), WAIT_OBJECT_0);
    EXPECT_EQ(capture->Disconnect(), 0u);
    EXPECT_EQ(capture->Uninstall(), 0u);
    std::vector<std::string> expectedCalls = {"FilterLoad", "ControlTraceW", "StartTraceW", "EnableTrace",
                                              "EnableTrace", "EnableTrace", "OpenTraceW",   "ProcessTrace",
                                              "ProcessTrace", "StopTraceW", "CloseTrace",   "FilterUnload"};
    EXPECT_EQ(FunctionsCalled(), expectedCalls);
    DestroyCaptureInterface(capture);
}

}  // namespace
