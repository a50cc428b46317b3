// Stack and module records through both drivers' readers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "capture/mspy_records.h"
#include "capture/record_builder.h"
#include "capture/vant_records.h"
#include "log/module_table.h"
#include "log/stack_table.h"
#include "support/log_model_test.h"

namespace {

constexpr uint64_t KernelFrame = 0xFFFFF80012345678;
constexpr uint64_t UserFrame = 0x00007FF712340000;

std::vector<uint64_t> FramesFor(uint32_t sequence, uint32_t kernel, uint32_t user)
{
    std::vector<uint64_t> frames;
    for (uint32_t i = 0; i < kernel; ++i)
        frames.push_back(KernelFrame + sequence * 0x100 + i);
    for (uint32_t i = 0; i < user; ++i)
        frames.push_back(UserFrame + sequence * 0x100 + i);
    return frames;
}

void AppendVantStack(std::vector<uint8_t>& buffer, uint32_t sequence, uint32_t kernel, uint32_t user,
                     uint32_t claimedKernel = UINT32_MAX)
{
    VANT_STACK_RECORD record = {};
    record.Header.Flags = VANT_RECORD_STACK;
    record.Header.Sequence = sequence;
    record.Header.Length = VANT_STACK_RECORD_LENGTH(kernel + user);
    record.RequestSequence = sequence;
    record.KernelFrames = static_cast<uint16_t>(claimedKernel == UINT32_MAX ? kernel : claimedKernel);
    record.UserFrames = static_cast<uint16_t>(user);
    std::vector<uint64_t> frames = FramesFor(sequence, kernel, user);
    memcpy(record.Frames, frames.data(), frames.size() * sizeof(uint64_t));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    buffer.insert(buffer.end(), bytes, bytes + record.Header.Length);
}

void AppendMSpyStack(std::vector<uint8_t>& buffer, uint32_t sequence, uint32_t kernel, uint32_t user)
{
    MSPY_STACK_RECORD record = {};
    record.Flags = MSPY_RECORD_STACK;
    record.Sequence = sequence;
    record.Length = MSPY_STACK_RECORD_LENGTH(kernel + user);
    record.RequestSequence = sequence;
    record.KernelFrames = static_cast<uint16_t>(kernel);
    record.UserFrames = static_cast<uint16_t>(user);
    std::vector<uint64_t> frames = FramesFor(sequence, kernel, user);
    memcpy(record.Frames, frames.data(), frames.size() * sizeof(uint64_t));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    buffer.insert(buffer.end(), bytes, bytes + record.Length);
}

void AppendMSpy(std::vector<uint8_t>& buffer, const void* record, const wchar_t* name)
{
    std::vector<uint8_t> bytes(sizeof(MSPY_RECORD));
    memcpy(bytes.data(), record, sizeof(MSPY_RECORD));
    size_t nameBytes = wcslen(name) * sizeof(wchar_t);
    memset(bytes.data() + MSPY_RECORD_NAME_OFFSET, 0, sizeof(MSPY_RECORD) - MSPY_RECORD_NAME_OFFSET);
    memcpy(bytes.data() + MSPY_RECORD_NAME_OFFSET, name, nameBytes);
    uint32_t length = static_cast<uint32_t>((MSPY_RECORD_FIXED_LENGTH + nameBytes + 9) & ~size_t{7});
    memcpy(bytes.data(), &length, sizeof(length));
    buffer.insert(buffer.end(), bytes.begin(), bytes.begin() + length);
}

// The frames an entry holds, as kernel count, user count and values.
struct THeld {
    uint32_t Kernel = 0;
    uint32_t User = 0;
    std::vector<uint64_t> Frames;
};

THeld FramesOf(const TLogEntry& entry)
{
    THeld held;
    TStackFrames frames;
    if (StackTable.Find(EntryStack(entry), frames)) {
        held.Kernel = frames.KernelFrames;
        held.User = frames.UserFrames;
        held.Frames.assign(frames.Frames, frames.Frames + frames.KernelFrames + frames.UserFrames);
    }
    return held;
}

class StackRecords : public TLogModelTest {
protected:
    void SetUp() override
    {
        TLogModelTest::SetUp();
        StackTable.Clear();
        ModuleTable.Clear();
        FilterSettings.IncludeKtm = 1;
    }
    void TearDown() override
    {
        TLogModelTest::TearDown();
        StackTable.Clear();
        ModuleTable.Clear();
    }

    VANT_IRP_RECORD Irp(uint32_t sequence, uint64_t pid = 0)
    {
        VANT_IRP_RECORD record = {};
        record.Header.Flags = VANT_RECORD_IRP;
        record.Header.Sequence = sequence;
        record.MajorFunction = 0x03;
        record.ProcessId = pid ? pid : Pid;
        record.TimeSent = 0x01DB000000000000 + sequence * 1000;
        return record;
    }
    VANT_FAST_IO_RECORD FastIo(uint32_t sequence)
    {
        VANT_FAST_IO_RECORD record = {};
        record.Header.Flags = VANT_RECORD_FAST_IO;
        record.Header.Sequence = sequence;
        record.FastIoCode = 2;
        record.ProcessId = Pid;
        record.TimeSent = 0x01DB000000000000 + sequence * 1000;
        return record;
    }
    MSPY_RECORD Request(uint32_t sequence, uint64_t pid = 0)
    {
        MSPY_RECORD record = {};
        record.Sequence = sequence;
        record.MajorFunction = 0x03;
        record.CallbackFlags = MSPY_CALLBACK_IRP;
        record.ProcessId = pid ? pid : Pid;
        record.TimeIssued = 0x01DB000000000000 + sequence * 1000;
        return record;
    }

    std::vector<TLogEntry*> IngestVant(std::vector<uint8_t>& buffer)
    {
        TVantIngestCounters counters = {};
        IngestVantBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr, nullptr, counters);
        VantRecordsWalked = counters.Records;
        return TakeAll();
    }
    std::vector<TLogEntry*> IngestMSpy(std::vector<uint8_t>& buffer)
    {
        TMSpyIngestCounters counters = {};
        TMSpyWalkStop stop = {nullptr, nullptr};
        IngestMSpyBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), stop, nullptr, counters);
        return TakeAll();
    }

    uint64_t VantRecordsWalked = 0;
};

// Frames go to the entry of their request: the one just made, matched by sequence.
TEST_F(StackRecords, LegacyFramesJoinTheEntryOfTheirRequest)
{
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, Irp(7), L"C:\\seven");
    AppendVantStack(buffer, 7, 3, 2);
    AppendRecord(buffer, Irp(8), L"C:\\eight");
    AppendRecord(buffer, FastIo(9), L"C:\\nine");
    AppendVantStack(buffer, 9, 32, 32);
    auto entries = IngestVant(buffer);
    ASSERT_EQ(entries.size(), 3u);
    THeld seven = FramesOf(*entries[0]);
    EXPECT_EQ(seven.Kernel, 3u);
    EXPECT_EQ(seven.User, 2u);
    EXPECT_EQ(seven.Frames, FramesFor(7, 3, 2));
    EXPECT_EQ(EntryStack(*entries[1]), NoStack);
    THeld nine = FramesOf(*entries[2]);
    EXPECT_EQ(nine.Kernel, 32u);
    EXPECT_EQ(nine.User, 32u);
    EXPECT_EQ(nine.Frames, FramesFor(9, 32, 32));
    // The kernel's images and the process's were looked up once frames came.
    EXPECT_TRUE(ModuleTable.Knows(KernelModulesId));
    EXPECT_TRUE(ModuleTable.Knows(Pid));
}

TEST_F(StackRecords, MinifilterFramesJoinTheEntryOfTheirRequest)
{
    std::vector<uint8_t> buffer;
    MSPY_RECORD seven = Request(7);
    AppendMSpy(buffer, &seven, L"C:\\seven");
    AppendMSpyStack(buffer, 7, 1, 0);
    MSPY_RECORD eight = Request(8);
    AppendMSpy(buffer, &eight, L"C:\\eight");
    MSPY_RECORD nine = Request(9);
    AppendMSpy(buffer, &nine, L"C:\\nine");
    AppendMSpyStack(buffer, 9, 32, 32);
    auto entries = IngestMSpy(buffer);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(FramesOf(*entries[0]).Frames, FramesFor(7, 1, 0));
    EXPECT_EQ(EntryStack(*entries[1]), NoStack);
    EXPECT_EQ(FramesOf(*entries[2]).Frames, FramesFor(9, 32, 32));
    EXPECT_EQ(FramesOf(*entries[2]).Kernel, 32u);
}

// A stack whose request made no entry (filtered out), that names another request,
// that opens the buffer, or that claims more frames than it carries or than a stack
// may have, is dropped, and the entries around it stay as they were.
TEST_F(StackRecords, OrphanAndMalformedStacksAreDroppedQuietly)
{
    const uint64_t notLogged = 0x7FE4;
    ProcessList.Add(notLogged, L"other.exe", false);
    std::vector<uint8_t> buffer;
    AppendVantStack(buffer, 3, 1, 1);
    AppendRecord(buffer, Irp(4, notLogged), L"C:\\filtered");
    AppendVantStack(buffer, 4, 2, 2);
    AppendRecord(buffer, Irp(5), L"C:\\five");
    AppendVantStack(buffer, 6, 2, 2);
    AppendRecord(buffer, Irp(7), L"C:\\seven");
    AppendVantStack(buffer, 7, 33, 0);
    AppendRecord(buffer, Irp(8), L"C:\\eight");
    AppendVantStack(buffer, 8, 2, 0, 40);  // claims 40 kernel frames in room for 2
    AppendRecord(buffer, Irp(9), L"C:\\nine");
    AppendVantStack(buffer, 9, 1, 0);
    auto entries = IngestVant(buffer);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_STREQ(entries[0]->Path, L"C:\\five");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(EntryStack(*entries[i]), NoStack) << entries[i]->Path;
    EXPECT_EQ(FramesOf(*entries[3]).Frames, FramesFor(9, 1, 0));
    EXPECT_EQ(StackTable.Count(), 1u);

    // The same through the minifilter's reader: the filtered request, then a stack of
    // another sequence.
    std::vector<uint8_t> reply;
    MSPY_RECORD filtered = Request(4, notLogged);
    AppendMSpy(reply, &filtered, L"C:\\filtered");
    AppendMSpyStack(reply, 4, 2, 2);
    MSPY_RECORD five = Request(5);
    AppendMSpy(reply, &five, L"C:\\five");
    AppendMSpyStack(reply, 6, 2, 2);
    auto mspy = IngestMSpy(reply);
    ASSERT_EQ(mspy.size(), 1u);
    EXPECT_EQ(EntryStack(*mspy[0]), NoStack);
}

// Identical stacks of many requests are held once.
TEST_F(StackRecords, RepeatedStacksAreHeldOnce)
{
    std::vector<uint8_t> buffer;
    for (uint32_t sequence = 1; sequence <= 50; ++sequence) {
        AppendRecord(buffer, Irp(sequence), L"C:\\same");
        VANT_STACK_RECORD record = {};
        record.Header.Flags = VANT_RECORD_STACK;
        record.Header.Length = VANT_STACK_RECORD_LENGTH(4);
        record.RequestSequence = sequence;
        record.KernelFrames = 2;
        record.UserFrames = 2;
        record.Frames[0] = KernelFrame;
        record.Frames[1] = KernelFrame + 8;
        record.Frames[2] = UserFrame + (sequence % 2);
        record.Frames[3] = UserFrame + 16;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        buffer.insert(buffer.end(), bytes, bytes + record.Header.Length);
    }
    auto entries = IngestVant(buffer);
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(StackTable.Count(), 2u);
    EXPECT_EQ(EntryStack(*entries[0]), EntryStack(*entries[2]));
    EXPECT_NE(EntryStack(*entries[0]), EntryStack(*entries[1]));
}

// A record of a type the reader does not know is skipped by its length, whatever it
// holds, next to every type it knows.
TEST_F(StackRecords, UnknownLegacyTypesAreSkippedByTheirLength)
{
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, Irp(1), L"C:\\one");
    AppendVantStack(buffer, 1, 1, 1);
    VANT_IRP_RECORD unknown = Irp(2);
    unknown.Header.Flags = 0x77;
    unknown.MajorFunction = 0;
    memset(unknown.Data, 0xCC, sizeof(unknown.Data));
    AppendRecord(buffer, unknown, L"C:\\a path the unknown record carries, longer than the rest");
    VANT_IRP_RECORD filter = Irp(3);
    filter.Header.Flags = VANT_RECORD_FS_FILTER;
    AppendRecord(buffer, filter, L"C:\\fs filter");
    VANT_MODULE_RECORD module = {};
    module.Header.Flags = VANT_RECORD_MODULE;
    module.ProcessId = Pid;
    module.ImageBase = 0x180000000;
    module.ImageSize = 0x20000;
    module.TimeDateStamp = 0x5E000000;
    AppendRecord(buffer, module, L"\\Device\\HarddiskVolume1\\app\\lib.dll");
    VANT_PROCESS_RECORD process = {};
    process.Header.Flags = VANT_RECORD_PROCESS;
    process.ProcessId = 0x7FE8;
    process.Created = 1;
    memcpy(process.ImageName, "new.exe", 7);
    AppendRecord(buffer, process);
    VANT_TRANSACTION_RECORD transaction = {};
    transaction.Header.Flags = VANT_RECORD_TRANSACTION;
    transaction.Header.Sequence = 4;
    transaction.ProcessId = Pid;
    AppendRecord(buffer, transaction, L"C:\\tx");
    AppendRecord(buffer, FastIo(5), L"C:\\five");
    AppendVantStack(buffer, 5, 2, 0);
    VANT_IRP_RECORD later = Irp(6);
    later.Header.Flags = 0xFFFF;
    AppendRecord(buffer, later);
    AppendRecord(buffer, Irp(7), L"C:\\seven");
    auto entries = IngestVant(buffer);
    EXPECT_EQ(VantRecordsWalked, 11u);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_STREQ(entries[0]->Path, L"C:\\one");
    EXPECT_EQ(FramesOf(*entries[0]).Frames, FramesFor(1, 1, 1));
    EXPECT_EQ(entries[1]->Kind, 3u);
    EXPECT_STREQ(entries[2]->Path, L"C:\\five");
    EXPECT_EQ(FramesOf(*entries[2]).Frames, FramesFor(5, 2, 0));
    EXPECT_STREQ(entries[3]->Path, L"C:\\seven");
    // The module record went to the module table, from the time of the request before it.
    TModule found;
    ASSERT_TRUE(ModuleTable.Find(Pid, 0x180001000, static_cast<uint64_t>(Irp(7).TimeSent), found));
    EXPECT_STREQ(found.Path, L"\\Device\\HarddiskVolume1\\app\\lib.dll");
    EXPECT_EQ(found.TimeDateStamp, 0x5E000000u);
    EXPECT_EQ(found.Size, 0x20000u);
}

// The minifilter's records keep an older reader's fields at zero: a type it does not
// know reads as a request of kind 0, which makes no entry; the walk goes on.
TEST_F(StackRecords, UnknownMinifilterTypesMakeNoEntry)
{
    std::vector<uint8_t> reply;
    MSPY_RECORD one = Request(1);
    AppendMSpy(reply, &one, L"C:\\one");
    MSPY_RECORD unknown = {};
    unknown.Flags = 0x40;
    unknown.Sequence = 2;
    AppendMSpy(reply, &unknown, L"C:\\unknown");
    MSPY_MODULE_RECORD module = {};
    module.Flags = MSPY_RECORD_MODULE;
    module.ProcessId = KernelModulesId;
    module.ImageBase = 0xFFFFF80100000000;
    module.ImageSize = 0x8000;
    AppendMSpy(reply, &module, L"\\SystemRoot\\System32\\drivers\\testfs.sys");
    MSPY_RECORD two = Request(3);
    AppendMSpy(reply, &two, L"C:\\three");
    AppendMSpyStack(reply, 3, 1, 0);
    auto entries = IngestMSpy(reply);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[1]->Path, L"C:\\three");
    EXPECT_EQ(FramesOf(*entries[1]).Frames, FramesFor(3, 1, 0));
    TModule found;
    ASSERT_TRUE(ModuleTable.Find(KernelModulesId, 0xFFFFF80100000010, static_cast<uint64_t>(two.TimeIssued), found));
    EXPECT_STREQ(found.Path, L"\\SystemRoot\\System32\\drivers\\testfs.sys");
}

// A process's exit ends its modules: a later process with its id resolves afresh.
TEST_F(StackRecords, AProcessExitEndsItsModules)
{
    const uint64_t pid = 0x7FEC;
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, Irp(1), L"C:\\a");
    VANT_MODULE_RECORD module = {};
    module.Header.Flags = VANT_RECORD_MODULE;
    module.ProcessId = pid;
    module.ImageBase = 0x400000;
    module.ImageSize = 0x1000;
    AppendRecord(buffer, module, L"C:\\old.exe");
    AppendRecord(buffer, Irp(2), L"C:\\b");
    VANT_PROCESS_RECORD exited = {};
    exited.Header.Flags = VANT_RECORD_PROCESS;
    exited.ProcessId = pid;
    AppendRecord(buffer, exited);
    AppendRecord(buffer, Irp(3), L"C:\\c");
    IngestVant(buffer);
    TModule found;
    EXPECT_TRUE(ModuleTable.Find(pid, 0x400010, static_cast<uint64_t>(Irp(2).TimeSent), found));
    EXPECT_FALSE(ModuleTable.Find(pid, 0x400010, static_cast<uint64_t>(Irp(3).TimeSent), found));

    // A new process of that id: its first image is told before the system says it
    // started, and the start ends nothing.
    std::vector<uint8_t> next;
    module.ImageSize = 0x2000;
    AppendRecord(next, module, L"C:\\new.exe");
    VANT_PROCESS_RECORD started = exited;
    started.Created = 1;
    memcpy(started.ImageName, "new.exe", 7);
    AppendRecord(next, started);
    AppendRecord(next, Irp(4), L"C:\\d");
    IngestVant(next);
    ASSERT_TRUE(ModuleTable.Find(pid, 0x401000, static_cast<uint64_t>(Irp(4).TimeSent), found));
    EXPECT_STREQ(found.Path, L"C:\\new.exe");
    ASSERT_TRUE(ModuleTable.Find(pid, 0x400010, static_cast<uint64_t>(Irp(2).TimeSent), found));
    EXPECT_STREQ(found.Path, L"C:\\old.exe");
}

// Every field an entry has, but for where its blocks lie and its stack.
void ExpectSameRow(const TLogEntry& a, const TLogEntry& b)
{
    TLogEntry left = a, right = b;
    for (TLogEntry* entry : {&left, &right}) {
        entry->Next = nullptr;
        entry->Path = nullptr;
        entry->BlockOffset = 0;
        entry->Tail = nullptr;
        entry->TailOwned = 0;
        SetEntryStack(*entry, NoStack);
    }
    EXPECT_EQ(memcmp(&left, &right, sizeof(TLogEntry)), 0) << a.Path;
    EXPECT_EQ(memcmp(&EntryTail(a), &EntryTail(b), sizeof(TLogEntryTail)), 0) << a.Path;
    ASSERT_EQ(a.PathUnits, b.PathUnits);
    EXPECT_EQ(memcmp(a.Path, b.Path, a.PathUnits * sizeof(wchar_t)), 0);
    ASSERT_EQ(a.ExtraLength, b.ExtraLength);
    if (a.ExtraLength) {
        EXPECT_EQ(memcmp(EntryExtraData(a), EntryExtraData(b), a.ExtraLength), 0);
    }
}

// Without stack records (the drivers' "CaptureStacks" off) the rows are the rows the
// same requests make with them, and hold no stack.
TEST_F(StackRecords, RowsWithoutStacksAreTheRowsWithThemLessTheirFrames)
{
    for (bool minifilter : {false, true}) {
        std::vector<uint8_t> without, with;
        for (uint32_t sequence = 1; sequence <= 6; ++sequence) {
            if (minifilter) {
                MSPY_RECORD record = Request(sequence);
                record.MajorFunction = static_cast<uint8_t>(sequence % 2 ? 0x03 : 0x00);
                record.DataLength = 4;
                memcpy(record.Data, "data", 4);
                record.Parameters[1] = sequence;
                AppendMSpy(without, &record, L"C:\\dir\\file.txt");
                AppendMSpy(with, &record, L"C:\\dir\\file.txt");
                AppendMSpyStack(with, sequence, 2, sequence % 3);
            } else if (sequence % 2) {
                VANT_IRP_RECORD record = Irp(sequence);
                record.DataLength = 4;
                memcpy(record.Data, "data", 4);
                record.Parameters[2] = sequence;
                AppendRecord(without, record, L"\\Device\\HarddiskVolume1\\dir\\file.txt");
                AppendRecord(with, record, L"\\Device\\HarddiskVolume1\\dir\\file.txt");
                AppendVantStack(with, sequence, 2, sequence % 3);
            } else {
                AppendRecord(without, FastIo(sequence), L"\\Device\\HarddiskVolume1\\other");
                AppendRecord(with, FastIo(sequence), L"\\Device\\HarddiskVolume1\\other");
                AppendVantStack(with, sequence, 1, 0);
            }
        }
        auto plain = minifilter ? IngestMSpy(without) : IngestVant(without);
        auto stacked = minifilter ? IngestMSpy(with) : IngestVant(with);
        ASSERT_EQ(plain.size(), 6u);
        ASSERT_EQ(stacked.size(), 6u);
        for (size_t i = 0; i < plain.size(); ++i) {
            ExpectSameRow(*plain[i], *stacked[i]);
            EXPECT_EQ(EntryStack(*plain[i]), NoStack);
            EXPECT_NE(EntryStack(*stacked[i]), NoStack);
        }
    }
}

}  // namespace

namespace {

// A reader's hold keeps the last entry of one read for the next, whose first record may
// be its frames; the entry is appended when the frames (or another record) come.
TEST_F(StackRecords, FramesInTheNextReadFindTheirRequest)
{
    std::vector<uint8_t> first, second;
    AppendRecord(first, Irp(1), L"C:\\one");
    AppendRecord(first, Irp(2), L"C:\\two");
    AppendVantStack(second, 2, 2, 1);
    AppendRecord(second, Irp(3), L"C:\\three");
    TEntryHold hold;
    TVantIngestCounters counters = {};
    IngestVantBuffer(first.data(), static_cast<uint32_t>(first.size()), nullptr, nullptr, counters, &hold);
    auto before = TakeAll();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_STREQ(before[0]->Path, L"C:\\one");
    IngestVantBuffer(second.data(), static_cast<uint32_t>(second.size()), nullptr, nullptr, counters, &hold);
    hold.Flush();
    auto after = TakeAll();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_STREQ(after[0]->Path, L"C:\\two");
    EXPECT_EQ(FramesOf(*after[0]).Frames, FramesFor(2, 2, 1));
    EXPECT_EQ(EntryStack(*after[1]), NoStack);
}

}  // namespace
