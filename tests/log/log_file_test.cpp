// The program's own log file: what is saved comes back field by field; cut, damaged
// and foreign files are read only as far as they are whole, never beyond their end.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/heap.h"
#include "log/log_file_reader.h"
#include "log/log_file_writer.h"
#include "log/process_list.h"
#include "support/file_bytes.h"
#include "support/planted_links.h"

namespace {

// Sizes of the records, worked out from the layout as a reader of the format would.
constexpr size_t HeaderBytes = 176;
// A record is an 8-byte head, a fixed part, and variable data without padding or a path
// terminator. An entry with no extra data and an empty path takes 296 bytes; one with 17 extra
// bytes and 32000 path units takes 64313.
constexpr size_t EntryRecordBytes(size_t extra, size_t pathUnits) { return 8 + 288 + extra + 2 * pathUnits; }
// A process named System, 6 units long, takes 8 + 16 + 12 = 36 bytes.
constexpr size_t ProcessRecordBytes(size_t pathUnits) { return 8 + 16 + 2 * pathUnits; }
constexpr size_t EndRecordBytes = 8 + 16;

// Only builds the name. The process id in it keeps test programs that run at the same time off
// each other's files.
std::wstring TempFile(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"vantrel-logfile-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

// A missing file comes back as an empty vector, just like an empty one, so callers that need
// content have to check the size.
std::vector<uint8_t> ReadWholeFile(const std::wstring& path)
{
    std::string bytes = ReadFileBytes(path);
    return bytes == MissingFile ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The files a save makes beside its target while it writes ("~vtl....tmp").
size_t NewFilesIn(const std::wstring& folder)
{
    size_t count = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"~vtl*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do
        ++count;
    while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

void WriteWholeFile(const std::wstring& path, const void* bytes, size_t count)
{
    // A failed ASSERT leaves only this helper; the calling test records the failure and goes on.
    ASSERT_TRUE(WriteFileBytes(path, std::string(static_cast<const char*>(bytes), count)));
}

// Memory whose last readable byte is followed by a no-access page: a read past the
// end of the data faults at once.
class TGuardedBuffer {
public:
    explicit TGuardedBuffer(size_t capacity)
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        Page = system.dwPageSize;
        // Rounds up to whole pages, because protection works by page: with pages of 4096 bytes a
        // capacity of 5000 gives 8192 readable bytes, and the no-access page starts there.
        Readable = (capacity + Page - 1) / Page * Page;
        Base = static_cast<uint8_t*>(VirtualAlloc(nullptr, Readable + Page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old = 0;
        if (Base)
            VirtualProtect(Base + Readable, Page, PAGE_NOACCESS, &old);
    }
    // MEM_RELEASE takes the base address and a size of 0, and frees the no-access page along with
    // the rest.
    ~TGuardedBuffer() { VirtualFree(Base, 0, MEM_RELEASE); }
    // Copies `count` bytes so that they end where the no-access page begins.
    const uint8_t* Place(const uint8_t* bytes, size_t count)
    {
        // Count must not exceed the readable size. The start is unaligned for many counts, so the
        // reader has to cope with that as well. For a count of 0 it is the no-access page itself,
        // so reading even one byte faults. Each call overwrites the bytes placed before.
        uint8_t* start = Base + Readable - count;
        memcpy(start, bytes, count);
        return start;
    }
    // Has to be asked before Place, which would otherwise compute an address from a null base.
    bool Ready() const { return Base != nullptr; }

private:
    uint8_t* Base = nullptr;
    size_t Readable = 0;
    size_t Page = 0;
};

// Every field gets a value of its own, derived from the seed, so that a field read
// into the wrong place shows.
void FillFields(TLogEntry& e, uint32_t seed, uint32_t kind)
{
    // The seed goes into bits 40 and up, which most object values below leave free, while their
    // low digits tell the fields apart. Seed 3 makes DeviceObject 0xFFFFA30000000001.
    uint64_t s = uint64_t{seed} << 40;
    e.Number = seed * 7 + 1;
    e.Sequence = 0x80000000u + seed;
    e.TimeSent.dwLowDateTime = 0x11223344u + seed;
    e.TimeSent.dwHighDateTime = 0x01DC5566u;
    e.ProcessId = 0x1000 + seed * 4;
    e.ThreadId = s | 0x2000;
    // Above 2^31, as Sequence is, so the upper half of the 32-bit range has to survive as well.
    e.Duration = 3000000000u + seed;
    e.Kind = kind;
    e.DeviceObject = s | 0xFFFFA00000000001ull;
    // Kind decides which fields carry a value: 3 gets a transaction and its own major function, 2
    // gets the fast I/O offset, length and wait flag. For other kinds those fields hold 0 or -1.
    e.Transaction = kind == 3 ? (s | 0xFFFFA00000000002ull) : 0;
    e.MajorFunction = kind == 3 ? TransactionMajorFunction : (kind == 2 ? 5 + seed : 0xED);
    e.MinorFunction = 0x40000000u | seed;
    e.IrpFlags = 0x00000A01u + seed;
    e.Irp = s | 0xFFFFA00000000003ull;
    e.TopLevelIrp = s | 0x4;
    e.FileObject = s | 0xFFFFA00000000005ull;
    e.FsContext = s | 0xFFFFA00000000006ull;
    e.FsContext2 = s | 0xFFFFA00000000007ull;
    e.SectionObjectPointer = s | 0xFFFFA00000000008ull;
    e.FileObjectFlags = 0x00040002u + seed;
    e.StackFlags = 0xE0 + seed % 16;
    for (int i = 0; i < 6; ++i)
        e.Parameters[i] = s | (0x0909090900000000ull * (i + 1)) | (i + 10);
    e.FcbHeader.NodeTypeCode = static_cast<uint16_t>(0x0701 + seed);
    e.FcbHeader.NodeByteSize = static_cast<uint16_t>(0x0802 + seed);
    e.FcbHeader.Flags = 0x91;
    e.FcbHeader.IsFastIoPossible = 0x92;
    e.FcbHeader.Flags2 = 0x93;
    e.FcbHeader.Reserved = 0x94;
    e.FcbHeader.Resource = s | 0xFFFFA0000000000Bull;
    e.FcbHeader.PagingIoResource = s | 0xFFFFA0000000000Cull;
    // Negative, -14 for seed 1, so the sign must come back too.
    e.FcbHeader.AllocationSize = -static_cast<int64_t>(seed) - 13;
    e.FcbHeader.FileSize = 0x7000000000000000ll + seed;
    e.FcbHeader.ValidDataLength = 0x0000000100000015ll;
    e.SectionPointers.DataSectionObject = s | 0xFFFFA00000000016ull;
    e.SectionPointers.SharedCacheMap = s | 0xFFFFA00000000017ull;
    e.SectionPointers.ImageSectionObject = s | 0xFFFFA00000000018ull;
    // Fast I/O offsets start above 4 GiB, so losing the upper 32 bits would show; the other kinds
    // carry -1.
    e.FastIoOffset = kind == 2 ? 0x123456789ll * (seed + 1) : -1;
    e.DesiredAccess = 0x00120089u + seed;
    e.FastIoLength = kind == 2 ? 65536 + seed : 0;
    e.FastIoWait = kind == 2 ? 1 : 0;
    e.Status = 0xC0000034u + seed;
    e.Information = s | 0x19;
}

// Compares field by field, not with one memcmp over the structs, because ExtraData and Path are
// pointers and differ between two equal entries.
void ExpectSameEntry(const TLogEntry& a, const TLogEntry& b)
{
// Adds the field's name to the failure message, which would otherwise show just two numbers.
#define SAME(field) EXPECT_EQ(a.field, b.field) << #field
    SAME(Number);
    SAME(Sequence);
    SAME(TimeSent.dwLowDateTime);
    SAME(TimeSent.dwHighDateTime);
    SAME(ProcessId);
    SAME(ThreadId);
    SAME(Duration);
    SAME(Kind);
    SAME(DeviceObject);
    SAME(Transaction);
    SAME(MajorFunction);
    SAME(MinorFunction);
    SAME(IrpFlags);
    SAME(Irp);
    SAME(TopLevelIrp);
    SAME(FileObject);
    SAME(FsContext);
    SAME(FsContext2);
    SAME(SectionObjectPointer);
    SAME(FileObjectFlags);
    SAME(StackFlags);
    for (int i = 0; i < 6; ++i) {
        SAME(Parameters[i]);
    }
    SAME(FcbHeader.NodeTypeCode);
    SAME(FcbHeader.NodeByteSize);
    SAME(FcbHeader.Flags);
    SAME(FcbHeader.IsFastIoPossible);
    SAME(FcbHeader.Flags2);
    SAME(FcbHeader.Reserved);
    SAME(FcbHeader.Resource);
    SAME(FcbHeader.PagingIoResource);
    SAME(FcbHeader.AllocationSize);
    SAME(FcbHeader.FileSize);
    SAME(FcbHeader.ValidDataLength);
    SAME(SectionPointers.DataSectionObject);
    SAME(SectionPointers.SharedCacheMap);
    SAME(SectionPointers.ImageSectionObject);
    SAME(FastIoOffset);
    SAME(DesiredAccess);
    SAME(FastIoLength);
    SAME(FastIoWait);
    SAME(Status);
    SAME(Information);
    SAME(ExtraLength);
#undef SAME
    // Either both entries have extra data or neither has; stopping here keeps memcmp from a null
    // pointer.
    ASSERT_EQ(a.ExtraData == nullptr, b.ExtraData == nullptr);
    if (a.ExtraData) {
        EXPECT_EQ(memcmp(a.ExtraData, b.ExtraData, a.ExtraLength), 0);
    }
    EXPECT_STREQ(a.Path, b.Path);
}

// DisplayOffset counts the units from the start of ImagePath to the part that is displayed. In the
// ReportWriter path the folders take 22 units; a name without a folder has offset 0.
struct TSampleProcess {
    uint64_t Pid;
    uint32_t Flags;
    const wchar_t* ImagePath;
    uint32_t DisplayOffset;
};

// A small log: every kind of entry, extra data of no, one and the most bytes, an
// empty, a short and a very long path, and a process table with a full path, a bare
// name and an exited process.
class LogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        LongPath = L"C:";
        while (LongPath.size() < 32000)
            LongPath += L"\\a rather long folder name";
        // The loop overshoots, since it adds whole folder names, so the path is cut to exactly
        // 32000 units, 64000 bytes in the file.
        LongPath.resize(32000);

        uint8_t extra[MaxExtraLength];
        // Gives each byte a different value, so shifted or swapped extra data shows.
        for (uint32_t i = 0; i < MaxExtraLength; ++i)
            extra[i] = static_cast<uint8_t>(0xA0 ^ i);
        // The third shape's single extra byte makes its record odd in size, so the two records
        // after it start at odd file offsets. The 17 bytes of the last shape bring the offsets
        // back to even.
        struct TShape {
            uint32_t Kind;
            uint32_t ExtraLength;
            const wchar_t* Path;
        } shapes[] = {
            {1, MaxExtraLength, L"C:\\Users\\dev\\report.docx"},
            {1, 0, L""},
            {2, 1, L"\\Device\\VantTestFs\\data.bin"},
            {3, 0, L"C:\\txn\\file.txt"},
            {1, 17, LongPath.c_str()},
        };
        uint32_t seed = 1;
        for (const TShape& shape : shapes) {
            TLogEntry* entry = CreateLogEntry(extra, shape.ExtraLength, shape.Path, wcslen(shape.Path));
            // The entry is the fixture's to free, and it reaches Entries only after this check, so
            // TearDown never meets a null one.
            ASSERT_NE(entry, nullptr);
            FillFields(*entry, seed++, shape.Kind);
            Entries.push_back(entry);
        }
        // One entry with every marker value, as the display leaves blank.
        TLogEntry* marked = CreateLogEntry(nullptr, 0, L"D:\\", 3);
        ASSERT_NE(marked, nullptr);
        FillFields(*marked, seed, 1);
        marked->IrpFlags = marked->FileObjectFlags = LogMarker32;
        marked->DeviceObject = marked->Irp = marked->TopLevelIrp = marked->FileObject = LogMarker64;
        marked->FsContext = marked->FsContext2 = marked->SectionObjectPointer = LogMarker64;
        marked->StackFlags = StackFlagsMarker;
        marked->Status = StatusMarker;
        Entries.push_back(marked);

        // The ids 0x1004 and 0x1008 are those FillFields gives the first two entries. The flags
        // cover a logged, an exited and an unlogged process.
        Processes = {{4, ProcessLogged, L"System", 0},
                     {0x1004, ProcessLogged, L"C:\\Program Files\\Demo\\ReportWriter.exe", 22},
                     {70000, ProcessLogged | ProcessExited, L"<PID:70000>", 0},
                     {0x1008, 0, L"C:\\Windows\\explorer.exe", 11}};

        // Also zeroes the rest of ComputerName behind the text, so the whole structure has defined
        // content when it is saved.
        memset(&Info, 0, sizeof(Info));
        Info.ProgramVersion[0] = 3;
        Info.ProgramVersion[1] = 1;
        Info.ProgramVersion[2] = 27;
        Info.ProgramVersion[3] = 9;
        Info.OsMajor = 10;
        Info.OsMinor = 0;
        Info.OsBuild = 19045;
        Info.Backend = 2;
        Info.CaptureStart.dwLowDateTime = 0xDEADBEEF;
        Info.CaptureStart.dwHighDateTime = 0x01DC0102;
        wcscpy(Info.ComputerName, L"TEST-LAB-SERVER-07");
        Path = TempFile(L"sample.vlog");
    }

    void TearDown() override
    {
        // Runs after a failed ASSERT too, so neither the entries nor the saved file stay behind.
        for (TLogEntry* entry : Entries)
            FreeLogEntry(entry);
        DeleteFileW(Path.c_str());
    }

    // Writes the header, then all entries, then all processes, and Finish completes the file;
    // EntryEnds and ExpectedFileBytes rely on this order. The first error skips all remaining
    // writes and is returned, and Finish is then not called.
    DWORD Save(const std::wstring& target)
    {
        TLogFileWriter writer;
        DWORD error = writer.Begin(target.c_str(), Info);
        for (TLogEntry* entry : Entries)
            if (!error)
                error = writer.WriteEntry(*entry);
        for (const TSampleProcess& p : Processes)
            if (!error)
                error = writer.WriteProcess(p.Pid, p.Flags, p.ImagePath, p.ImagePath + p.DisplayOffset);
        return error ? error : writer.Finish();
    }

    // Where each record of the sample log ends, from the layout alone.
    std::vector<size_t> EntryEnds() const
    {
        std::vector<size_t> ends;
        size_t offset = HeaderBytes;
        for (const TLogEntry* entry : Entries) {
            // The second entry, with neither extra data nor path, moves the offset by just 296
            // bytes.
            offset += EntryRecordBytes(entry->ExtraLength, wcslen(entry->Path));
            ends.push_back(offset);
        }
        return ends;
    }
    size_t ExpectedFileBytes() const
    {
        // Needs at least one entry, as back() on an empty vector is undefined. The end record
        // stands behind the processes, but the order does not matter for the sum.
        size_t bytes = EntryEnds().back() + EndRecordBytes;
        for (const TSampleProcess& p : Processes)
            bytes += ProcessRecordBytes(wcslen(p.ImagePath));
        return bytes;
    }

    std::wstring LongPath;
    std::vector<TLogEntry*> Entries;
    std::vector<TSampleProcess> Processes;
    TLogFileInfo Info;
    std::wstring Path;
};

TEST_F(LogFile, EverySavedFieldComesBack)
{
    ASSERT_EQ(Save(Path), 0u);
    std::vector<uint8_t> bytes = ReadWholeFile(Path);
    EXPECT_EQ(bytes.size(), ExpectedFileBytes());

    TLogFileContents contents;
    ASSERT_EQ(ReadLogFile(Path.c_str(), contents), 0u);
    EXPECT_EQ(contents.FormatVersion, LogFileVersion);
    EXPECT_EQ(contents.StopOffset, bytes.size());
    EXPECT_EQ(memcmp(contents.Info.ProgramVersion, Info.ProgramVersion, sizeof(Info.ProgramVersion)), 0);
    EXPECT_EQ(contents.Info.OsMajor, 10u);
    EXPECT_EQ(contents.Info.OsBuild, 19045u);
    EXPECT_EQ(contents.Info.Backend, 2u);
    EXPECT_EQ(contents.Info.CaptureStart.dwLowDateTime, 0xDEADBEEFu);
    EXPECT_EQ(contents.Info.CaptureStart.dwHighDateTime, 0x01DC0102u);
    EXPECT_STREQ(contents.Info.ComputerName, L"TEST-LAB-SERVER-07");
    // The file holds the local time of the entries, which keep UTC (the suite runs in
    // a zone away from UTC).
    uint64_t stored = 0;
    memcpy(&stored, bytes.data() + HeaderBytes + sizeof(TLogRecordHeader) + offsetof(TLogFileEntry, TimeSent),
           sizeof(stored));
    FILETIME local = LocalTimeSent(*Entries[0]);
    EXPECT_EQ(stored, (uint64_t{local.dwHighDateTime} << 32) | local.dwLowDateTime);
    EXPECT_NE(local.dwLowDateTime, Entries[0]->TimeSent.dwLowDateTime);

    ASSERT_EQ(contents.EntryCount, Entries.size());
    for (size_t i = 0; i < Entries.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameEntry(*Entries[i], *contents.Entries[i]);
    }
    ASSERT_EQ(contents.ProcessCount, Processes.size());
    for (size_t i = 0; i < Processes.size(); ++i) {
        EXPECT_EQ(contents.Processes[i].Pid, Processes[i].Pid);
        EXPECT_EQ(contents.Processes[i].ProcessFlags, Processes[i].Flags);
        EXPECT_STREQ(contents.Processes[i].ImagePath, Processes[i].ImagePath);
        EXPECT_EQ(contents.Processes[i].DisplayOffset, Processes[i].DisplayOffset);
    }
    ReleaseLogFileContents(contents);
}

// A part of the file that cannot be read (a share that drops, media pulled out) ends
// the reading there: the whole entries before it are loaded and the file is reported
// cut, where a mapped view would have faulted. (Wine neither faults a view of such a
// file nor fails reads of a locked range, so the failing reads are the test's own.)
struct TFailingFile {
    std::vector<uint8_t> Bytes;
    size_t ReadableBytes;  // reads fail from here on
};

size_t ReadUntilFailure(void* context, uint64_t offset, void* out, size_t count)
{
    auto* file = static_cast<TFailingFile*>(context);
    if (offset >= file->ReadableBytes)
        return 0;
    // A read that reaches the bad part fails whole, as a device's read does.
    if (count > file->ReadableBytes - offset)
        return 0;
    memcpy(out, file->Bytes.data() + offset, count);
    return count;
}

TEST_F(LogFile, AnUnreadablePartIsReportedAsACut)
{
    ASSERT_EQ(Save(Path), 0u);
    std::vector<size_t> ends = EntryEnds();
    ASSERT_GE(ends.size(), 3u);
    TFailingFile file{ReadWholeFile(Path), 0};
    struct TCase {
        size_t ReadableBytes;
        DWORD Error;
        size_t Entries;
        size_t StopOffset;
    } cases[] = {
        {ends[1] + 20, ErrorLogFileCut, 2, ends[1]},  // inside the third entry
        {ends[1], ErrorLogFileCut, 2, ends[1]},       // at its start
        {100, ErrorLogFileCut, 0, 0},                 // inside the header
        {file.Bytes.size(), 0, Entries.size(), file.Bytes.size()},
    };
    for (const TCase& c : cases) {
        file.ReadableBytes = c.ReadableBytes;
        TLogFileContents contents;
        EXPECT_EQ(ReadLogFileBlocks(ReadUntilFailure, &file, file.Bytes.size(), contents), c.Error) << c.ReadableBytes;
        EXPECT_EQ(contents.EntryCount, c.Entries) << c.ReadableBytes;
        EXPECT_EQ(contents.StopOffset, c.StopOffset) << c.ReadableBytes;
        ReleaseLogFileContents(contents);
    }
}

// A back-end number this version does not know is kept, in the entry and when the row
// is saved again, never taken for this machine's back-end (0).
TEST_F(LogFile, AnUnknownBackendIsKeptAndSavedAgainUnchanged)
{
    struct TCase {
        uint32_t Header;
        uint8_t Entry;
        uint8_t Kept;
    } cases[] = {
        {2, 7, 7},
        {9, 0, 9},
        {2, 0, 2},
        {0x100, 0, LogBackendUnknown},
    };
    for (const TCase& c : cases) {
        Info.Backend = c.Header;
        for (TLogEntry* entry : Entries)
            entry->Backend = c.Entry;
        ASSERT_EQ(Save(Path), 0u);
        TLogFileContents contents;
        ASSERT_EQ(ReadLogFile(Path.c_str(), contents), 0u);
        ASSERT_EQ(contents.EntryCount, Entries.size());
        EXPECT_EQ(contents.Entries[0]->Backend, c.Kept) << c.Header << " " << int{c.Entry};
        // Saved again from what was read: the same byte in the file.
        std::wstring again = Path + L".again";
        {
            TLogFileWriter writer;
            ASSERT_EQ(writer.Begin(again.c_str(), Info), 0u);
            ASSERT_EQ(writer.WriteEntry(*contents.Entries[0]), 0u);
            ASSERT_EQ(writer.Finish(), 0u);
        }
        std::vector<uint8_t> bytes = ReadWholeFile(again);
        ASSERT_GT(bytes.size(), HeaderBytes + 8 + offsetof(TLogFileEntry, Backend));
        EXPECT_EQ(bytes[HeaderBytes + 8 + offsetof(TLogFileEntry, Backend)], c.Kept);
        DeleteFileW(again.c_str());
        ReleaseLogFileContents(contents);
    }
}

// A bookmark is the entry body's byte 274, which files written before bookmarks hold
// as 0: such files read as having none, and marks a later program may add are dropped.
TEST_F(LogFile, BookmarksLiveInTheEntrysMarksByte)
{
    Entries[1]->Marks = EntryBookmarked;
    ASSERT_EQ(Save(Path), 0u);
    std::vector<uint8_t> bytes = ReadWholeFile(Path);
    const size_t first = HeaderBytes + sizeof(TLogRecordHeader) + offsetof(TLogFileEntry, Marks);
    const size_t second = EntryEnds()[0] + sizeof(TLogRecordHeader) + offsetof(TLogFileEntry, Marks);
    ASSERT_LT(second, bytes.size());
    EXPECT_EQ(bytes[first], 0u);
    EXPECT_EQ(bytes[second], EntryBookmarked);
    const struct {
        uint8_t Stored;
        uint8_t Read;
    } cases[] = {{0x00, 0}, {0x01, EntryBookmarked}, {0xFE, 0}, {0xFF, EntryBookmarked}};
    for (const auto& test : cases) {
        bytes[second] = test.Stored;
        ASSERT_TRUE(WriteFileBytes(Path, std::string(bytes.begin(), bytes.end())));
        TLogFileContents contents;
        ASSERT_EQ(ReadLogFile(Path.c_str(), contents), 0u);
        ASSERT_EQ(contents.EntryCount, Entries.size());
        EXPECT_EQ(contents.Entries[0]->Marks, 0u);
        EXPECT_EQ(contents.Entries[1]->Marks, test.Read) << int(test.Stored);
        ReleaseLogFileContents(contents);
    }
}

// The opened file's processes name the rows as on the capturing machine, whatever
// runs here under the same ids; they count as exited, so live ones replace them.
TEST_F(LogFile, LoadedProcessesNameTheirIdsAsSaved)
{
    ASSERT_EQ(Save(Path), 0u);
    TLogFileContents contents;
    ASSERT_EQ(ReadLogFile(Path.c_str(), contents), 0u);
    TProcessList processes = {};
    processes.Create();
    // This test's own id names this test program in a fresh table; a saved process
    // with that id must win.
    uint64_t self = GetCurrentProcessId();
    // Changes only the loaded copy, not the file, to force the clash of ids.
    contents.Processes[0].Pid = self;
    ApplyLoadedProcesses(contents, processes);
    // Get returns pointers into the table, so the lock is held until the last of them has been
    // read.
    processes.Lock(true);
    const TProcessEntry* own = processes.Get(self);
    ASSERT_NE(own, nullptr);
    // Without the saved entry this id would show the path of the running test program.
    EXPECT_STREQ(own->ImagePath, L"System");
    EXPECT_STREQ(own->DisplayName, L"System");
    const TProcessEntry* writer = processes.Get(0x1004);
    ASSERT_NE(writer, nullptr);
    EXPECT_STREQ(writer->DisplayName, L"ReportWriter.exe");
    // Only ProcessLogged was saved for this id; ProcessExited was added while applying.
    EXPECT_EQ(writer->ProcessFlags, ProcessLogged | ProcessExited);
    const TProcessEntry* quiet = processes.Get(0x1008);
    ASSERT_NE(quiet, nullptr);
    // A process that was not logged during capture stays so after loading.
    EXPECT_EQ(quiet->ProcessFlags & ProcessLogged, 0u);
    EXPECT_STREQ(quiet->DisplayName, L"explorer.exe");
    ASSERT_NE(processes.Get(70000), nullptr);
    processes.Unlock();
    processes.Destroy();
    ReleaseLogFileContents(contents);
}

// Bytes the process table asked for, counted by its allocator.
size_t TableBytes = 0;
void* CountedProcessMemory(size_t bytes)
{
    TableBytes += bytes;
    return HeapAllocZero(bytes);
}

LONG NoSystemProcesses(void*, ULONG, ULONG* needed)
{
    *needed = 0;
    return 0;
}

// A file of short process records with ids up to the largest the system hands out
// costs a small multiple of its size, not a table indexed up to its largest id.
TEST(LogFileMemory, PathologicalProcessIdsCostASmallMultipleOfTheFile)
{
    std::wstring path = TempFile(L"pids.vlog");
    constexpr uint32_t Count = 20000;
    {
        TLogFileInfo info;
        FillLogFileInfo(info, 1, FILETIME{});
        TLogFileWriter writer;
        ASSERT_EQ(writer.Begin(path.c_str(), info), 0u);
        for (uint32_t i = 0; i < Count; ++i) {
            // Spread over the id space, the largest ones first, one id twice.
            uint64_t pid = (ProcessIdLimit - 4) - uint64_t{i % (Count - 1)} * ((ProcessIdLimit - 4) / Count & ~3ull);
            ASSERT_EQ(writer.WriteProcess(pid, ProcessLogged, i + 1 == Count ? L"last.exe" : L"", L""), 0u);
        }
        ASSERT_EQ(writer.Finish(), 0u);
    }
    uint64_t fileBytes = ReadWholeFile(path).size();
    ASSERT_EQ(fileBytes, HeaderBytes + Count * ProcessRecordBytes(0) + 2 * 8 + EndRecordBytes);
    TLogFileContents contents;
    ASSERT_EQ(ReadLogFile(path.c_str(), contents), 0u);
    uint64_t readerBytes = contents.ProcessCapacity * sizeof(TLoadedProcess) +
                           contents.ProcessTextCapacity * sizeof(wchar_t) + contents.EntryCapacity * sizeof(void*);

    TProcessList processes = {};
    processes.Create(NoSystemProcesses, CountedProcessMemory);
    size_t before = TableBytes;
    ApplyLoadedProcesses(contents, processes);
    size_t tableBytes = TableBytes - before;
    // A 24-byte record becomes an entry of its fixed fields (the parent and the times
    // among them) and its path: under four times the record, never a slot per id.
    EXPECT_LE(tableBytes, 4 * fileBytes) << tableBytes << " bytes for a file of " << fileBytes;
    EXPECT_LE(readerBytes + tableBytes, LogFileMemoryFactor * fileBytes);
    printf("file %llu bytes: reader %llu, process table %llu bytes\n", static_cast<unsigned long long>(fileBytes),
           static_cast<unsigned long long>(readerBytes), static_cast<unsigned long long>(tableBytes));
    // The directly indexed table did not grow for them; every id still names its row.
    EXPECT_EQ(processes.MaxIndex, InitialProcessMaxIndex);
    processes.Lock(true);
    const TProcessEntry* largest = processes.Get(ProcessIdLimit - 4);
    ASSERT_NE(largest, nullptr);
    EXPECT_STREQ(largest->ImagePath, L"last.exe");  // the later record of the id twice
    EXPECT_EQ(largest->ProcessFlags, ProcessLogged | ProcessExited);
    size_t walked = 0;
    uint64_t position = 0;
    while (const TProcessEntry* entry = processes.Walk(position))
        walked += (entry->ProcessFlags & ProcessExited) ? 1 : 0;  // the file's, not this machine's
    EXPECT_EQ(walked, Count - 1);
    processes.Unlock();
    processes.Destroy();
    ReleaseLogFileContents(contents);
    DeleteFileW(path.c_str());
}

// A file whose cost would pass the memory free now is refused before it is read.
TEST(LogFileMemory, AFileLargerThanTheFreeMemoryAllowsIsRefused)
{
    MEMORYSTATUSEX memory = {};
    memory.dwLength = sizeof(memory);
    ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
    uint64_t available = memory.ullAvailPhys + memory.ullAvailPageFile;
    if (memory.ullAvailVirtual < available)
        available = memory.ullAvailVirtual;
    uint64_t largest = available / LogFileMemoryFactor;
    EXPECT_TRUE(LogFileFitsInMemory(1 << 20));
    EXPECT_TRUE(LogFileFitsInMemory(largest / 2));
    EXPECT_FALSE(LogFileFitsInMemory(largest * 2));
}

TEST_F(LogFile, ACutFileGivesTheWholeEntriesBeforeTheCutAndWhereItStopped)
{
    ASSERT_EQ(Save(Path), 0u);
    std::vector<uint8_t> bytes = ReadWholeFile(Path);
    ASSERT_EQ(bytes.size(), ExpectedFileBytes());
    std::vector<size_t> ends = EntryEnds();
    TGuardedBuffer buffer(bytes.size());
    ASSERT_TRUE(buffer.Ready());

    // Tries each length short of the whole file, so a cut falls on every byte of every record,
    // including the exact borders between them.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        TLogFileContents contents;
        DWORD result = ReadLogFileBytes(buffer.Place(bytes.data(), cut), cut, contents);
        // Nothing in an empty file identifies it as a log. From the first byte on, what is there
        // matches the start of a log, so the file counts as cut.
        if (cut == 0) {
            EXPECT_EQ(result, ErrorLogFileNotALog);
        } else {
            ASSERT_EQ(result, ErrorLogFileCut);
            size_t whole = 0;
            // Inside the header there is nothing usable, so the stop is 0; once its 176 bytes are
            // complete, the stop lies behind it.
            size_t stop = cut < HeaderBytes ? 0 : HeaderBytes;
            // An entry that ends exactly at the cut is whole, hence the comparison with <=. The
            // last such end is the expected stop.
            for (size_t end : ends)
                if (end <= cut)
                    ++whole, stop = end;
            // Process records no longer change the entry count but still move the stop. When all
            // four are complete the stop is the start of the end record, so a file that lacks only
            // that record is reported as cut too.
            if (cut >= ends.back()) {
                // Among the process records: stopped at the start of the one cut.
                size_t offset = ends.back();
                for (const TSampleProcess& p : Processes) {
                    size_t next = offset + ProcessRecordBytes(wcslen(p.ImagePath));
                    if (next > cut)
                        break;
                    offset = next;
                }
                stop = offset;
            }
            ASSERT_EQ(contents.EntryCount, whole);
            EXPECT_EQ(contents.StopOffset, stop);
            // The entries before the cut must be complete in content as well, not just in number.
            for (size_t i = 0; i < whole; ++i)
                ExpectSameEntry(*Entries[i], *contents.Entries[i]);
        }
        ReleaseLogFileContents(contents);
    }
    // The uncut bytes in the same buffer must read without error, so the failures above come from
    // the cuts.
    TLogFileContents whole;
    EXPECT_EQ(ReadLogFileBytes(buffer.Place(bytes.data(), bytes.size()), bytes.size(), whole), 0u);
    EXPECT_EQ(whole.EntryCount, Entries.size());
    ReleaseLogFileContents(whole);
}

// Thousands of mutated files, each ending where a no-access page begins: the reader
// must answer, never fault, and hand out only entries that keep the entry's rules.
TEST_F(LogFile, MutatedFilesAreReadWithinTheirBytes)
{
    ASSERT_EQ(Save(Path), 0u);
    const std::vector<uint8_t> original = ReadWholeFile(Path);
    ASSERT_FALSE(original.empty());
    // An insertion adds at most 600 bytes and a file gets at most four mutations, so it grows by
    // 2400 bytes at most and fits the buffer as Place requires.
    TGuardedBuffer buffer(original.size() * 2 + 4096);
    ASSERT_TRUE(buffer.Ready());
    // The length fields are where damage hurts: aim a share of the mutations there.
    std::vector<size_t> lengthFields = {12};
    size_t offset = HeaderBytes;
    for (const TLogEntry* entry : Entries) {
        // Offset 4 lies in the record's 8-byte head; 276 and 280 are counted within the 288-byte
        // fixed part behind it.
        lengthFields.push_back(offset + 4);
        lengthFields.push_back(offset + 8 + 276);
        lengthFields.push_back(offset + 8 + 280);
        offset += EntryRecordBytes(entry->ExtraLength, wcslen(entry->Path));
    }
    for (const TSampleProcess& p : Processes) {
        lengthFields.push_back(offset + 4);
        // These two fields are only two bytes apart, so a 4-byte write at 12 changes both, and one
        // at 14 runs two bytes past the 16-byte fixed part.
        lengthFields.push_back(offset + 8 + 12);
        lengthFields.push_back(offset + 8 + 14);
        offset += ProcessRecordBytes(wcslen(p.ImagePath));
    }
    lengthFields.push_back(offset + 4);
    lengthFields.push_back(offset + 8);

    // A fixed seed repeats the same files on every run, so a failing round can be reproduced.
    std::mt19937 random(27);
    // Values at the edges of signed and unsigned 16-bit and 32-bit ranges, an entry's fixed size
    // of 288 and one more. 0xFFFFFFF0 wraps as soon as 16 or more is added in 32 bits.
    const uint32_t extremes[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0, 288, 289, 65535, 32767, 32768};
    size_t whole = 0, refused = 0, cut = 0;
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> file = original;
        int mutations = 1 + random() % 4;
        // A truncation can leave no bytes, and the modulo by file.size() below would then divide
        // by zero.
        for (int m = 0; m < mutations && !file.empty(); ++m) {
            switch (random() % 5) {
            case 0:
                // The mask runs from 1 to 255 and is never 0, so the byte is sure to change.
                file[random() % file.size()] ^= static_cast<uint8_t>(1 + random() % 255);
                break;
            case 1: {
                size_t at = lengthFields[random() % lengthFields.size()];
                uint32_t value = extremes[random() % std::size(extremes)];
                // The offsets belong to the original file. After a truncation they may lie past
                // the end, and after an insertion they may hit other bytes, which is just more
                // damage.
                if (at + 4 <= file.size())
                    memcpy(&file[at], &value, 4);
                break;
            }
            case 2: {
                size_t at = lengthFields[random() % lengthFields.size()];
                if (at + 4 <= file.size()) {
                    uint32_t value;
                    memcpy(&value, &file[at], 4);
                    // Adds -4 to 4, for lengths that are off by a little. Unsigned arithmetic
                    // wraps, so 0 can become 0xFFFFFFFC.
                    value += static_cast<int>(random() % 9) - 4;
                    memcpy(&file[at], &value, 4);
                }
                break;
            }
            case 3:
                // Any length from 0 up to the present one, so the file may also stay as it is.
                file.resize(random() % (file.size() + 1));
                break;
            default: {
                size_t from = random() % file.size();
                size_t count = 1 + random() % 600;
                if (from + count > file.size())
                    count = file.size() - from;
                // The bytes are copied out first, because insert moves the vector's contents and
                // must not read from the same vector. Inserting shifts all later records and may
                // repeat part of one.
                std::vector<uint8_t> chunk(file.begin() + from, file.begin() + from + count);
                file.insert(file.begin() + random() % (file.size() + 1), chunk.begin(), chunk.end());
                break;
            }
            }
        }
        TLogFileContents contents;
        DWORD result = ReadLogFileBytes(buffer.Place(file.data(), file.size()), file.size(), contents);
        // Damage may lead to these four answers only; any other error code fails the round.
        ASSERT_TRUE(result == 0 || result == ErrorLogFileCut || result == ErrorLogFileNotALog ||
                    result == ErrorLogFileNewerVersion)
            << result;
        whole += result == 0;
        cut += result == ErrorLogFileCut;
        refused += result == ErrorLogFileNotALog || result == ErrorLogFileNewerVersion;
        ASSERT_LE(contents.StopOffset, file.size());
        // The smallest entry takes 296 bytes in the file, so more entries than that allows cannot
        // have come from it.
        ASSERT_LE(contents.EntryCount * EntryRecordBytes(0, 0), file.size());
        for (size_t i = 0; i < contents.EntryCount; ++i) {
            const TLogEntry* entry = contents.Entries[i];
            ASSERT_LE(entry->ExtraLength, MaxExtraLength);
            ASSERT_NE(entry->Path, nullptr);
            ASSERT_LE(wcslen(entry->Path), LogFileMaxPathUnits);
        }
        for (size_t i = 0; i < contents.ProcessCount; ++i) {
            // Strictly less, since the terminator needs a unit too. The display offset may equal
            // the length, which makes the displayed name empty.
            ASSERT_LT(wcslen(contents.Processes[i].ImagePath), ProcessPathUnits);
            ASSERT_LE(contents.Processes[i].DisplayOffset, wcslen(contents.Processes[i].ImagePath));
        }
        ReleaseLogFileContents(contents);
    }
    // The mutations reached every answer, so the rounds tested more than the magic check.
    EXPECT_GT(whole, 0u);
    // The count depends on the seed and on each draw from the generator, so changing the mutations
    // changes it as well.
    EXPECT_GT(cut, 1000u);
    EXPECT_GT(refused, 0u);
}

TEST_F(LogFile, OtherFormatsAndNewerVersionsAreRefused)
{
    ASSERT_EQ(Save(Path), 0u);
    std::vector<uint8_t> ours = ReadWholeFile(Path);
    auto withVersion = [&](uint32_t version) {
        std::vector<uint8_t> copy = ours;
        memcpy(&copy[8], &version, 4);
        return copy;
    };
    auto withHeaderBytes = [&](uint32_t headerBytes) {
        std::vector<uint8_t> copy = ours;
        memcpy(&copy[12], &headerBytes, 4);
        return copy;
    };
    const char text[] = "#\tTime\tProcess\tRequest\tPath\r\n1\t10:00:00\tx.exe\tIRP_MJ_CREATE\tC:\\a\r\n";
    const char csv[] = "\"#\",\"Time\",\"Process\"\r\n";
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
        DWORD Expected;
    } cases[] = {
        {"saved text", std::vector<uint8_t>(text, text + sizeof(text) - 1), ErrorLogFileNotALog},
        {"csv", std::vector<uint8_t>(csv, csv + sizeof(csv) - 1), ErrorLogFileNotALog},
        {"empty", {}, ErrorLogFileNotALog},
        {"version 0", withVersion(0), ErrorLogFileNotALog},
        {"the next version", withVersion(LogFileVersion + 1), ErrorLogFileNewerVersion},
        {"version 0xFFFFFFFF", withVersion(0xFFFFFFFF), ErrorLogFileNewerVersion},
        {"header size", withHeaderBytes(177), ErrorLogFileNotALog},
        {"ours", ours, 0},
    };
    std::wstring other = TempFile(L"other.vlog");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteWholeFile(other, c.Bytes.data(), c.Bytes.size());
        TLogFileContents contents;
        EXPECT_EQ(ReadLogFile(other.c_str(), contents), c.Expected);
        if (c.Expected) {
            EXPECT_EQ(contents.EntryCount, 0u);
        }
        ReleaseLogFileContents(contents);
    }
    DeleteFileW(other.c_str());
    TLogFileContents missing;
    EXPECT_EQ(ReadLogFile(TempFile(L"missing.vlog").c_str(), missing), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ReleaseLogFileContents(missing);
}

// The target is replaced only by a whole file: an abandoned save leaves it as it was
// and leaves nothing beside it.
TEST_F(LogFile, TheTargetIsReplacedOnlyWhenTheWholeFileIsWritten)
{
    const char old[] = "the previous file";
    WriteWholeFile(Path, old, sizeof(old));
    std::wstring folder = Path.substr(0, Path.rfind(L'\\') + 1);
    size_t before = NewFilesIn(folder);
    {
        TLogFileWriter writer;
        ASSERT_EQ(writer.Begin(Path.c_str(), Info), 0u);
        for (TLogEntry* entry : Entries)
            ASSERT_EQ(writer.WriteEntry(*entry), 0u);
        EXPECT_EQ(NewFilesIn(folder), before + 1);
        EXPECT_EQ(ReadWholeFile(Path).size(), sizeof(old));
        writer.Abandon();
    }
    EXPECT_EQ(ReadWholeFile(Path), std::vector<uint8_t>(old, old + sizeof(old)));
    EXPECT_EQ(NewFilesIn(folder), before);

    ASSERT_EQ(Save(Path), 0u);
    EXPECT_EQ(ReadWholeFile(Path).size(), ExpectedFileBytes());
    EXPECT_EQ(NewFilesIn(folder), before);

    // A folder that does not exist: the save fails and creates nothing.
    std::wstring nowhere = TempFile(L"no-such-folder\\x.vlog");
    EXPECT_NE(Save(nowhere), 0u);
    EXPECT_EQ(GetFileAttributesW(nowhere.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Another user can write the folder the log is saved into and plants links there: a
// save writes neither through a link at the old fixed temporary name nor through one
// at the target's name.
TEST_F(LogFile, ASaveWritesThroughNoPlantedLink)
{
    TPlantedLinks place(L"log_file_links");
    std::wstring victim = place.InProtected(L"protected.sys");
    ASSERT_TRUE(WriteFileBytes(victim, "protected"));
    std::wstring target = place.In(L"capture.vlog");
    ASSERT_TRUE(place.Symlink(victim, target + L".saving"));
    ASSERT_EQ(Save(target), 0u);
    EXPECT_EQ(ReadWholeFile(target).size(), ExpectedFileBytes());
    EXPECT_EQ(ReadFileBytes(victim), "protected");

    DeleteFileW(target.c_str());
    ASSERT_TRUE(place.Symlink(victim, target));
    EXPECT_EQ(Save(target), SafeFileLinkRefused);
    EXPECT_EQ(ReadFileBytes(victim), "protected");
    EXPECT_EQ(place.Names(), (std::vector<std::wstring>{L"capture.vlog", L"capture.vlog.saving", L"protected"}));
}

TEST(LogFileInfo, DescribesThisMachine)
{
    FILETIME start = {0x12345678, 0x01DC0000};
    TLogFileInfo info;
    FillLogFileInfo(info, 3, start);
    EXPECT_EQ(info.Backend, 3u);
    EXPECT_EQ(info.CaptureStart.dwLowDateTime, start.dwLowDateTime);
    EXPECT_GE(info.OsMajor, 5u);
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    // Goes in as the buffer's capacity and comes back as the name's length without the terminator,
    // which then limits the comparison below.
    DWORD units = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(name, &units));
    EXPECT_EQ(_wcsnicmp(info.ComputerName, name, units), 0);
}


// A file of the earlier format (version 1: process records, entries that name no
// instance) opens: each row gets, as an instance, the last process the file gives its
// id, with what that record held; a row of an id the file does not name gets none.
// Only version 2 passes over a record of a tag it does not know.
TEST_F(LogFile, AFileOfTheEarlierFormatOpensWithItsProcessesAsInstances)
{
    Entries[0]->ProcessId = 0x1004;
    Entries[1]->ProcessId = 0x1234;
    Entries[2]->ProcessId = 0x1008;
    ASSERT_EQ(Save(Path), 0u);
    std::vector<uint8_t> bytes = ReadWholeFile(Path);
    const uint32_t earlier = 1;
    memcpy(&bytes[8], &earlier, 4);
    WriteWholeFile(Path, bytes.data(), bytes.size());

    TLogFileContents contents;
    ASSERT_EQ(ReadLogFile(Path.c_str(), contents), 0u);
    EXPECT_EQ(contents.FormatVersion, 1u);
    EXPECT_EQ(contents.InstanceCount, 0u);
    TProcessList processes = {};
    processes.Create();
    ApplyLoadedProcesses(contents, processes);
    processes.Lock(true);
    const TProcessEntry* writer = processes.Instance(EntryProcessInstance(*contents.Entries[0]));
    ASSERT_NE(writer, nullptr);
    EXPECT_STREQ(writer->DisplayName, L"ReportWriter.exe");
    EXPECT_STREQ(writer->ImagePath, L"C:\\Program Files\\Demo\\ReportWriter.exe");
    EXPECT_EQ(writer->ProcessFlags, ProcessLogged | ProcessExited);
    EXPECT_FALSE(writer->ParentKnown);
    EXPECT_EQ(writer->Details, nullptr);
    EXPECT_EQ(EntryProcessInstance(*contents.Entries[1]), 0u);
    const TProcessEntry* explorer = processes.Instance(EntryProcessInstance(*contents.Entries[2]));
    ASSERT_NE(explorer, nullptr);
    EXPECT_STREQ(explorer->DisplayName, L"explorer.exe");
    processes.Unlock();
    processes.Destroy();
    ReleaseLogFileContents(contents);

    // A record of an unknown tag before the end record: skipped from version 2 on, a
    // damage (the file read as cut there) in version 1.
    std::vector<uint8_t> withUnknown = bytes;
    const uint8_t unknown[12] = {'Z', 'z', 'z', 'z', 4, 0, 0, 0, 1, 2, 3, 4};
    withUnknown.insert(withUnknown.end() - EndRecordBytes, unknown, unknown + sizeof(unknown));
    for (uint32_t version : {1u, 2u}) {
        memcpy(&withUnknown[8], &version, 4);
        WriteWholeFile(Path, withUnknown.data(), withUnknown.size());
        TLogFileContents read;
        EXPECT_EQ(ReadLogFile(Path.c_str(), read), version == 1 ? ErrorLogFileCut : 0u) << version;
        EXPECT_EQ(read.EntryCount, Entries.size());
        ReleaseLogFileContents(read);
    }
}

TProcessFacts SampleInstance(uint64_t pid, const wchar_t* path, uint32_t offset, uint64_t created)
{
    TProcessFacts facts{};
    facts.Pid = pid;
    facts.ProcessFlags = ProcessLogged | ProcessExited;
    facts.ImagePath = path;
    facts.DisplayOffset = offset;
    facts.CreateTime = created;
    return facts;
}

void ExpectSameInstance(const TProcessEntry& read, const TProcessEntry& saved)
{
    EXPECT_EQ(read.Pid, saved.Pid);
    EXPECT_STREQ(read.ImagePath, saved.ImagePath);
    EXPECT_STREQ(read.DisplayName, saved.DisplayName);
    EXPECT_EQ(read.ProcessFlags, saved.ProcessFlags | ProcessExited);
    EXPECT_EQ(read.ParentKnown, saved.ParentKnown);
    EXPECT_EQ(read.ParentPid, saved.ParentPid);
    EXPECT_EQ(read.CreateTime, saved.CreateTime);
    EXPECT_EQ(read.ExitTime, saved.ExitTime);
    EXPECT_EQ(read.Backend, saved.Backend);
    ASSERT_EQ(read.Details == nullptr, saved.Details == nullptr);
    if (!saved.Details)
        return;
    auto same = [](const wchar_t* a, const wchar_t* b) { return a && b ? std::wstring(a) == b : a == b; };
    EXPECT_TRUE(same(read.Details->CommandLine, saved.Details->CommandLine));
    EXPECT_TRUE(same(read.Details->UserName, saved.Details->UserName));
    EXPECT_TRUE(same(read.Details->UserSid, saved.Details->UserSid));
    EXPECT_EQ(read.Details->Known, saved.Details->Known);
    EXPECT_EQ(read.Details->SessionId, saved.Details->SessionId);
    EXPECT_EQ(read.Details->IntegrityRid, saved.Details->IntegrityRid);
    EXPECT_EQ(read.Details->Wow64, saved.Details->Wow64);
}

// Two instances under one id, one with every field and one with few, go through a file
// with every field; each row comes back naming its own. Opened twice, the same
// instances serve again.
TEST_F(LogFile, InstancesComeBackWithEveryFieldAndTheirRows)
{
    TProcessList table = {};
    table.Create();
    TProcessFacts full = SampleInstance(0x3F20000, L"C:\\Tools\\builder.exe", 9, 0x01DC000011112222ull);
    full.ProcessFlags = ProcessLogged;
    full.ParentPid = 0x3F10000;
    full.ParentKnown = true;
    full.Backend = LogBackendMinifilter;
    full.ExitTime = 0x01DC000033334444ull;
    full.Details = {L"builder.exe /all \"C:\\src\"", L"LAB\\builder", L"S-1-5-21-1-2-3-1001", 2, 0x3000,
                    ProcessKnowsSession | ProcessKnowsIntegrity | ProcessKnowsWow64, 1};
    TProcessFacts few = SampleInstance(0x3F20000, L"checker.exe", 0, 0x01DC000055556666ull);
    few.Details.CommandLine = L"";  // known, and empty
    uint32_t first = table.PutInstance(full);
    uint32_t second = table.PutInstance(few);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_NE(first, second);
    const uint32_t rowInstances[] = {first, second, first, 0};
    for (size_t i = 0; i < 4; ++i) {
        Entries[i]->ProcessId = i == 3 ? 0x3F30000 : 0x3F20000;
        SetEntryProcessInstance(*Entries[i], rowInstances[i]);
    }
    {
        TLogFileWriter writer;
        ASSERT_EQ(writer.Begin(Path.c_str(), Info), 0u);
        for (TLogEntry* entry : Entries)
            ASSERT_EQ(writer.WriteEntry(*entry), 0u);
        ASSERT_EQ(writer.WriteProcesses(table), 0u);
        ASSERT_EQ(writer.Finish(), 0u);
    }

    TProcessList opened = {};
    opened.Create();
    uint32_t firstOpen[4] = {};
    for (int round = 0; round < 2; ++round) {
        TLogFileContents contents;
        ASSERT_EQ(ReadLogFile(Path.c_str(), contents), 0u);
        EXPECT_EQ(contents.FormatVersion, LogFileVersion);
        ApplyLoadedProcesses(contents, opened);
        opened.Lock(true);
        table.Lock(true);
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            uint32_t instance = EntryProcessInstance(*contents.Entries[i]);
            if (rowInstances[i] == 0) {
                EXPECT_EQ(instance, 0u);
                continue;
            }
            const TProcessEntry* read = opened.Instance(instance);
            ASSERT_NE(read, nullptr);
            ExpectSameInstance(*read, *table.Instance(rowInstances[i]));
            if (round == 0)
                firstOpen[i] = instance;
            else
                EXPECT_EQ(instance, firstOpen[i]);
        }
        EXPECT_NE(firstOpen[0], firstOpen[1]);
        EXPECT_EQ(firstOpen[0], firstOpen[2]);
        table.Unlock();
        opened.Unlock();
        ReleaseLogFileContents(contents);
    }
    opened.Destroy();
    table.Destroy();
}
}  // namespace
