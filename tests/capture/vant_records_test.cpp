#include <gtest/gtest.h>

#include <string>

#include "capture/record_builder.h"
#include "capture/vant_records.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "support/log_model_test.h"
#include "support/message_window.h"
#include "ui/main_window/window_messages.h"

namespace {


// The log model as a reader thread finds it, with our own process logged.
class VantRecords : public TLogModelTest {
protected:

    // The smallest IRP record that passes the filters as the fixture leaves them. ProcessId has to
    // be Pid, because a process that is not logged has its records dropped. Header.Length stays
    // zero here; it is only meaningful once the record has been appended to a buffer.
    VANT_IRP_RECORD Irp(uint8_t major, uint32_t status = 0)
    {
        VANT_IRP_RECORD record = {};
        record.Header.Flags = VANT_RECORD_IRP;
        record.Header.Sequence = 7;
        record.MajorFunction = major;
        record.Status = status;
        record.ProcessId = Pid;
        return record;
    }
    // Data is filled with 1, 2, 3 and so on, so the byte at index n - 1 holds n. A test can
    // therefore tell from the last copied byte that exactly the leading n bytes were kept.
    VANT_FAST_IO_RECORD FastIo(uint32_t code, uint64_t information = 0)
    {
        VANT_FAST_IO_RECORD record = {};
        record.Header.Flags = VANT_RECORD_FAST_IO;
        record.FastIoCode = code;
        record.Information = information;
        record.ProcessId = Pid;
        for (uint32_t i = 0; i < VANT_RECORD_DATA_SIZE; ++i)
            record.Data[i] = static_cast<uint8_t>(i + 1);
        return record;
    }
    // Ingests the buffer and returns every entry it produced.
    std::vector<TLogEntry*> Ingest(std::vector<uint8_t>& buffer, HWND noticeWindow = nullptr)
    {
        // The counters are cleared first so that the drop counts a test reads belong to this call
        // alone. The null third argument means there is no closing flag to stop the walk.
        Counters = {};
        IngestVantBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr, noticeWindow, Counters);
        return TakeAll();
    }

    TVantIngestCounters Counters = {};
};


void* NoBlock(size_t)
{
    return nullptr;
}

// A record no entry can be had for is dropped, and counted: the log says how many.
TEST_F(VantRecords, ARecordWithoutMemoryForItsEntryIsCounted)
{
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, Irp(0x00), L"\\Device\\HarddiskVolume1\\a.txt");
    AppendRecord(buffer, FastIo(2, 16), L"\\Device\\HarddiskVolume1\\b.txt");
    uint64_t before = LogList.Dropped();
    SetLogEntryBlockSource(NoBlock);
    auto lost = Ingest(buffer);
    SetLogEntryBlockSource(nullptr);
    EXPECT_TRUE(lost.empty());
    EXPECT_EQ(LogList.Dropped() - before, 2u);
    // With memory again they are kept, and the count stays.
    EXPECT_EQ(Ingest(buffer).size(), 2u);
    EXPECT_EQ(LogList.Dropped() - before, 2u);
}

TEST_F(VantRecords, AnIrpRecordBecomesAnEntry)
{
    VANT_IRP_RECORD record = Irp(0x00);
    record.Header.Sequence = 42;
    record.TimeSent = 0x01D9000000000000;
    record.TimeCompleted = record.TimeSent + 123456;
    record.DeviceObject = 0xFFFFFA8000001000;
    record.FileObject = 0xFFFFFA8000002000;
    record.ThreadId = 0x1234;
    record.MinorFunction = 0;
    record.StackFlags = 0x81;
    record.IrpFlags = 0x884;
    record.Irp = 0xFFFFFA8000003000;
    record.TopLevelIrp = 4;
    record.FsContext = 0x10;
    record.FsContext2 = 0x20;
    record.SectionObjectPointer = 0x30;
    record.FileObjectFlags = 0x40002;
    record.FcbHeader[0] = 0x02;
    record.SectionPointers[1] = 0x50;
    record.DataLength = 3;
    memcpy(record.Data, "abc", 3);
    record.DesiredAccess = 0x120089;
    record.Status = 0;
    record.Information = 1;
    record.Parameters[0] = 0x1111111122222222;
    record.Parameters[1] = 0x3333333301000060;
    record.Parameters[2] = 0x5555555500030080;
    record.Parameters[3] = 0x7777777788888888;
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, record, L"\\Device\\HarddiskVolume1\\dir\\f.txt");

    auto entries = Ingest(buffer);
    ASSERT_EQ(entries.size(), 1u);
    const TLogEntry& e = *entries[0];
    EXPECT_EQ(e.Sequence, 42u);
    EXPECT_EQ(e.Kind, 1u);
    // The entry keeps the driver's UTC time; the display converts it.
    EXPECT_EQ(e.TimeSent.dwLowDateTime, static_cast<DWORD>(record.TimeSent));
    EXPECT_EQ(e.TimeSent.dwHighDateTime, static_cast<DWORD>(record.TimeSent >> 32));
    EXPECT_EQ(e.Duration, 12u);
    EXPECT_EQ(e.DeviceObject, record.DeviceObject);
    EXPECT_EQ(e.FileObject, record.FileObject);
    EXPECT_EQ(e.ProcessId, Pid);
    EXPECT_EQ(e.ThreadId, 0x1234u);
    EXPECT_EQ(e.StackFlags, 0x81u);
    EXPECT_EQ(e.IrpFlags, 0x884u);
    EXPECT_EQ(e.Irp, record.Irp);
    EXPECT_EQ(e.TopLevelIrp, 4u);
    EXPECT_EQ(e.FsContext, 0x10u);
    EXPECT_EQ(e.FsContext2, 0x20u);
    EXPECT_EQ(e.SectionObjectPointer, 0x30u);
    EXPECT_EQ(e.FileObjectFlags, 0x40002u);
    EXPECT_EQ(EntryTail(e).FcbHeader.NodeTypeCode, 2u);
    EXPECT_EQ(EntryTail(e).SectionPointers.SharedCacheMap, 0x50u);
    ASSERT_EQ(e.ExtraLength, 3u);
    EXPECT_EQ(memcmp(EntryExtraData(e), "abc", 3), 0);
    EXPECT_EQ(EntryTail(e).DesiredAccess, 0x120089u);
    EXPECT_EQ(e.Information, 1u);
    EXPECT_EQ(e.Parameters[0], 0x1111111122222222u);
    EXPECT_EQ(e.Parameters[1], 0x01000060u);
    EXPECT_EQ(e.Parameters[2], 0x00030080u);
    EXPECT_EQ(e.Parameters[3], 0x88888888u);
    EXPECT_EQ(EntryParameter(e, 4), 0u);
    EXPECT_STREQ(e.Path, L"C:\\dir\\f.txt");
}

TEST(IrpParameters, AreStoredByMajorCode)
{
    // Upper halves are A-patterns and lower halves B-patterns, so a result shows at once whether a
    // slot was widened, cut or left out. In the table a[n] means all 64 bits are kept, Ln means
    // only the lower 32, and 0 means the parameter is not stored for that code.
    const uint64_t a[4] = {0xA1A1A1A1B1B1B1B1, 0xA2A2A2A2B2B2B2B2, 0xA3A3A3A3B3B3B3B3, 0xA4A4A4A4B4B4B4B4};
    const uint64_t full[4] = {a[0], a[1], a[2], a[3]};
    const uint64_t L0 = 0xB1B1B1B1, L1 = 0xB2B2B2B2, L2 = 0xB3B3B3B3, L3 = 0xB4B4B4B4;
    // The minor code matters for major 0x0C: minor 1 keeps a 64-bit second parameter, minor 2 cuts
    // it to 32 bits and drops the last two, and minor 3 stores nothing. The rows 0x02, 0x12 and
    // 0x1B pass the four values through unchanged.
    struct TCase {
        uint8_t Major;
        uint8_t Minor;
        uint64_t Slots[4];
    } cases[] = {
        {0x00, 0, {a[0], L1, L2, L3}},   {0x03, 0, {L0, L1, a[2], 0}},    {0x04, 0, {L0, L1, a[2], 0}},
        {0x05, 0, {L0, L1, 0, 0}},       {0x06, 0, {L0, L1, a[2], a[3]}}, {0x07, 0, {L0, a[1], L2, L3}},
        {0x08, 0, {L0, 0, 0, 0}},        {0x0A, 0, {L0, L1, 0, 0}},       {0x0B, 0, {L0, L1, 0, 0}},
        {0x0C, 1, {L0, a[1], L2, L3}},   {0x0C, 2, {L0, L1, 0, 0}},       {0x0C, 3, {0, 0, 0, 0}},
        {0x0D, 0, {L0, L1, L2, 0}},      {0x0E, 0, {L0, L1, L2, 0}},      {0x0F, 0, {L0, L1, L2, 0}},
        {0x11, 0, {a[0], L1, a[2], 0}},  {0x14, 0, {L0, L1, 0, 0}},       {0x15, 0, {L0, a[1], 0, 0}},
        {0x19, 0, {L0, a[1], a[2], L3}}, {0x1A, 0, {L0, 0, 0, 0}},        {0x02, 0, {full[0], full[1], full[2], full[3]}},
        {0x12, 0, {a[0], a[1], a[2], a[3]}}, {0x1B, 0, {a[0], a[1], a[2], a[3]}},
    };
    for (const TCase& c : cases) {
        // Left uninitialised, since the mapper has to write all six slots itself. The record
        // supplies only four parameters, so the last two must come out as zero.
        uint64_t slots[6];
        MapIrpParameters(c.Major, c.Minor, a, slots);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(slots[i], c.Slots[i]) << "major " << int(c.Major) << " minor " << int(c.Minor) << " slot " << i;
        EXPECT_EQ(slots[4], 0u);
        EXPECT_EQ(slots[5], 0u);
    }
}

TEST_F(VantRecords, AMajorAbove27IsTakenAsThePnpCode)
{
    // 0x40 is 64, well beyond the 32 bits of a filter word. The code is replaced by 27 before the
    // filter is consulted, which the second half shows: clearing bit 27 is enough to drop the same
    // record.
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, Irp(0x40), L"C:\\x");
    auto entries = Ingest(buffer);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->MajorFunction, 27u);
    FilterSettings.IrpFilter1 &= ~(1u << 27);
    std::vector<uint8_t> again;
    AppendRecord(again, Irp(0x40), L"C:\\x");
    EXPECT_TRUE(Ingest(again).empty());
}

TEST_F(VantRecords, FastIoRecordsKeepTheirCodesData)
{
    struct TCase {
        uint32_t Code;
        uint64_t Information;
        uint32_t KeptCode;
        uint32_t ExtraLength;
    } cases[] = {
        {2, 500, 2, 104}, {2, 16, 2, 16}, {3, 8, 3, 8}, {4, 0, 4, 40},
        {5, 0, 5, 24},    {22, 0, 22, 56}, {30, 0, 22, 56}, {6, 0, 6, 0},
    };
    for (const TCase& c : cases) {
        VANT_FAST_IO_RECORD record = FastIo(c.Code, c.Information);
        record.FileOffset = 0x100;
        record.Length = 0x200;
        record.Wait = 1;
        std::vector<uint8_t> buffer;
        AppendRecord(buffer, record, L"C:\\f");
        auto entries = Ingest(buffer);
        ASSERT_EQ(entries.size(), 1u) << c.Code;
        const TLogEntry& e = *entries[0];
        EXPECT_EQ(e.Kind, 2u);
        EXPECT_EQ(e.MajorFunction, c.KeptCode);
        EXPECT_EQ(e.ExtraLength, c.ExtraLength) << c.Code;
        if (c.ExtraLength) {
            EXPECT_EQ(EntryExtraData(e)[c.ExtraLength - 1], c.ExtraLength);
        }
        EXPECT_EQ(EntryTail(e).FastIoOffset, 0x100);
        EXPECT_EQ(EntryTail(e).FastIoLength, 0x200u);
        EXPECT_EQ(EntryTail(e).FastIoWait, 1u);
        EXPECT_EQ(e.IrpFlags, LogMarker32);
        EXPECT_EQ(e.Irp, LogMarker64);
        EXPECT_EQ(e.TopLevelIrp, LogMarker64);
        EXPECT_EQ(e.StackFlags, StackFlagsMarker);
    }

    VANT_FAST_IO_RECORD control = FastIo(10);
    uint32_t code = 0x90018;
    memcpy(control.Data, &code, 4);
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, control, L"C:\\f");
    auto entries = Ingest(buffer);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->Parameters[2], 0x90018u);
    EXPECT_EQ(entries[0]->ExtraLength, 0u);
}

// The time as the entry keeps it: the driver's UTC time.
uint64_t EntryTime(int64_t utc)
{
    return static_cast<uint64_t>(utc);
}

uint64_t TimeOf(const FILETIME& time)
{
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Every field of a Fast I/O record lands in its own place: distinct values catch a field
// read from its neighbour (the file and device objects sit in the IRP record's reverse order).
TEST_F(VantRecords, EveryFastIoFieldLandsInItsPlace)
{
    VANT_FAST_IO_RECORD record = FastIo(2, 16);
    record.TimeSent = 0x01DB000011112222;
    record.TimeCompleted = record.TimeSent + 7 * 10000;  // 7 ms later
    record.FileOffset = 0x3333;
    record.FileObject = 0xFFFFA00000000A01;
    record.DeviceObject = 0xFFFFA00000000D02;
    record.FsContext = 0xFFFFA00000000C03;
    record.FsContext2 = 0xFFFFA00000000C04;
    record.SectionObjectPointer = 0xFFFFA00000000505;
    record.FileObjectFlags = 0x00040002;
    for (uint32_t i = 0; i < 48; ++i)
        record.FcbHeader[i] = static_cast<uint8_t>(0x80 + i);
    record.SectionPointers[0] = 0xFFFFA00000000B01;
    record.SectionPointers[1] = 0xFFFFA00000000B02;
    record.SectionPointers[2] = 0xFFFFA00000000B03;
    record.ThreadId = 0x7788;
    record.Length = 0x240;
    record.Status = 0x80000005;
    record.Wait = 1;
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, record, L"C:\\fast.txt");
    auto entries = Ingest(buffer);
    ASSERT_EQ(entries.size(), 1u);
    const TLogEntry& e = *entries[0];
    EXPECT_EQ(e.Kind, 2u);
    EXPECT_EQ(TimeOf(e.TimeSent), EntryTime(record.TimeSent));
    EXPECT_EQ(e.Duration, 7u);
    EXPECT_EQ(EntryTail(e).FastIoOffset, 0x3333);
    EXPECT_EQ(e.FileObject, 0xFFFFA00000000A01u);
    EXPECT_EQ(e.DeviceObject, 0xFFFFA00000000D02u);
    EXPECT_EQ(e.FsContext, 0xFFFFA00000000C03u);
    EXPECT_EQ(e.FsContext2, 0xFFFFA00000000C04u);
    EXPECT_EQ(e.SectionObjectPointer, 0xFFFFA00000000505u);
    EXPECT_EQ(e.FileObjectFlags, 0x00040002u);
    EXPECT_EQ(memcmp(&EntryTail(e).FcbHeader, record.FcbHeader, 48), 0);
    EXPECT_EQ(EntryTail(e).SectionPointers.DataSectionObject, 0xFFFFA00000000B01u);
    EXPECT_EQ(EntryTail(e).SectionPointers.SharedCacheMap, 0xFFFFA00000000B02u);
    EXPECT_EQ(EntryTail(e).SectionPointers.ImageSectionObject, 0xFFFFA00000000B03u);
    EXPECT_EQ(e.ProcessId, Pid);
    EXPECT_EQ(e.ThreadId, 0x7788u);
    EXPECT_EQ(e.MajorFunction, 2u);
    EXPECT_EQ(EntryTail(e).FastIoLength, 0x240u);
    EXPECT_EQ(e.Status, 0x80000005u);
    EXPECT_EQ(e.Information, 16u);
    EXPECT_EQ(EntryTail(e).FastIoWait, 1u);
    ASSERT_EQ(e.ExtraLength, 16u);
    EXPECT_EQ(memcmp(EntryExtraData(e), record.Data, 16), 0);
    EXPECT_STREQ(e.Path, L"C:\\fast.txt");
}

TEST_F(VantRecords, EveryTransactionFieldLandsInItsPlace)
{
    VANT_TRANSACTION_RECORD record = {};
    record.Header.Flags = VANT_RECORD_TRANSACTION;
    record.TimeSent = 0x01DB000033334444;
    record.FileObject = 0xFFFFA00000000F01;
    record.DeviceObject = 0xFFFFA00000000D02;
    record.ProcessId = Pid;
    record.ThreadId = 0x99AA;
    record.Transaction = 0xFFFFA00000007003;
    record.NotificationMask = 0x00000044;
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, record, L"C:\\tx.txt");
    auto entries = Ingest(buffer);
    ASSERT_EQ(entries.size(), 1u);
    const TLogEntry& e = *entries[0];
    EXPECT_EQ(e.Kind, 3u);
    EXPECT_EQ(TimeOf(e.TimeSent), EntryTime(record.TimeSent));
    EXPECT_EQ(e.FileObject, 0xFFFFA00000000F01u);
    EXPECT_EQ(e.DeviceObject, 0xFFFFA00000000D02u);
    EXPECT_EQ(e.ProcessId, Pid);
    EXPECT_EQ(e.ThreadId, 0x99AAu);
    EXPECT_EQ(EntryTail(e).Transaction, 0xFFFFA00000007003u);
    EXPECT_EQ(e.MajorFunction, 216u);
    EXPECT_EQ(e.MinorFunction, 0x44u);
    EXPECT_STREQ(e.Path, L"C:\\tx.txt");
}

TEST_F(VantRecords, TransactionRecordsHaveNoStatusTest)
{
    VANT_TRANSACTION_RECORD record = {};
    record.Header.Flags = VANT_RECORD_TRANSACTION;
    record.ProcessId = Pid;
    record.Transaction = 0xFFFFFA8000009000;
    record.NotificationMask = 0x4;
    FilterSettings.StatusFilter = 0;
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, record, L"C:\\t");
    auto entries = Ingest(buffer);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->Kind, 3u);
    EXPECT_EQ(entries[0]->MajorFunction, 216u);
    EXPECT_EQ(entries[0]->MinorFunction, 4u);
    EXPECT_EQ(EntryTail(*entries[0]).Transaction, 0xFFFFFA8000009000u);
    EXPECT_EQ(entries[0]->Duration, 0u);
    EXPECT_EQ(entries[0]->Status, 0u);

    FilterSettings.IncludeKtm = 0;
    std::vector<uint8_t> again;
    AppendRecord(again, record, L"C:\\t");
    EXPECT_TRUE(Ingest(again).empty());
}

// A process record carried by the emergency record keeps its type under the flags.
TEST_F(VantRecords, ProcessRecordsUpdateTheProcessTable)
{
    TMessageWindow window;
    const uint64_t pid = 0x7FFC;
    // The first pass sends a plain process record, the second one with the emergency bits set
    // above the type. The second pass also starts a process under an id whose earlier process has
    // already been marked as exited.
    for (uint32_t lost : {0u, 0xA0000000u}) {
        VANT_PROCESS_RECORD start = {};
        start.Header.Flags = lost | VANT_RECORD_PROCESS;
        start.ProcessId = pid;
        start.Created = 1;
        // Twelve bytes are the eleven characters and their terminator. The narrow name is widened
        // on its way into the process table.
        memcpy(start.ImageName, "started.exe", 12);
        std::vector<uint8_t> buffer;
        AppendRecord(buffer, start);
        EXPECT_TRUE(Ingest(buffer, window.Handle()).empty());
        EXPECT_TRUE(LogList.TakeProcessListChanged());
        // The emergency flags tell the program that the driver lost records to its allowance.
        EXPECT_EQ(window.Drain(WMU_ALLOWANCE_EXCEEDED), lost ? 1 : 0) << std::hex << lost;
        // The pointer that Get returns is used only between Lock and Unlock.
        ProcessList.Lock(true);
        ASSERT_NE(ProcessList.Get(pid), nullptr);
        EXPECT_STREQ(ProcessList.Get(pid)->ImagePath, L"started.exe");
        ProcessList.Unlock();

        // The copy keeps the header flags, so the exit record of the second pass has to post the
        // notice again. An exit does not remove the process from the table; it stays there with
        // ProcessExited set.
        VANT_PROCESS_RECORD exit = start;
        exit.Created = 0;
        std::vector<uint8_t> exitBuffer;
        AppendRecord(exitBuffer, exit);
        Ingest(exitBuffer, window.Handle());
        EXPECT_TRUE(LogList.TakeProcessListChanged());
        EXPECT_EQ(window.Drain(WMU_ALLOWANCE_EXCEEDED), lost ? 1 : 0);
        ProcessList.Lock(true);
        EXPECT_TRUE(ProcessList.Get(pid)->ProcessFlags & ProcessExited);
        ProcessList.Unlock();
    }
}

// Nothing the driver returns is trusted: the walk stops at the first malformed record
// and keeps every record before it.
TEST_F(VantRecords, MalformedRecordsDropTheRestOfTheBuffer)
{
    // Each length breaks one rule. 352 is a multiple of 8 but shorter than the fixed 360 bytes,
    // 4096 runs past the end, and 396 is long enough and fits in what is left but is not a
    // multiple of 8.
    struct TCase {
        const char* Name;
        uint32_t Length;  // of the second record; 0xFFFFFFFF: cut the buffer inside it
    } cases[] = {
        {"length 0", 0}, {"below 360", 352}, {"past the end", 4096}, {"not a multiple of 8", 396}, {"partial", 0xFFFFFFFF},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> buffer;
        AppendRecord(buffer, Irp(0x02), L"C:\\first");
        size_t second = buffer.size();
        AppendRecord(buffer, Irp(0x02), L"C:\\second");
        AppendRecord(buffer, Irp(0x02), L"C:\\third");
        // The cut leaves 100 bytes of the second record with its header intact, so the header
        // promises more than the buffer holds. In the other cases the length is overwritten in
        // place, as it is the first field of the header.
        if (c.Length == 0xFFFFFFFF)
            buffer.resize(second + 100);
        else
            memcpy(buffer.data() + second, &c.Length, 4);
        // Measured after the cut, from the start of the bad record to the end of the buffer. The
        // intact third record counts as dropped too, because without a valid length its start
        // cannot be found.
        size_t dropped = buffer.size() - second;
        auto entries = Ingest(buffer);
        ASSERT_EQ(entries.size(), 1u) << c.Name;
        EXPECT_STREQ(entries[0]->Path, L"C:\\first");
        EXPECT_EQ(Counters.DroppedBuffers, 1u) << c.Name;
        EXPECT_EQ(Counters.DroppedBytes, dropped) << c.Name;
    }
    // A trailing scrap too short for a header is dropped as well.
    std::vector<uint8_t> scrap;
    // The whole record ahead of the scrap must still be kept; only the 6 bytes behind it are
    // counted.
    AppendRecord(scrap, Irp(0x02), L"C:\\x");
    scrap.resize(scrap.size() + 6);
    EXPECT_EQ(Ingest(scrap).size(), 1u);
    EXPECT_EQ(Counters.DroppedBytes, 6u);
}

TEST_F(VantRecords, DataLengthsBeyondTheAreaAreClamped)
{
    VANT_IRP_RECORD record = Irp(0x04);
    // The data area holds 104 bytes, so a claimed 5000 must not make the reader copy from beyond
    // it.
    record.DataLength = 5000;
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, record, L"C:\\x");
    auto entries = Ingest(buffer);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->ExtraLength, 104u);
}

// The walker's bounds at both sides of each edge: the last major and Fast I/O codes
// kept as they are and the first ones taken as the last, the data lengths kept up to the
// data area and cut above it, and a record that ends one step past the buffer refused.
TEST_F(VantRecords, EveryBoundHoldsAtBothSidesOfItsEdge)
{
    struct TMajorCase {
        uint8_t Major;
        uint32_t Kept;
    } majors[] = {{0x1B, 0x1B}, {0x1C, 0x1B}};
    for (const TMajorCase& c : majors) {
        std::vector<uint8_t> buffer;
        AppendRecord(buffer, Irp(c.Major), L"C:\\x");
        auto entries = Ingest(buffer);
        ASSERT_EQ(entries.size(), 1u) << int{c.Major};
        EXPECT_EQ(entries[0]->MajorFunction, c.Kept) << int{c.Major};
    }
    struct TLengthCase {
        uint32_t Length;
        uint32_t Kept;
    } lengths[] = {{VANT_RECORD_DATA_SIZE - 1, VANT_RECORD_DATA_SIZE - 1},
                   {VANT_RECORD_DATA_SIZE, VANT_RECORD_DATA_SIZE},
                   {VANT_RECORD_DATA_SIZE + 1, VANT_RECORD_DATA_SIZE}};
    for (const TLengthCase& c : lengths) {
        VANT_IRP_RECORD irp = Irp(0x04);
        irp.DataLength = c.Length;
        std::vector<uint8_t> buffer;
        AppendRecord(buffer, irp, L"C:\\x");
        AppendRecord(buffer, FastIo(2, c.Length), L"C:\\x");
        auto entries = Ingest(buffer);
        ASSERT_EQ(entries.size(), 2u) << c.Length;
        EXPECT_EQ(entries[0]->ExtraLength, c.Kept) << "IRP " << c.Length;
        EXPECT_EQ(entries[1]->ExtraLength, c.Kept) << "Fast I/O " << c.Length;
    }
    struct TCodeCase {
        uint32_t Code;
        uint32_t Kept;
    } codes[] = {{22, 22}, {23, 22}};
    for (const TCodeCase& c : codes) {
        std::vector<uint8_t> buffer;
        AppendRecord(buffer, FastIo(c.Code), L"C:\\x");
        auto entries = Ingest(buffer);
        ASSERT_EQ(entries.size(), 1u) << c.Code;
        EXPECT_EQ(entries[0]->MajorFunction, c.Kept) << c.Code;
    }
    // The second record claims exactly the bytes left, then eight more.
    for (uint32_t beyond : {0u, 8u}) {
        std::vector<uint8_t> buffer;
        AppendRecord(buffer, Irp(0x02), L"C:\\first");
        size_t second = buffer.size();
        AppendRecord(buffer, Irp(0x02), L"C:\\second");
        uint32_t claimed = static_cast<uint32_t>(buffer.size() - second) + beyond;
        memcpy(buffer.data() + second, &claimed, 4);
        EXPECT_EQ(Ingest(buffer).size(), beyond ? 1u : 2u) << beyond;
        EXPECT_EQ(Counters.DroppedBuffers, beyond ? 1u : 0u) << beyond;
    }
}

TEST_F(VantRecords, ARecordWithoutPathGivesAnEmptyPath)
{
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, Irp(0x10));
    // Cuts the record to its fixed part, with no path area and not even a terminator. The length
    // in the header has to be lowered to match, or the record would count as running past the end.
    // 360 is also the shortest length accepted.
    buffer.resize(360);
    reinterpret_cast<VANT_RECORD_HEADER*>(buffer.data())->Length = 360;
    auto entries = Ingest(buffer);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0]->Path, L"");
}

// The driver may fill the path area completely: the reader terminates it itself.
TEST_F(VantRecords, AFullPathAreaIsTerminated)
{
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, Irp(0x02), L"C:\\abc");
    // The length is read back from the buffer because it decides how large the path area is, and
    // the loop must fill that area to its last unit so that no terminator remains.
    uint32_t length = reinterpret_cast<VANT_RECORD_HEADER*>(buffer.data())->Length;
    auto* path = reinterpret_cast<wchar_t*>(buffer.data() + VANT_RECORD_PATH_OFFSET);
    for (uint32_t i = 0; i < (length - VANT_RECORD_PATH_OFFSET) / 2; ++i)
        path[i] = L'z';
    auto entries = Ingest(buffer);
    ASSERT_EQ(entries.size(), 1u);
    // No character may be lost to the terminator: a record of 376 bytes would have to give (376 -
    // 360) / 2 = 8 characters.
    EXPECT_EQ(wcslen(entries[0]->Path), (length - 360) / 2);
}

// A name may hold a NUL: the path is the record's whole name, not its text up to
// the first NUL, with the device part translated as any other's.
TEST_F(VantRecords, APathHoldingANulArrivesWhole)
{
    using namespace std::string_literals;
    const struct {
        std::wstring Record;
        std::wstring Entry;
    } cases[] = {
        {L"\\Device\\HarddiskVolume1\\dir\0hidden.txt"s, L"C:\\dir\0hidden.txt"s},
        {L"C:\\a\0\0b"s, L"C:\\a\0\0b"s},
        {L"\\Device\\HarddiskVolume1\0x"s, L"C:\0x"s},
        {L"\\Device\\HarddiskVolume1\\plain.txt"s, L"C:\\plain.txt"s},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> buffer;
        AppendRecord(buffer, Irp(0x03), c.Record.c_str(), c.Record.size());
        AppendRecord(buffer, FastIo(2, 16), c.Record.c_str(), c.Record.size());
        auto entries = Ingest(buffer);
        ASSERT_EQ(entries.size(), 2u);
        for (const TLogEntry* entry : entries)
            EXPECT_EQ(std::wstring(entry->Path, entry->PathUnits), c.Entry) << entry->Kind;
    }
}

// Each test drops the record; the ones after it are not evaluated.
TEST_F(VantRecords, EachFilterRejectsInItsTurn)
{
    const uint64_t stranger = 0x7FF0;
    // The process is known but not logged, so its records fail the process filter instead of being
    // taken as coming from an unknown process.
    ASSERT_TRUE(ProcessList.Add(stranger, "quiet.exe", false));
    // The lists hold strings that each end in a NUL, with one more NUL at the end, which the
    // literal adds by itself. All paths are included, then *.tmp is excluded.
    ASSERT_EQ(SetPathLists(L"*\0", L"*.tmp\0"), 0u);

    // Each row fails just one filter and would satisfy the others, so a row that gets through
    // points to its own filter. A Pid of 0 keeps the logged process set by Irp.
    struct TCase {
        const char* Name;
        uint8_t Major;
        uint32_t Status;
        uint64_t Pid;
        const wchar_t* Path;
    } cases[] = {
        {"kind", 0x11, 0, 0, L"C:\\a.txt"},
        {"status", 0x03, 0xC0000022, 0, L"C:\\a.txt"},
        {"process", 0x03, 0, stranger, L"C:\\a.txt"},
        {"path", 0x03, 0, 0, L"\\Device\\HarddiskVolume1\\a.tmp"},
    };
    FilterSettings.IrpFilter1 &= ~(1u << 0x11);
    FilterSettings.StatusFilter &= ~StatusBitAccessDenied;
    for (const TCase& c : cases) {
        VANT_IRP_RECORD record = Irp(c.Major, c.Status);
        if (c.Pid)
            record.ProcessId = c.Pid;
        std::vector<uint8_t> buffer;
        AppendRecord(buffer, record, c.Path);
        EXPECT_TRUE(Ingest(buffer).empty()) << c.Name;
    }
    // The same records pass once their filter is lifted.
    std::vector<uint8_t> passing;
    // Differs from the last row only in its extension, which shows that the exclusion pattern and
    // not the volume rejected that one.
    AppendRecord(passing, Irp(0x03), L"\\Device\\HarddiskVolume1\\a.txt");
    EXPECT_EQ(Ingest(passing).size(), 1u);
}

// The process filter judges an IRP record by the low 32 bits of its process id; the
// entry keeps the whole id.
TEST_F(VantRecords, AnIrpRecordIsJudgedByTheLow32BitsOfItsProcessId)
{
    const uint64_t quiet = 0x7FD0;
    ASSERT_TRUE(ProcessList.Add(quiet, "quiet.exe", false));
    struct TCase {
        uint64_t Pid;
        bool Logged;
    } cases[] = {
        {(1ull << 32) | Pid, true},
        {0xFFFFFFFF00000000ull | Pid, true},
        {(1ull << 32) | quiet, false},
        {quiet, false},
    };
    for (const TCase& c : cases) {
        VANT_IRP_RECORD record = Irp(0x03);
        record.ProcessId = c.Pid;
        std::vector<uint8_t> buffer;
        AppendRecord(buffer, record, L"C:\\a.txt");
        auto entries = Ingest(buffer);
        ASSERT_EQ(entries.size(), c.Logged ? 1u : 0u) << std::hex << c.Pid;
        if (c.Logged) {
            EXPECT_EQ(entries[0]->ProcessId, c.Pid);
        }
    }
}

TEST_F(VantRecords, ARejectedRecordTouchesNoTableButTheMountRefresh)
{
    FilterSettings.StatusFilter = 0;
    const uint64_t unknown = 0x7FE0;
    // Major 0x0D with minor 1 is a volume mount. It fails the status filter, yet the drive table
    // has to be refreshed, as that happens whether or not the record is logged.
    VANT_IRP_RECORD mount = Irp(0x0D, 0xC0000001);
    mount.MinorFunction = 1;
    mount.ProcessId = unknown;
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, mount, L"\\Device\\HarddiskVolume1");
    int before = DriveMapRefreshes;
    EXPECT_TRUE(Ingest(buffer).empty());
    EXPECT_EQ(DriveMapRefreshes, before + 1);
    ProcessList.Lock(true);
    // A rejected record must not add its process to the table, even though the id has not been
    // seen before.
    EXPECT_EQ(ProcessList.Get(unknown), nullptr);
    ProcessList.Unlock();
    EXPECT_EQ(reinterpret_cast<const wchar_t*>(buffer.data() + VANT_RECORD_PATH_OFFSET),
              std::wstring(L"\\Device\\HarddiskVolume1"));  // not even translated

    // A volume going away refreshes the table even when Fast I/O is not logged.
    FilterSettings.IncludeFastIo = 0;
    std::vector<uint8_t> detach;
    AppendRecord(detach, FastIo(11), L"");
    EXPECT_TRUE(Ingest(detach).empty());
    EXPECT_EQ(DriveMapRefreshes, before + 2);
}

TEST_F(VantRecords, HeaderFlagsPostTheirNotices)
{
    TMessageWindow window;
    VANT_IRP_RECORD record = Irp(0x02);
    // Sets two flag bits in a single header; each of the two notices must be posted exactly once.
    record.Header.Flags |= 0x30000000;
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, record, L"C:\\x");
    Counters = {};
    IngestVantBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr, window.Handle(), Counters);
    EXPECT_EQ(window.Drain(WMU_DRIVER_OUT_OF_MEMORY), 1);
    EXPECT_EQ(window.Drain(WMU_ALLOWANCE_EXCEEDED), 1);
    // The record also produces an ordinary entry. This test does not go through Ingest, so it has
    // to take the entry off the shared list and free it.
    while (TLogEntry* entry = LogList.TakeFirst())
        FreeLogEntry(entry);
}

TEST_F(VantRecords, AClosingWindowStopsTheWalk)
{
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, Irp(0x02), L"C:\\x");
    // The flag is already set when the walk begins, so it must be tested before the first record,
    // and a perfectly valid record yields no entry.
    volatile LONG closing = 1;
    Counters = {};
    IngestVantBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), &closing, nullptr, Counters);
    EXPECT_EQ(LogList.TakeFirst(), nullptr);
}

}  // namespace
