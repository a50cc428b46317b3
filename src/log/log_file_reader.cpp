#include "log/log_file_reader.h"

#include <cstring>
#include <cwchar>

#include "base/heap.h"

namespace {

// Grows an array of `itemBytes` items to hold one more.
bool Reserve(void*& items, size_t& capacity, size_t count, size_t itemBytes)
{
    if (count < capacity)
        return true;
    size_t grown = capacity ? capacity * 2 : 256;
    void* bigger = items ? HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, items, grown * itemBytes)
                         : HeapAllocZero(grown * itemBytes);
    if (!bigger)
        return false;
    items = bigger;
    capacity = grown;
    return true;
}

FILETIME ToFileTime(uint64_t value)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

void ReadHeader(const TLogFileHeader& header, TLogFileContents& contents)
{
    contents.FormatVersion = header.FormatVersion;
    TLogFileInfo& info = contents.Info;
    memcpy(info.ProgramVersion, header.ProgramVersion, sizeof(info.ProgramVersion));
    info.OsMajor = header.OsMajor;
    info.OsMinor = header.OsMinor;
    info.OsBuild = header.OsBuild;
    // A back-end this version does not know reads as unknown, as in the entries.
    info.Backend = header.Backend <= LogFileLastBackend ? header.Backend : 0;
    info.CaptureStart = ToFileTime(header.CaptureStart);
    for (uint32_t i = 0; i + 1 < LogFileComputerNameUnits; ++i)
        info.ComputerName[i] = header.ComputerName[i];
    info.ComputerName[LogFileComputerNameUnits - 1] = L'\0';
}

// Body of an entry record; false when its lengths disagree.
enum class TRecordResult { Read, Damaged, NoMemory };

TRecordResult ReadEntry(const uint8_t* body, uint32_t bodyBytes, TLogFileContents& contents, TLogEntryBatch& batch)
{
    if (bodyBytes < sizeof(TLogFileEntry))
        return TRecordResult::Damaged;
    TLogFileEntry fixed;
    memcpy(&fixed, body, sizeof(fixed));
    if (fixed.ExtraLength > MaxExtraLength || fixed.PathUnits > LogFileMaxPathUnits)
        return TRecordResult::Damaged;
    // Both lengths are small here, so the sum cannot overflow.
    uint64_t expected = sizeof(fixed) + uint64_t{fixed.ExtraLength} + uint64_t{fixed.PathUnits} * sizeof(wchar_t);
    if (expected != bodyBytes)
        return TRecordResult::Damaged;

    void* entries = contents.Entries;
    if (!Reserve(entries, contents.EntryCapacity, contents.EntryCount, sizeof(TLogEntry*)))
        return TRecordResult::NoMemory;
    contents.Entries = static_cast<TLogEntry**>(entries);

    const uint8_t* extra = body + sizeof(fixed);
    const uint8_t* path = extra + fixed.ExtraLength;
    // The path's units are copied byte-wise: in the file they need not be aligned.
    TLogEntry* entry = batch.Create(extra, fixed.ExtraLength, reinterpret_cast<const wchar_t*>(path), fixed.PathUnits);
    if (!entry)
        return TRecordResult::NoMemory;
    entry->Number = fixed.Number;
    entry->Sequence = fixed.Sequence;
    entry->TimeSent = UtcFromLocalTime(ToFileTime(fixed.TimeSent));
    entry->ProcessId = fixed.ProcessId;
    entry->ThreadId = fixed.ThreadId;
    entry->Duration = fixed.Duration;
    entry->Kind = fixed.Kind;
    entry->DeviceObject = fixed.DeviceObject;
    entry->Transaction = fixed.Transaction;
    entry->MajorFunction = fixed.MajorFunction;
    entry->MinorFunction = fixed.MinorFunction;
    entry->IrpFlags = fixed.IrpFlags;
    entry->FileObjectFlags = fixed.FileObjectFlags;
    entry->Irp = fixed.Irp;
    entry->TopLevelIrp = fixed.TopLevelIrp;
    entry->FileObject = fixed.FileObject;
    entry->FsContext = fixed.FsContext;
    entry->FsContext2 = fixed.FsContext2;
    entry->SectionObjectPointer = fixed.SectionObjectPointer;
    entry->StackFlags = fixed.StackFlags;
    entry->DesiredAccess = fixed.DesiredAccess;
    memcpy(entry->Parameters, fixed.Parameters, sizeof(entry->Parameters));
    entry->FcbHeader = fixed.FcbHeader;
    entry->SectionPointers = fixed.SectionPointers;
    entry->FastIoOffset = fixed.FastIoOffset;
    entry->FastIoLength = fixed.FastIoLength;
    entry->Status = fixed.Status;
    entry->Information = fixed.Information;
    entry->FastIoWait = fixed.FastIoWait;
    // Only the marks this program knows; bits a later one may add are dropped.
    entry->Marks = static_cast<uint8_t>(fixed.Marks & EntryBookmarked);
    uint32_t backend = fixed.Backend ? fixed.Backend : contents.Info.Backend;
    entry->Backend = static_cast<uint8_t>(backend <= LogFileLastBackend ? backend : 0);
    contents.Entries[contents.EntryCount++] = entry;
    return TRecordResult::Read;
}

TRecordResult ReadProcess(const uint8_t* body, uint32_t bodyBytes, TLogFileContents& contents)
{
    if (bodyBytes < sizeof(TLogFileProcess))
        return TRecordResult::Damaged;
    TLogFileProcess fixed;
    memcpy(&fixed, body, sizeof(fixed));
    if (fixed.PathUnits >= ProcessPathUnits || fixed.DisplayOffset > fixed.PathUnits ||
        bodyBytes != sizeof(fixed) + uint32_t{fixed.PathUnits} * sizeof(wchar_t))
        return TRecordResult::Damaged;

    void* processes = contents.Processes;
    if (!Reserve(processes, contents.ProcessCapacity, contents.ProcessCount, sizeof(TLoadedProcess)))
        return TRecordResult::NoMemory;
    contents.Processes = static_cast<TLoadedProcess*>(processes);
    TLoadedProcess& process = contents.Processes[contents.ProcessCount++];
    process.Pid = fixed.Pid;
    process.ProcessFlags = fixed.ProcessFlags;
    process.DisplayOffset = fixed.DisplayOffset;
    memcpy(process.ImagePath, body + sizeof(fixed), fixed.PathUnits * sizeof(wchar_t));
    process.ImagePath[fixed.PathUnits] = L'\0';
    // A zero inside the path shortens it; the name must still start within it.
    if (process.DisplayOffset > wcslen(process.ImagePath))
        process.DisplayOffset = 0;
    return TRecordResult::Read;
}

}  // namespace

DWORD ReadLogFileBytes(const uint8_t* data, size_t bytes, TLogFileContents& contents)
{
    memset(&contents, 0, sizeof(contents));
    contents.FileBytes = bytes;
    if (bytes == 0)
        return ErrorLogFileNotALog;
    // A file cut inside its magic value is still recognised as ours.
    size_t magicBytes = bytes < sizeof(LogFileMagic) ? bytes : sizeof(LogFileMagic);
    if (memcmp(data, LogFileMagic, magicBytes) != 0)
        return ErrorLogFileNotALog;
    if (bytes < sizeof(TLogFileHeader))
        return ErrorLogFileCut;

    TLogFileHeader header;
    memcpy(&header, data, sizeof(header));
    if (header.FormatVersion == 0)
        return ErrorLogFileNotALog;
    if (header.FormatVersion > LogFileVersion) {
        // The refusal names the version.
        contents.FormatVersion = header.FormatVersion;
        return ErrorLogFileNewerVersion;
    }
    if (header.HeaderBytes != sizeof(TLogFileHeader))
        return ErrorLogFileNotALog;
    ReadHeader(header, contents);

    // The entries share large blocks: a heap block each would cost more than the reading.
    TLogEntryBatch batch;
    size_t offset = sizeof(TLogFileHeader);
    for (;;) {
        contents.StopOffset = offset;
        size_t remaining = bytes - offset;
        if (remaining < sizeof(TLogRecordHeader))
            return ErrorLogFileCut;
        TLogRecordHeader record;
        memcpy(&record, data + offset, sizeof(record));
        remaining -= sizeof(record);
        if (record.BodyBytes > remaining)
            return ErrorLogFileCut;
        const uint8_t* body = data + offset + sizeof(record);

        TRecordResult result = TRecordResult::Damaged;
        if (record.Tag == LogRecordEntry) {
            result = ReadEntry(body, record.BodyBytes, contents, batch);
        } else if (record.Tag == LogRecordProcess) {
            result = ReadProcess(body, record.BodyBytes, contents);
        } else if (record.Tag == LogRecordEnd && record.BodyBytes == sizeof(TLogFileEnd)) {
            TLogFileEnd end;
            memcpy(&end, body, sizeof(end));
            // Whole only when the counts agree and nothing follows.
            if (end.EntryCount == contents.EntryCount && end.ProcessCount == contents.ProcessCount &&
                record.BodyBytes == remaining) {
                contents.StopOffset = bytes;
                return 0;
            }
        }
        if (result == TRecordResult::NoMemory)
            return ERROR_NOT_ENOUGH_MEMORY;
        if (result == TRecordResult::Damaged)
            return ErrorLogFileCut;
        offset += sizeof(record) + record.BodyBytes;
    }
}

DWORD ReadLogFile(const wchar_t* path, TLogFileContents& contents)
{
    memset(&contents, 0, sizeof(contents));
    // No one may write to the file while its view is read: a file cut under a view
    // would fault on the pages that are gone.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    LARGE_INTEGER size = {};
    DWORD error = 0;
    if (!GetFileSizeEx(file, &size)) {
        error = GetLastError();
    } else if (size.QuadPart == 0) {
        error = ErrorLogFileNotALog;
    } else {
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (!mapping) {
            error = GetLastError();
        } else {
            void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
            if (!view) {
                error = GetLastError();
            } else {
                error = ReadLogFileBytes(static_cast<const uint8_t*>(view), static_cast<size_t>(size.QuadPart),
                                         contents);
                UnmapViewOfFile(view);
            }
            CloseHandle(mapping);
        }
    }
    CloseHandle(file);
    return error;
}

void ReleaseLogFileContents(TLogFileContents& contents)
{
    for (size_t i = 0; i < contents.EntryCount; ++i)
        FreeLogEntry(contents.Entries[i]);
    HeapRelease(contents.Entries);
    HeapRelease(contents.Processes);
    contents.Entries = nullptr;
    contents.Processes = nullptr;
    contents.EntryCount = contents.EntryCapacity = 0;
    contents.ProcessCount = contents.ProcessCapacity = 0;
}

void ApplyLoadedProcesses(const TLogFileContents& contents, TProcessList& processes)
{
    for (size_t i = 0; i < contents.ProcessCount; ++i) {
        const TLoadedProcess& process = contents.Processes[i];
        processes.Put(process.Pid, process.ImagePath, process.DisplayOffset,
                      process.ProcessFlags | ProcessExited);
    }
}
