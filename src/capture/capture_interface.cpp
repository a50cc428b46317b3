#include "capture/capture_interface.h"

#include "drivers/driver_service.h"
#include "log/log_list.h"

TXSpyInterface* CaptureInterface = nullptr;

namespace {

DWORD WINAPI ReaderThreadBody(void* parameter)
{
    return static_cast<TXSpyInterface*>(parameter)->ReadLoop();
}

}  // namespace

TXSpyInterface::TXSpyInterface()
    : Handle(nullptr), ServiceName(nullptr), ServiceKey(nullptr), ReaderThread(nullptr), Features(0), ResourceId(0),
      StopRequested(0), Reader(nullptr), ImageModule(GetModuleHandleW(nullptr))
{
    // LogList is one global, so a second object alive at the same time would initialise it again
    // under the first.
    LogList.Init();
}

TXSpyInterface::~TXSpyInterface()
{
    LogList.Destroy();
}

DWORD TXSpyInterface::Install()
{
    wchar_t target[MAX_PATH];
    GetInstalledDriverPath(ServiceName, target, MAX_PATH);
    DWORD result = CopyDriverFile(ImageModule, target, ServiceName, ResourceId);
    // The copy is tried in either case; a running service then turns its result, success or
    // failure, into ERROR_ALREADY_EXISTS.
    return IsServiceRunning(ServiceName) ? ERROR_ALREADY_EXISTS : result;
}

DWORD TXSpyInterface::ReadLoop()
{
    return 0;
}

DWORD TXSpyInterface::Disconnect()
{
    InterlockedExchange(&StopRequested, 1);
    // The reader must have left its loop before the channel closes and the caller
    // frees the reader's control block.
    if (ReaderThread) {
        WaitForSingleObject(ReaderThread, INFINITE);
        CloseHandle(ReaderThread);
        ReaderThread = nullptr;
    }
    if (Connected())
        CloseHandle(Handle);
    Handle = nullptr;
    Reader = nullptr;
    // Runs after the wait, so the reader cannot append another entry behind the last one taken.
    while (TLogEntry* entry = LogList.TakeFirst())
        FreeLogEntry(entry);
    return 0;
}

DWORD TXSpyInterface::Uninstall()
{
    return DeleteDriverService(ServiceName);
}

DWORD TXSpyInterface::SetCaptureStacks(bool)
{
    return ERROR_NOT_SUPPORTED;
}

void TXSpyInterface::OnVolumeChange(uint32_t eventCode)
{
    (void)eventCode;
}

DWORD TXSpyInterface::StartReaderThread()
{
    // Cleared before the thread exists: a 1 left by an earlier Disconnect would make
    // ReaderShouldStop true from the start.
    StopRequested = 0;
    ReaderThread = CreateThread(nullptr, 0, ReaderThreadBody, this, 0, nullptr);
    if (!ReaderThread)
        return GetLastError();
    SetThreadPriority(ReaderThread, THREAD_PRIORITY_HIGHEST);
    return 0;
}

bool TXSpyInterface::ReaderShouldStop() const
{
    // A null Reader counts as a request to stop, so it has to be set before the thread starts.
    return StopRequested || !Reader || Reader->Closing;
}
