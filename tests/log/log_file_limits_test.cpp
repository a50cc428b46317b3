// Every limit of the log file's format, at both sides of its edge: files are built byte
// by byte as the format describes them, so a bound moved by one in the reader shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/guarded_bytes.h"
#include "log/entry_filter.h"
#include "log/filter_settings.h"
#include "log/log_file_reader.h"

namespace {

// A log file as a writer of the format would put it together.
struct TLogBytes {
    explicit TLogBytes(uint32_t backend = LogBackendLegacy, uint32_t version = LogFileVersion)
    {
        TLogFileHeader header = {};
        memcpy(header.Magic, LogFileMagic, sizeof(header.Magic));
        header.FormatVersion = version;
        header.HeaderBytes = sizeof(header);
        header.Backend = backend;
        Put(&header, sizeof(header));
    }
    void Put(const void* bytes, size_t count)
    {
        const auto* from = static_cast<const uint8_t*>(bytes);
        Bytes.insert(Bytes.end(), from, from + count);
    }
    void Record(uint32_t tag, const std::vector<uint8_t>& body)
    {
        TLogRecordHeader header = {tag, static_cast<uint32_t>(body.size())};
        Put(&header, sizeof(header));
        Put(body.data(), body.size());
    }
    // An entry's body whose lengths agree with what follows its fixed fields.
    static std::vector<uint8_t> EntryBody(uint32_t extraLength, uint32_t pathUnits, uint8_t backend = 0)
    {
        TLogFileEntry fixed = {};
        fixed.Number = 1;
        fixed.Kind = KindFastIo;
        fixed.MajorFunction = 3;
        fixed.Backend = backend;
        fixed.ExtraLength = extraLength;
        fixed.PathUnits = pathUnits;
        std::vector<uint8_t> body(sizeof(fixed));
        memcpy(body.data(), &fixed, sizeof(fixed));
        for (uint32_t i = 0; i < extraLength; ++i)
            body.push_back(static_cast<uint8_t>(i + 1));
        for (uint32_t i = 0; i < pathUnits; ++i) {
            body.push_back('a' + i % 26);
            body.push_back(0);
        }
        return body;
    }
    void Entry(uint32_t extraLength, uint32_t pathUnits, uint8_t backend = 0)
    {
        Record(LogRecordEntry, EntryBody(extraLength, pathUnits, backend));
        ++Entries;
    }
    static std::vector<uint8_t> ProcessBody(uint16_t pathUnits, uint16_t displayOffset)
    {
        TLogFileProcess fixed = {};
        fixed.Pid = 0x1234;
        fixed.ProcessFlags = ProcessLogged;
        fixed.PathUnits = pathUnits;
        fixed.DisplayOffset = displayOffset;
        std::vector<uint8_t> body(sizeof(fixed));
        memcpy(body.data(), &fixed, sizeof(fixed));
        for (uint32_t i = 0; i < pathUnits; ++i) {
            body.push_back('p');
            body.push_back(0);
        }
        return body;
    }
    void Process(uint16_t pathUnits, uint16_t displayOffset = 0)
    {
        Record(LogRecordProcess, ProcessBody(pathUnits, displayOffset));
        ++Processes;
    }
    static std::vector<uint8_t> StackBody(uint32_t kernelFrames, uint32_t userFrames, int extraBytes = 0)
    {
        TLogFileStack fixed = {static_cast<uint16_t>(kernelFrames), static_cast<uint16_t>(userFrames), 0};
        std::vector<uint8_t> body(sizeof(fixed));
        memcpy(body.data(), &fixed, sizeof(fixed));
        for (uint32_t i = 0; i < kernelFrames + userFrames; ++i) {
            uint64_t frame = 0xFFFFF80000001000 + i;
            body.insert(body.end(), reinterpret_cast<uint8_t*>(&frame), reinterpret_cast<uint8_t*>(&frame) + 8);
        }
        body.resize(body.size() + extraBytes);
        return body;
    }
    static std::vector<uint8_t> ModuleBody(uint32_t pathUnits, int extraBytes = 0)
    {
        TLogFileModule fixed = {};
        fixed.ProcessId = 0x1234;
        fixed.Base = 0x400000;
        fixed.Size = 0x1000;
        fixed.EndTime = ModuleStillLoaded;
        fixed.PathUnits = pathUnits;
        std::vector<uint8_t> body(sizeof(fixed));
        memcpy(body.data(), &fixed, sizeof(fixed));
        for (uint32_t i = 0; i < pathUnits; ++i) {
            body.push_back('m');
            body.push_back(0);
        }
        body.resize(body.size() + extraBytes);
        return body;
    }
    void End() { End(Entries, Processes); }
    void End(uint64_t entries, uint64_t processes)
    {
        TLogFileEnd end = {entries, processes};
        std::vector<uint8_t> body(sizeof(end));
        memcpy(body.data(), &end, sizeof(end));
        Record(LogRecordEnd, body);
    }

    std::vector<uint8_t> Bytes;
    uint64_t Entries = 0;
    uint64_t Processes = 0;
};

struct TReadResult {
    DWORD Result;
    size_t Entries;
    size_t Processes;
    uint64_t StopOffset;
    size_t Stacked;  // entries with frames
    size_t Modules;
};

TReadResult ReadAndRelease(const std::vector<uint8_t>& bytes)
{
    TGuardedBytes guarded(bytes);
    TLogFileContents contents;
    DWORD result = ReadLogFileBytes(guarded.Data, guarded.Size, contents);
    TReadResult read = {result, contents.EntryCount, contents.ProcessCount, contents.StopOffset, 0,
                        contents.Modules ? contents.Modules->Count() : 0};
    TStackFrames frames;
    for (size_t i = 0; i < contents.EntryCount; ++i)
        read.Stacked += contents.Stacks && contents.Stacks->Find(EntryStack(*contents.Entries[i]), frames);
    ReleaseLogFileContents(contents);
    return read;
}

// An entry's extra data and path: the largest lengths the format allows are read
// whole, one more is damage even when the record's size agrees with it.
TEST(LogFileLimits, EntryLengthsAreReadUpToTheirLimitsAndRefusedAbove)
{
    struct TCase {
        uint32_t ExtraLength;
        uint32_t PathUnits;
        bool Accepted;
    } cases[] = {
        {MaxExtraLength, 0, true},
        {MaxExtraLength + 1, 0, false},
        {0, LogFileMaxPathUnits, true},
        {0, LogFileMaxPathUnits + 1, false},
        {MaxExtraLength, LogFileMaxPathUnits, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "extra " << c.ExtraLength << ", path " << c.PathUnits);
        TLogBytes file;
        file.Entry(3, 4);
        size_t tested = file.Bytes.size();
        file.Entry(c.ExtraLength, c.PathUnits);
        file.End();
        // Read from where a no-access page follows the bytes.
        TGuardedBytes guarded(file.Bytes);
        TLogFileContents contents;
        DWORD result = ReadLogFileBytes(guarded.Data, guarded.Size, contents);
        if (c.Accepted) {
            EXPECT_EQ(result, 0u);
            ASSERT_EQ(contents.EntryCount, 2u);
            const TLogEntry* entry = contents.Entries[1];
            EXPECT_EQ(entry->ExtraLength, c.ExtraLength);
            if (c.ExtraLength) {
                ASSERT_NE(EntryExtraData(*entry), nullptr);
                EXPECT_EQ(EntryExtraData(*entry)[c.ExtraLength - 1], static_cast<uint8_t>(c.ExtraLength));
            }
            EXPECT_EQ(wcslen(entry->Path), c.PathUnits);
        } else {
            EXPECT_EQ(result, ErrorLogFileCut);
            EXPECT_EQ(contents.EntryCount, 1u);
            EXPECT_EQ(contents.StopOffset, tested);
        }
        ReleaseLogFileContents(contents);
    }
}

// A record's size must be exactly what its fields say: one byte more or less is damage.
TEST(LogFileLimits, RecordSizesMustAgreeWithTheirFields)
{
    auto resized = [](std::vector<uint8_t> body, int change) {
        body.resize(body.size() + change);
        return body;
    };
    std::vector<uint8_t> entry = TLogBytes::EntryBody(8, 5);
    std::vector<uint8_t> process = TLogBytes::ProcessBody(5, 0);
    struct TCase {
        const char* Name;
        uint32_t Tag;
        std::vector<uint8_t> Body;
        bool Accepted;
    } cases[] = {
        {"entry", LogRecordEntry, entry, true},
        {"entry one byte short", LogRecordEntry, resized(entry, -1), false},
        {"entry one byte long", LogRecordEntry, resized(entry, 1), false},
        {"entry fields only", LogRecordEntry, TLogBytes::EntryBody(0, 0), true},
        {"entry fields one byte short", LogRecordEntry, resized(TLogBytes::EntryBody(0, 0), -1), false},
        {"process", LogRecordProcess, process, true},
        {"process one byte short", LogRecordProcess, resized(process, -1), false},
        {"process one byte long", LogRecordProcess, resized(process, 1), false},
        {"process fields only", LogRecordProcess, TLogBytes::ProcessBody(0, 0), true},
        {"process fields one byte short", LogRecordProcess, resized(TLogBytes::ProcessBody(0, 0), -1), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLogBytes file;
        size_t tested = file.Bytes.size();
        file.Record(c.Tag, c.Body);
        bool isEntry = c.Tag == LogRecordEntry;
        file.End(isEntry && c.Accepted, !isEntry && c.Accepted);
        TReadResult read = ReadAndRelease(file.Bytes);
        EXPECT_EQ(read.Result, c.Accepted ? 0u : ErrorLogFileCut);
        EXPECT_EQ(read.Entries + read.Processes, c.Accepted ? 1u : 0u);
        EXPECT_EQ(read.StopOffset, c.Accepted ? file.Bytes.size() : tested);
    }
}

// The image path of a process is held with its terminator in ProcessPathUnits units:
// the longest path read is one unit shorter; the display offset may point at its end.
TEST(LogFileLimits, ProcessPathsAreReadUpToTheTableLimit)
{
    struct TCase {
        uint16_t PathUnits;
        uint16_t DisplayOffset;
        bool Accepted;
    } cases[] = {
        {ProcessPathUnits - 1, 0, true},
        {ProcessPathUnits, 0, false},
        {ProcessPathUnits + 1, 0, false},
        {ProcessPathUnits - 1, ProcessPathUnits - 1, true},
        {10, 10, true},
        {10, 11, false},
        {0, 0, true},
        {0, 1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "path " << c.PathUnits << ", offset " << c.DisplayOffset);
        TLogBytes file;
        file.Process(4);
        size_t tested = file.Bytes.size();
        file.Process(c.PathUnits, c.DisplayOffset);
        file.End();
        // Read from where a no-access page follows the bytes.
        TGuardedBytes guarded(file.Bytes);
        TLogFileContents contents;
        DWORD result = ReadLogFileBytes(guarded.Data, guarded.Size, contents);
        if (c.Accepted) {
            EXPECT_EQ(result, 0u);
            ASSERT_EQ(contents.ProcessCount, 2u);
            const TLoadedProcess& process = contents.Processes[1];
            EXPECT_EQ(wcslen(process.ImagePath), c.PathUnits);
            EXPECT_EQ(process.DisplayOffset, c.DisplayOffset);
            // The process read before is untouched by this one's terminator.
            EXPECT_STREQ(contents.Processes[0].ImagePath, L"pppp");
        } else {
            EXPECT_EQ(result, ErrorLogFileCut);
            EXPECT_EQ(contents.ProcessCount, 1u);
            EXPECT_EQ(contents.StopOffset, tested);
        }
        ReleaseLogFileContents(contents);
    }
}

// The end record repeats both counts; a file is whole only when both agree with what
// was read and nothing follows it.
TEST(LogFileLimits, TheEndRecordMustAgreeOnEntriesAndProcesses)
{
    struct TCase {
        const char* Name;
        uint64_t Entries;
        uint64_t Processes;
        int BodyChange;
        size_t Trailing;
        bool Whole;
    } cases[] = {
        {"agreeing", 3, 2, 0, 0, true},
        {"one entry more", 4, 2, 0, 0, false},
        {"one entry fewer", 2, 2, 0, 0, false},
        {"entries counted as processes", 2, 3, 0, 0, false},
        {"one process more", 3, 3, 0, 0, false},
        {"one process fewer", 3, 1, 0, 0, false},
        {"entries off by 2^32", 3 + (1ull << 32), 2, 0, 0, false},
        {"body one byte short", 3, 2, -1, 0, false},
        {"body one byte long", 3, 2, 1, 0, false},
        {"a byte after it", 3, 2, 0, 1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLogBytes file;
        for (int i = 0; i < 3; ++i)
            file.Entry(2, 3);
        file.Process(5);
        file.Process(6);
        size_t endAt = file.Bytes.size();
        TLogFileEnd end = {c.Entries, c.Processes};
        std::vector<uint8_t> body(sizeof(end));
        memcpy(body.data(), &end, sizeof(end));
        body.resize(body.size() + c.BodyChange);
        file.Record(LogRecordEnd, body);
        file.Bytes.resize(file.Bytes.size() + c.Trailing);
        TReadResult read = ReadAndRelease(file.Bytes);
        EXPECT_EQ(read.Result, c.Whole ? 0u : ErrorLogFileCut);
        // What came before the end record is read either way.
        EXPECT_EQ(read.Entries, 3u);
        EXPECT_EQ(read.Processes, 2u);
        EXPECT_EQ(read.StopOffset, c.Whole ? file.Bytes.size() : endAt);
    }
}

// A header is exactly HeaderBytes long and names a format version up to this one.
TEST(LogFileLimits, TheHeaderIsReadAtItsSizeAndVersion)
{
    TLogBytes file;
    file.End();
    std::vector<uint8_t> whole = file.Bytes;
    EXPECT_EQ(ReadAndRelease(whole).Result, 0u);
    std::vector<uint8_t> header(whole.begin(), whole.begin() + sizeof(TLogFileHeader));
    std::vector<uint8_t> cutHeader(whole.begin(), whole.begin() + sizeof(TLogFileHeader) - 1);
    // A header alone is whole but lacks its end record; one byte less is a cut header.
    TReadResult headerOnly = ReadAndRelease(header);
    EXPECT_EQ(headerOnly.Result, ErrorLogFileCut);
    EXPECT_EQ(headerOnly.StopOffset, sizeof(TLogFileHeader));
    EXPECT_EQ(ReadAndRelease(cutHeader).Result, ErrorLogFileCut);
    EXPECT_EQ(ReadAndRelease(cutHeader).StopOffset, 0u);
    // A record header cut by one byte after a whole header.
    std::vector<uint8_t> cutRecord(whole.begin(), whole.begin() + sizeof(TLogFileHeader) + 7);
    TReadResult cut = ReadAndRelease(cutRecord);
    EXPECT_EQ(cut.Result, ErrorLogFileCut);
    EXPECT_EQ(cut.StopOffset, sizeof(TLogFileHeader));

    auto withWord = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> copy = whole;
        memcpy(&copy[offset], &value, sizeof(value));
        return copy;
    };
    EXPECT_EQ(ReadAndRelease(withWord(offsetof(TLogFileHeader, FormatVersion), LogFileVersion + 1)).Result,
              ErrorLogFileNewerVersion);
    EXPECT_EQ(ReadAndRelease(withWord(offsetof(TLogFileHeader, HeaderBytes), sizeof(TLogFileHeader) - 1)).Result,
              ErrorLogFileNotALog);
    EXPECT_EQ(ReadAndRelease(withWord(offsetof(TLogFileHeader, HeaderBytes), sizeof(TLogFileHeader) + 1)).Result,
              ErrorLogFileNotALog);
}

// The computer name fills at most the header's units less the terminator.
TEST(LogFileLimits, TheComputerNameKeepsAllButTheLastUnit)
{
    TLogBytes file;
    for (uint32_t i = 0; i < LogFileComputerNameUnits; ++i) {
        uint16_t unit = 'A' + i % 26;
        memcpy(&file.Bytes[offsetof(TLogFileHeader, ComputerName) + 2 * i], &unit, 2);
    }
    file.End();
    TLogFileContents contents;
    ASSERT_EQ(ReadLogFileBytes(file.Bytes.data(), file.Bytes.size(), contents), 0u);
    EXPECT_EQ(wcslen(contents.Info.ComputerName), LogFileComputerNameUnits - 1);
    EXPECT_EQ(contents.Info.ComputerName[LogFileComputerNameUnits - 2], L'A' + (LogFileComputerNameUnits - 2) % 26);
    ReleaseLogFileContents(contents);
}

// Every back-end the format names comes back, FileTrace (the last) included; a higher
// number reads as unknown in the header's information but is kept in the entries, and
// an entry that names none takes the header's number as it stands.
TEST(LogFileLimits, EveryBackendTheFormatNamesSurvivesReading)
{
    struct TCase {
        uint32_t Header;
        uint8_t Entry;
        uint32_t InfoBackend;
        uint8_t EntryBackend;
    } cases[] = {
        {LogBackendLegacy, LogBackendLegacy, 1, 1},
        {LogBackendLegacy, LogBackendMinifilter, 1, 2},
        {LogBackendLegacy, LogBackendFileTrace, 1, 3},
        {LogBackendLegacy, LogBackendFileTrace + 1, 1, LogBackendFileTrace + 1},
        {LogBackendLegacy, 0xFF, 1, 0xFF},
        {LogBackendFileTrace, 0, 3, 3},
        {LogBackendMinifilter, 0, 2, 2},
        {0, 0, 0, 0},
        {LogFileLastBackend + 1, 0, 0, LogFileLastBackend + 1},
        {LogFileLastBackend + 1, LogBackendFileTrace, 0, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "header " << c.Header << ", entry " << int{c.Entry});
        TLogBytes file(c.Header);
        file.Entry(0, 1, c.Entry);
        file.End();
        TLogFileContents contents;
        ASSERT_EQ(ReadLogFileBytes(file.Bytes.data(), file.Bytes.size(), contents), 0u);
        EXPECT_EQ(contents.Info.Backend, c.InfoBackend);
        ASSERT_EQ(contents.EntryCount, 1u);
        EXPECT_EQ(contents.Entries[0]->Backend, c.EntryBackend);
        ReleaseLogFileContents(contents);
    }
}

// A FileTrace row read back with the legacy filter running is filtered as FileTrace
// captured it: its Fast I/O code is an IRP code, tested against the IRP mask.
TEST(LogFileLimits, AReadFileTraceRowIsFilteredAsFileTraceWhileAnotherBackendRuns)
{
    TLogBytes file(LogBackendLegacy);
    file.Entry(0, 1, LogBackendFileTrace);
    file.Entry(0, 1, LogBackendLegacy);
    file.End();
    TLogFileContents contents;
    ASSERT_EQ(ReadLogFileBytes(file.Bytes.data(), file.Bytes.size(), contents), 0u);
    ASSERT_EQ(contents.EntryCount, 2u);
    const TLogEntry& fileTrace = *contents.Entries[0];
    const TLogEntry& legacy = *contents.Entries[1];
    TFilterSettings saved = FilterSettings;
    // IRP_MJ_READ (3) off; the Fast I/O code 3 (FASTIO_WRITE) on.
    FilterSettings.IrpFilter1 = ~(1u << 3);
    FilterSettings.FastIoFilter = 0xFFFFFFFF;
    EXPECT_FALSE(EntryPassesKindAndStatus(fileTrace, false));
    EXPECT_TRUE(EntryPassesKindAndStatus(legacy, false));
    // And the other way round: FASTIO_WRITE off, every IRP on.
    FilterSettings.IrpFilter1 = 0xFFFFFFFF;
    FilterSettings.FastIoFilter = ~(1u << 2);
    EXPECT_TRUE(EntryPassesKindAndStatus(fileTrace, false));
    EXPECT_FALSE(EntryPassesKindAndStatus(legacy, true));
    FilterSettings = saved;
    ReleaseLogFileContents(contents);
}

// Bytes of the process heap's blocks in use.
int64_t HeapBytesInUse()
{
    HANDLE heap = GetProcessHeap();
    int64_t bytes = 0;
    HeapLock(heap);
    PROCESS_HEAP_ENTRY walk = {};
    while (HeapWalk(heap, &walk))
        if (walk.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            bytes += walk.cbData;
    HeapUnlock(heap);
    return bytes;
}

// What the reader allocates for a file (entries in shared blocks, the entry and process
// arrays) goes back to the heap when the contents are released.
TEST(LogFileLimits, ReleasingTheContentsFreesWhatTheReaderAllocated)
{
    const uint32_t entries = 3000;
    TLogBytes file;
    for (uint32_t i = 0; i < entries; ++i)
        file.Entry(50, 40);
    for (uint16_t i = 0; i < 300; ++i)
        file.Process(100);
    file.End();
    auto readAndRelease = [&](int64_t* held) {
        TLogFileContents contents;
        ASSERT_EQ(ReadLogFileBytes(file.Bytes.data(), file.Bytes.size(), contents), 0u);
        ASSERT_EQ(contents.EntryCount, entries);
        if (held)
            *held = HeapBytesInUse();
        ReleaseLogFileContents(contents);
    };
    readAndRelease(nullptr);  // whatever the first read sets up for good
    int64_t before = HeapBytesInUse();
    int64_t held = 0;
    readAndRelease(&held);
    for (int round = 0; round < 4; ++round)
        readAndRelease(nullptr);
    int64_t after = HeapBytesInUse();
    // The measure sees the contents while they are held: at least their fixed fields.
    EXPECT_GT(held - before, int64_t{entries} * static_cast<int64_t>(sizeof(TLogFileEntry)));
    // Five reads leave less behind than a tenth of one file's entries.
    EXPECT_LT(after - before, int64_t{entries} * static_cast<int64_t>(sizeof(TLogFileEntry)) / 10);
}

// Reading a file leaves nothing of it open: it can be written alone and deleted at once,
// after a whole file and after a refused one alike.
TEST(LogFileLimits, ReadingLeavesTheFileClosed)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"vantrel-limits-" + std::to_wstring(GetCurrentProcessId()) + L".vlog";
    TLogBytes whole;
    whole.Entry(4, 4);
    whole.End();
    std::vector<uint8_t> foreign(whole.Bytes.size(), 'x');
    for (const std::vector<uint8_t>* bytes : {&whole.Bytes, &foreign}) {
        HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(out, bytes->data(), static_cast<DWORD>(bytes->size()), &written, nullptr));
        CloseHandle(out);
        TLogFileContents contents;
        DWORD result = ReadLogFile(path.c_str(), contents);
        EXPECT_EQ(result, bytes == &foreign ? ErrorLogFileNotALog : 0u);
        ReleaseLogFileContents(contents);
        HANDLE alone = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(alone, INVALID_HANDLE_VALUE) << GetLastError();
        CloseHandle(alone);
        EXPECT_TRUE(DeleteFileW(path.c_str())) << GetLastError();
    }
}

}  // namespace

namespace {

// A stack's frame counts and a module's path at both sides of their limits, and their
// byte counts exactly as their fields say.
TEST(LogFileLimits, StackAndModuleRecordsAreReadUpToTheirLimits)
{
    struct TCase {
        const char* Name;
        uint32_t Tag;
        std::vector<uint8_t> Body;
        bool Accepted;
    } cases[] = {
        {"stack", LogRecordStack, TLogBytes::StackBody(3, 2), true},
        {"stack at its limits", LogRecordStack, TLogBytes::StackBody(MaxKernelFrames, MaxUserFrames), true},
        {"one kernel frame too many", LogRecordStack, TLogBytes::StackBody(MaxKernelFrames + 1, 0), false},
        {"one user frame too many", LogRecordStack, TLogBytes::StackBody(0, MaxUserFrames + 1), false},
        {"no frames", LogRecordStack, TLogBytes::StackBody(0, 0), false},
        {"stack one byte long", LogRecordStack, TLogBytes::StackBody(1, 1, 1), false},
        {"stack one byte short", LogRecordStack, TLogBytes::StackBody(1, 1, -1), false},
        {"stack fields cut", LogRecordStack, std::vector<uint8_t>(7), false},
        {"module", LogRecordModule, TLogBytes::ModuleBody(10), true},
        {"module path at its limit", LogRecordModule, TLogBytes::ModuleBody(ModulePathUnits), true},
        {"module path one above", LogRecordModule, TLogBytes::ModuleBody(ModulePathUnits + 1), false},
        {"module one byte long", LogRecordModule, TLogBytes::ModuleBody(3, 1), false},
        {"module one byte short", LogRecordModule, TLogBytes::ModuleBody(3, -1), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLogBytes file;
        file.Entry(0, 3);
        size_t tested = file.Bytes.size();
        file.Record(c.Tag, c.Body);
        file.End();
        TReadResult read = ReadAndRelease(file.Bytes);
        EXPECT_EQ(read.Result, c.Accepted ? 0u : ErrorLogFileCut);
        EXPECT_EQ(read.Entries, 1u);
        EXPECT_EQ(read.Stacked, c.Accepted && c.Tag == LogRecordStack ? 1u : 0u);
        EXPECT_EQ(read.Modules, c.Accepted && c.Tag == LogRecordModule ? 1u : 0u);
        EXPECT_EQ(read.StopOffset, c.Accepted ? file.Bytes.size() : tested);
    }
}

// In version 2 a record of a tag the reader does not know is skipped by its byte count;
// in a version 1 file it is damage, as a version 1 reader took it. A stack record that
// follows no entry gives nothing to any entry.
TEST(LogFileLimits, UnknownRecordsAreSkippedFromVersion2On)
{
    for (uint32_t version : {1u, 2u}) {
        SCOPED_TRACE(version);
        TLogBytes file(LogBackendLegacy, version);
        file.Entry(0, 3);
        size_t tested = file.Bytes.size();
        file.Record(0x74736554, std::vector<uint8_t>(37, 0xEE));  // "Test"
        file.Record(0x74736554, {});
        file.Process(4);
        file.Record(LogRecordStack, TLogBytes::StackBody(1, 0));
        file.Entry(2, 3);
        file.Record(LogRecordStack, TLogBytes::StackBody(1, 1));
        file.End();
        TReadResult read = ReadAndRelease(file.Bytes);
        if (version == 1) {
            EXPECT_EQ(read.Result, ErrorLogFileCut);
            EXPECT_EQ(read.Entries, 1u);
            EXPECT_EQ(read.StopOffset, tested);
        } else {
            EXPECT_EQ(read.Result, 0u);
            EXPECT_EQ(read.Entries, 2u);
            EXPECT_EQ(read.Processes, 1u);
            EXPECT_EQ(read.Stacked, 1u);
            EXPECT_EQ(read.StopOffset, file.Bytes.size());
        }
    }
    // A version 1 file as version 1 wrote it opens as it did.
    TLogBytes old(LogBackendLegacy, 1);
    old.Entry(5, 6);
    old.Process(7);
    old.End();
    TReadResult read = ReadAndRelease(old.Bytes);
    EXPECT_EQ(read.Result, 0u);
    EXPECT_EQ(read.Entries, 1u);
    EXPECT_EQ(read.Processes, 1u);
    EXPECT_EQ(read.Stacked + read.Modules, 0u);
}

}  // namespace
