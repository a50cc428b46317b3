#include "log/log_file_writer.h"

#include <cstring>
#include <cwchar>

#include "base/file_version_info.h"
#include "base/heap.h"
#include "base/text_format.h"
#include "log/process_list.h"

namespace {

constexpr size_t WriteBufferBytes = 256 * 1024;

void ReadProgramVersion(uint16_t version[4])
{
    wchar_t path[MAX_PATH] = {};
    if (!GetModuleFileNameW(nullptr, path, MAX_PATH - 1))
        return;
    void* block = ReadFileVersionInfo(path);
    if (!block)
        return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT bytes = 0;
    // Each DWORD holds two numbers: 0x00020005 gives 2 and 5. When a step fails the version stays
    // as the caller set it, which is all zeros in FillLogFileInfo.
    if (QueryFileVersionValue(block, L"\\", reinterpret_cast<void**>(&fixed), &bytes) && fixed &&
        bytes >= sizeof(VS_FIXEDFILEINFO)) {
        version[0] = HIWORD(fixed->dwFileVersionMS);
        version[1] = LOWORD(fixed->dwFileVersionMS);
        version[2] = HIWORD(fixed->dwFileVersionLS);
        version[3] = LOWORD(fixed->dwFileVersionLS);
    }
    HeapRelease(block);
}

}  // namespace

void FillLogFileInfo(TLogFileInfo& info, uint32_t backend, FILETIME captureStart)
{
    memset(&info, 0, sizeof(info));
    ReadProgramVersion(info.ProgramVersion);
    OSVERSIONINFOW os = {};
    os.dwOSVersionInfoSize = sizeof(os);
    if (GetVersionExW(&os)) {
        info.OsMajor = os.dwMajorVersion;
        info.OsMinor = os.dwMinorVersion;
        info.OsBuild = os.dwBuildNumber;
    }
    info.Backend = backend;
    info.CaptureStart = captureStart;
    DWORD units = LogFileComputerNameUnits;
    if (!GetComputerNameExW(ComputerNameDnsHostname, info.ComputerName, &units)) {
        // The failed call may have changed the unit count, so the capacity is set again before the
        // fallback.
        units = LogFileComputerNameUnits;
        if (!GetComputerNameW(info.ComputerName, &units))
            info.ComputerName[0] = L'\0';
    }
    info.ComputerName[LogFileComputerNameUnits - 1] = L'\0';
}

DWORD TLogFileWriter::Begin(const wchar_t* target, const TLogFileInfo& info)
{
    Abandon();
    Failure = 0;
    EntryCount = 0;
    ProcessCount = 0;
    Used = 0;
    Buffer = static_cast<uint8_t*>(HeapAllocZero(WriteBufferBytes));
    if (!Buffer) {
        Abandon();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (DWORD error = BeginSafeFile(&File, target); error != 0) {
        Abandon();
        return error;
    }

    TLogFileHeader header = {};
    memcpy(header.Magic, LogFileMagic, sizeof(header.Magic));
    header.FormatVersion = LogFileVersion;
    header.HeaderBytes = sizeof(TLogFileHeader);
    memcpy(header.ProgramVersion, info.ProgramVersion, sizeof(header.ProgramVersion));
    header.OsMajor = info.OsMajor;
    header.OsMinor = info.OsMinor;
    header.OsBuild = info.OsBuild;
    header.Backend = info.Backend;
    header.CaptureStart = (static_cast<uint64_t>(info.CaptureStart.dwHighDateTime) << 32) |
                          info.CaptureStart.dwLowDateTime;
    for (uint32_t i = 0; i + 1 < LogFileComputerNameUnits && info.ComputerName[i]; ++i)
        header.ComputerName[i] = info.ComputerName[i];
    return Put(&header, sizeof(header));
}

namespace {

// A FILETIME in UTC as the file keeps it (local time); the two markers stay as they are.
uint64_t FileTimeOfModule(uint64_t utc)
{
    if (utc == 0 || utc == ModuleStillLoaded)
        return utc;
    FILETIME in = {static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
    FILETIME local = {};
    FileTimeToLocalFileTime(&in, &local);
    return uint64_t{local.dwHighDateTime} << 32 | local.dwLowDateTime;
}

}  // namespace

DWORD TLogFileWriter::WriteEntry(const TLogEntry& entry, const TStackTable& stacks)
{
    TLogFileEntry fixed = {};
    fixed.Number = entry.Number;
    fixed.Sequence = entry.Sequence;
    FILETIME local = LocalTimeSent(entry);
    fixed.TimeSent = (static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
    fixed.ProcessId = entry.ProcessId;
    fixed.ThreadId = entry.ThreadId;
    fixed.Duration = entry.Duration;
    fixed.Kind = entry.Kind;
    fixed.DeviceObject = entry.DeviceObject;
    const TLogEntryTail& tail = EntryTail(entry);
    fixed.Transaction = tail.Transaction;
    fixed.MajorFunction = entry.MajorFunction;
    fixed.MinorFunction = entry.MinorFunction;
    fixed.IrpFlags = entry.IrpFlags;
    fixed.FileObjectFlags = entry.FileObjectFlags;
    fixed.Irp = entry.Irp;
    fixed.TopLevelIrp = entry.TopLevelIrp;
    fixed.FileObject = entry.FileObject;
    fixed.FsContext = entry.FsContext;
    fixed.FsContext2 = entry.FsContext2;
    fixed.SectionObjectPointer = entry.SectionObjectPointer;
    fixed.StackFlags = entry.StackFlags;
    fixed.DesiredAccess = tail.DesiredAccess;
    GetEntryParameters(entry, fixed.Parameters);
    fixed.FcbHeader = tail.FcbHeader;
    fixed.SectionPointers = tail.SectionPointers;
    fixed.FastIoOffset = tail.FastIoOffset;
    fixed.FastIoLength = tail.FastIoLength;
    fixed.Status = entry.Status;
    fixed.Information = entry.Information;
    fixed.FastIoWait = tail.FastIoWait;
    // Rows opened from another capture keep their own back-end; the header names this one's.
    fixed.Backend = entry.Backend;
    fixed.Marks = entry.Marks;

    const uint8_t* extra = EntryExtraData(entry);
    uint32_t extraLength = extra ? entry.ExtraLength : 0;
    if (extraLength > MaxExtraLength)
        extraLength = MaxExtraLength;
    // The whole path, a NUL inside it included.
    size_t pathUnits = entry.Path ? entry.PathUnits : 0;
    if (pathUnits > LogFileMaxPathUnits)
        pathUnits = LogFileMaxPathUnits;
    fixed.ExtraLength = extraLength;
    fixed.PathUnits = static_cast<uint32_t>(pathUnits);
    fixed.Reserved2 = NumberOf(EntryProcessInstance(entry));

    TLogRecordHeader record = {LogRecordEntry,
                               static_cast<uint32_t>(sizeof(fixed) + extraLength + pathUnits * sizeof(wchar_t))};
    DWORD error = Put(&record, sizeof(record));
    if (!error)
        error = Put(&fixed, sizeof(fixed));
    if (!error && extraLength)
        error = Put(extra, extraLength);
    if (!error && pathUnits)
        error = Put(entry.Path, pathUnits * sizeof(wchar_t));
    if (!error)
        ++EntryCount;
    TStackFrames frames;
    if (!error && stacks.Find(EntryStack(entry), frames)) {
        TLogFileStack stack = {static_cast<uint16_t>(frames.KernelFrames), static_cast<uint16_t>(frames.UserFrames), 0};
        uint32_t frameBytes = (frames.KernelFrames + frames.UserFrames) * sizeof(uint64_t);
        TLogRecordHeader stackRecord = {LogRecordStack, static_cast<uint32_t>(sizeof(stack) + frameBytes)};
        error = Put(&stackRecord, sizeof(stackRecord));
        if (!error)
            error = Put(&stack, sizeof(stack));
        if (!error)
            error = Put(frames.Frames, frameBytes);
    }
    return error;
}

DWORD TLogFileWriter::WriteModule(const TModule& module)
{
    size_t pathUnits = module.Path ? wcsnlen(module.Path, ModulePathUnits) : 0;
    TLogFileModule fixed = {};
    fixed.ProcessId = module.ProcessId;
    fixed.Base = module.Base;
    fixed.Size = module.Size;
    fixed.SeenTime = FileTimeOfModule(module.SeenTime);
    fixed.EndTime = FileTimeOfModule(module.EndTime);
    fixed.TimeDateStamp = module.TimeDateStamp;
    fixed.PathUnits = static_cast<uint32_t>(pathUnits);
    TLogRecordHeader record = {LogRecordModule, static_cast<uint32_t>(sizeof(fixed) + pathUnits * sizeof(wchar_t))};
    DWORD error = Put(&record, sizeof(record));
    if (!error)
        error = Put(&fixed, sizeof(fixed));
    if (!error && pathUnits)
        error = Put(module.Path, pathUnits * sizeof(wchar_t));
    return error;
}

DWORD TLogFileWriter::WriteModules(const TModuleTable& modules)
{
    DWORD error = 0;
    TModule module;
    for (size_t i = 0; !error && modules.At(i, module); ++i)
        error = WriteModule(module);
    return error;
}

DWORD TLogFileWriter::WriteProcess(uint64_t pid, uint32_t flags, const wchar_t* imagePath, const wchar_t* displayName)
{
    // A longer path is cut to ProcessPathUnits - 1 units, the most ReadProcess accepts.
    size_t pathUnits = wcsnlen(imagePath, ProcessPathUnits - 1);
    TLogFileProcess process = {};
    process.Pid = pid;
    process.ProcessFlags = flags;
    process.PathUnits = static_cast<uint16_t>(pathUnits);
    // The pointer is stored as an offset: a name that starts at the fourth unit of the path gives
    // 3. A name outside the path leaves 0, so the whole path serves as the name.
    if (displayName >= imagePath && displayName <= imagePath + pathUnits)
        process.DisplayOffset = static_cast<uint16_t>(displayName - imagePath);
    TLogRecordHeader record = {LogRecordProcess,
                               static_cast<uint32_t>(sizeof(process) + pathUnits * sizeof(wchar_t))};
    DWORD error = Put(&record, sizeof(record));
    if (!error)
        error = Put(&process, sizeof(process));
    if (!error && pathUnits)
        error = Put(imagePath, pathUnits * sizeof(wchar_t));
    if (!error)
        ++ProcessCount;
    return error;
}

namespace {

bool GrowNumbers(uint32_t*& items, uint32_t& capacity, uint64_t wanted)
{
    if (wanted <= capacity)
        return true;
    if (wanted > 0x40000000u)
        return false;
    uint64_t grown = capacity ? capacity : 256;
    while (grown < wanted)
        grown *= 2;
    void* bigger = items ? HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, items, grown * sizeof(uint32_t))
                         : HeapAllocZero(grown * sizeof(uint32_t));
    if (!bigger)
        return false;
    items = static_cast<uint32_t*>(bigger);
    capacity = static_cast<uint32_t>(grown);
    return true;
}

uint32_t TextUnits(const TProcessDetails* details, const wchar_t* TProcessDetails::*text, uint32_t limit)
{
    if (!details || !(details->*text))
        return 0;
    size_t units = wcsnlen(details->*text, limit);
    return static_cast<uint32_t>(units);
}

}  // namespace

// The file's number of a table instance, numbering it on first sight; 0 for none,
// and when memory runs out (the row then names its process by id alone).
uint32_t TLogFileWriter::NumberOf(uint32_t instance)
{
    if (instance == 0)
        return 0;
    if (instance < FileNumbersCapacity && FileNumbers[instance])
        return FileNumbers[instance];
    if (!GrowNumbers(FileNumbers, FileNumbersCapacity, uint64_t{instance} + 1) ||
        !GrowNumbers(Numbered, NumberedCapacity, uint64_t{NumberedCount} + 1))
        return 0;
    Numbered[NumberedCount++] = instance;
    FileNumbers[instance] = NumberedCount;
    return NumberedCount;
}

void TLogFileWriter::ReleaseNumbers()
{
    HeapRelease(FileNumbers);
    HeapRelease(Numbered);
    FileNumbers = Numbered = nullptr;
    FileNumbersCapacity = NumberedCapacity = NumberedCount = 0;
}

DWORD TLogFileWriter::WriteInstance(const TProcessEntry& process)
{
    const TProcessDetails* details = process.Details;
    size_t pathUnits = wcsnlen(process.ImagePath, ProcessPathUnits - 1);
    TLogFileInstance fixed = {};
    fixed.Pid = process.Pid;
    fixed.ParentPid = process.ParentKnown ? process.ParentPid : 0;
    fixed.CreateTime = process.CreateTime;
    fixed.ExitTime = process.ExitTime;
    // One that had ended before it could be asked is saved as ended.
    fixed.ProcessFlags = (process.ProcessFlags & (ProcessLogged | ProcessExited)) | (process.NotFound ? ProcessExited : 0);
    fixed.Backend = process.Backend;
    fixed.Known = process.ParentKnown ? LogInstanceParentKnown : 0;
    if (details) {
        if (details->Known & ProcessKnowsSession) {
            fixed.Known |= LogInstanceSessionKnown;
            fixed.SessionId = details->SessionId;
        }
        if (details->Known & ProcessKnowsIntegrity) {
            fixed.Known |= LogInstanceIntegrityKnown;
            fixed.IntegrityRid = details->IntegrityRid;
        }
        if (details->Known & ProcessKnowsWow64) {
            fixed.Known |= LogInstanceWow64Known;
            fixed.Wow64 = details->Wow64 ? 1 : 0;
        }
        fixed.TextsKnown = (details->CommandLine ? LogInstanceCommandLine : 0) |
                           (details->UserName ? LogInstanceUserName : 0) | (details->UserSid ? LogInstanceUserSid : 0);
    }
    fixed.PathUnits = static_cast<uint16_t>(pathUnits);
    if (process.DisplayName >= process.ImagePath && process.DisplayName <= process.ImagePath + pathUnits)
        fixed.DisplayOffset = static_cast<uint16_t>(process.DisplayName - process.ImagePath);
    fixed.CommandLineUnits = TextUnits(details, &TProcessDetails::CommandLine, LogFileMaxCommandLineUnits);
    fixed.UserNameUnits = static_cast<uint16_t>(TextUnits(details, &TProcessDetails::UserName, LogFileMaxAccountUnits - 1));
    fixed.UserSidUnits = static_cast<uint16_t>(TextUnits(details, &TProcessDetails::UserSid, LogFileMaxAccountUnits - 1));
    size_t textUnits = pathUnits + fixed.CommandLineUnits + fixed.UserNameUnits + fixed.UserSidUnits;
    TLogRecordHeader record = {LogRecordInstance, static_cast<uint32_t>(sizeof(fixed) + textUnits * sizeof(wchar_t))};
    DWORD error = Put(&record, sizeof(record));
    if (!error)
        error = Put(&fixed, sizeof(fixed));
    if (!error && pathUnits)
        error = Put(process.ImagePath, pathUnits * sizeof(wchar_t));
    if (!error && fixed.CommandLineUnits)
        error = Put(details->CommandLine, fixed.CommandLineUnits * sizeof(wchar_t));
    if (!error && fixed.UserNameUnits)
        error = Put(details->UserName, fixed.UserNameUnits * sizeof(wchar_t));
    if (!error && fixed.UserSidUnits)
        error = Put(details->UserSid, fixed.UserSidUnits * sizeof(wchar_t));
    if (!error)
        ++ProcessCount;
    return error;
}

DWORD TLogFileWriter::WriteProcesses(TProcessList& processes)
{
    DWORD error = 0;
    processes.Lock(true);
    // The rows' instances first, in the numbers the rows were given.
    for (uint32_t i = 0; i < NumberedCount && !error; ++i) {
        const TProcessEntry* process = processes.Instance(Numbered[i]);
        if (process) {
            error = WriteInstance(*process);
        } else {
            // Not this table's: a record that names nothing keeps the numbers in step.
            TProcessEntry none = {};
            FormatText(none.ImagePath, ProcessPathUnits, L"<unknown>");
            none.DisplayName = none.ImagePath;
            none.ProcessFlags = ProcessExited;
            error = WriteInstance(none);
        }
    }
    uint64_t position = 0;
    while (const TProcessEntry* process = error ? nullptr : processes.Walk(position)) {
        bool numbered = process->Instance < FileNumbersCapacity && FileNumbers[process->Instance];
        if (!numbered)
            error = WriteInstance(*process);
    }
    processes.Unlock();
    return error;
}

DWORD TLogFileWriter::Finish()
{
    TLogRecordHeader record = {LogRecordEnd, sizeof(TLogFileEnd)};
    TLogFileEnd end = {EntryCount, ProcessCount};
    DWORD error = Put(&record, sizeof(record));
    if (!error)
        error = Put(&end, sizeof(end));
    if (!error)
        error = Flush();
    if (!error)
        error = CommitSafeFile(&File);
    if (error)
        Failure = error;
    Abandon();
    return error;
}

void TLogFileWriter::Abandon()
{
    // After a successful Finish the new file is the target and nothing is left here.
    AbandonSafeFile(&File);
    HeapRelease(Buffer);
    Buffer = nullptr;
    Used = 0;
    ReleaseNumbers();
}

DWORD TLogFileWriter::Put(const void* bytes, size_t count)
{
    if (Failure)
        return Failure;
    if (File.File == INVALID_HANDLE_VALUE)
        return Failure = ERROR_INVALID_HANDLE;
    auto* from = static_cast<const uint8_t*>(bytes);
    while (count) {
        if (Used == WriteBufferBytes) {
            if (DWORD error = Flush())
                return error;
        }
        size_t chunk = WriteBufferBytes - Used;
        if (chunk > count)
            chunk = count;
        memcpy(Buffer + Used, from, chunk);
        Used += chunk;
        from += chunk;
        count -= chunk;
    }
    return 0;
}

DWORD TLogFileWriter::Flush()
{
    size_t done = 0;
    while (done < Used) {
        DWORD written = 0;
        if (!WriteFile(File.File, Buffer + done, static_cast<DWORD>(Used - done), &written, nullptr) || !written) {
            Failure = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
            return Failure;
        }
        done += written;
    }
    Used = 0;
    return 0;
}
