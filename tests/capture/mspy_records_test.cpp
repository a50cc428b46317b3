#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/mspy_records.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_list.h"
#include "log/process_list.h"
#include "support/log_model_test.h"
#include "support/message_window.h"
#include "ui/main_window/window_messages.h"

namespace {


// Appends a record as the driver delivers it: 392 bytes plus the name and its
// terminator, rounded down to 8 (the driver's own rule), at least 400.
// `units` counts the name's characters (a NUL among them is part of the name).
void Append(std::vector<uint8_t>& buffer, MSPY_RECORD record, const wchar_t* name, size_t units)
{
    size_t bytes = units * sizeof(wchar_t);
    memset(record.Name, 0, sizeof(record.Name));
    memcpy(record.Name, name, bytes);
    uint32_t length = static_cast<uint32_t>((MSPY_RECORD_FIXED_LENGTH + bytes + 9) & ~size_t{7});
    record.Length = length;
    const auto* raw = reinterpret_cast<const uint8_t*>(&record);
    buffer.insert(buffer.end(), raw, raw + length);
}

void Append(std::vector<uint8_t>& buffer, MSPY_RECORD record, const wchar_t* name = L"")
{
    Append(buffer, record, name, wcslen(name));
}

// A file-tag record whose name area holds a reparse buffer of `tag` with the
// substitute name `target`, claiming `claimedBytes` for it (its real size when 0).
void AppendTag(std::vector<uint8_t>& buffer, MSPY_RECORD record, uint32_t tag, const wchar_t* target,
               uint16_t claimedBytes = 0)
{
    uint16_t bytes = static_cast<uint16_t>(wcslen(target) * sizeof(wchar_t));
    memset(record.Name, 0, sizeof(record.Name));
    // The name area takes the mount point layout of a reparse buffer: tag at 0, data length at 4,
    // substitute name offset at 8, its length at 10, and the names from 16 on. The offset at 8
    // stays zero from the memset, so the target is the first name.
    memcpy(record.Name, &tag, 4);
    // The data length counts what follows the first 8 bytes: four 16-bit name fields, the target
    // and its terminator.
    uint16_t dataLength = static_cast<uint16_t>(8 + bytes + 2);
    memcpy(record.Name + 4, &dataLength, 2);
    // Only the length field takes the claim. The bytes copied and the record's own Length follow
    // the real target, which lets a test make the two disagree.
    uint16_t substitute = claimedBytes ? claimedBytes : bytes;
    memcpy(record.Name + 10, &substitute, 2);
    memcpy(record.Name + 16, target, bytes);
    uint32_t copied = 8u + dataLength;
    record.Flags |= MSPY_RECORD_TAG;
    record.Length = MSPY_RECORD_FIXED_LENGTH + ((copied + 7) & ~7u);
    const auto* raw = reinterpret_cast<const uint8_t*>(&record);
    buffer.insert(buffer.end(), raw, raw + record.Length);
}

// Fixture that adds record building and ingestion to TLogModelTest, which supplies Pid and
// TakeAll.
class MSpyRecords : public TLogModelTest {
protected:
    void SetUp() override
    {
        TLogModelTest::SetUp();
        // Set after the base SetUp, so that nothing done there can override it. The transaction
        // rows of the kind test expect entries.
        FilterSettings.IncludeKtm = 1;
    }

    // Starts from an all-zero record, so a test sets just the fields it is about. The default
    // callback flag makes it an IRP record; with no callback flag an ordinary operation yields no
    // entry.
    MSPY_RECORD Request(uint8_t major, uint32_t callbackFlags = MSPY_CALLBACK_IRP)
    {
        MSPY_RECORD record = {};
        record.Sequence = 7;
        record.MajorFunction = major;
        record.CallbackFlags = callbackFlags;
        record.ProcessId = Pid;
        return record;
    }
    // `bytes` is separate from the vector's size so that a test can present a reply that ends in
    // the middle of a record.
    std::vector<TLogEntry*> Ingest(std::vector<uint8_t>& buffer, uint32_t bytes, HWND window = nullptr,
                                   HANDLE stopEvent = nullptr)
    {
        // Counters start at zero for each walk, so a test reads the counts of its last Ingest call
        // alone.
        Counters = {};
        TMSpyWalkStop stop = {stopEvent, nullptr};
        IngestMSpyBuffer(buffer.data(), bytes, stop, window, Counters);
        return TakeAll();
    }
    std::vector<TLogEntry*> Ingest(std::vector<uint8_t>& buffer, HWND window = nullptr)
    {
        return Ingest(buffer, static_cast<uint32_t>(buffer.size()), window);
    }

    TMSpyIngestCounters Counters = {};
};


void* NoBlock(size_t)
{
    return nullptr;
}

TEST_F(MSpyRecords, ARecordWithoutMemoryForItsEntryIsCounted)
{
    std::vector<uint8_t> buffer;
    Append(buffer, Request(0x03), L"\\Device\\HarddiskVolume1\\a.txt");
    uint64_t before = LogList.Dropped();
    SetLogEntryBlockSource(NoBlock);
    std::vector<TLogEntry*> lost = Ingest(buffer);
    SetLogEntryBlockSource(nullptr);
    EXPECT_TRUE(lost.empty());
    EXPECT_EQ(LogList.Dropped() - before, 1u);
    EXPECT_EQ(Ingest(buffer).size(), 1u);
    EXPECT_EQ(LogList.Dropped() - before, 1u);
}

TEST_F(MSpyRecords, ARequestRecordBecomesAnEntryWithEveryMappedField)
{
    MSPY_RECORD record = Request(0x03);
    record.Sequence = 42;
    record.TimeIssued = 0x01D9000000000000;
    record.TimeCompleted = record.TimeIssued + 20000;  // 2 ms
    record.DeviceObject = 0xFFFFFA8000001000;
    record.FileObject = 0xFFFFFA8000002000;
    record.Transaction = 0xFFFFFA8000004000;
    record.ThreadId = 0x1234;
    record.MinorFunction = 2;
    record.StackFlags = 0x81;
    record.IrpFlags = 0x884;
    record.Irp = 0;
    record.TopLevelIrp = 4;
    record.FsContext = 0x10;
    record.FsContext2 = 0x20;
    record.SectionObjectPointer = 0x30;
    record.FileObjectFlags = 0x40002;
    record.FcbHeader[0] = 0x02;
    record.SectionPointers[2] = 0x50;
    memcpy(record.Data, "abcdef", 6);
    record.DataLength = 6;
    record.DesiredAccess = 0x120089;
    record.Status = 0x80000005;
    record.Information = 6;
    for (int i = 0; i < 6; ++i)
        record.Parameters[i] = 0x1111111111111111ull * (i + 1);
    std::vector<uint8_t> buffer;
    Append(buffer, record, L"\\Device\\HarddiskVolume1\\dir\\a.txt");

    std::vector<TLogEntry*> entries = Ingest(buffer);
    ASSERT_EQ(entries.size(), 1u);
    const TLogEntry* entry = entries[0];
    EXPECT_EQ(entry->Sequence, 42u);
    EXPECT_EQ(entry->Kind, KindIrp);
    EXPECT_EQ(entry->Duration, 2u);
    EXPECT_EQ(entry->DeviceObject, record.DeviceObject);
    EXPECT_EQ(entry->FileObject, record.FileObject);
    EXPECT_EQ(EntryTail(*entry).Transaction, record.Transaction);
    EXPECT_EQ(entry->ProcessId, Pid);
    EXPECT_EQ(entry->ThreadId, 0x1234u);
    EXPECT_EQ(entry->MajorFunction, 0x03u);
    EXPECT_EQ(entry->MinorFunction, 2u);
    EXPECT_EQ(entry->StackFlags, 0x81u);
    EXPECT_EQ(entry->IrpFlags, 0x884u);
    EXPECT_EQ(entry->TopLevelIrp, 4u);
    EXPECT_EQ(entry->FsContext, 0x10u);
    EXPECT_EQ(entry->FsContext2, 0x20u);
    EXPECT_EQ(entry->SectionObjectPointer, 0x30u);
    EXPECT_EQ(entry->FileObjectFlags, 0x40002u);
    EXPECT_EQ(EntryTail(*entry).FcbHeader.NodeTypeCode, 2u);
    EXPECT_EQ(EntryTail(*entry).SectionPointers.ImageSectionObject, 0x50u);
    ASSERT_EQ(entry->ExtraLength, 6u);
    EXPECT_EQ(memcmp(EntryExtraData(*entry), "abcdef", 6), 0);
    EXPECT_EQ(EntryTail(*entry).DesiredAccess, 0x120089u);
    EXPECT_EQ(entry->Status, 0x80000005u);
    EXPECT_EQ(entry->Information, 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(EntryParameter(*entry, static_cast<size_t>(i)), record.Parameters[i]) << i;
    EXPECT_STREQ(entry->Path, L"C:\\dir\\a.txt");
}

TEST_F(MSpyRecords, TheKindFollowsTheCallbackFlagsAndTheTransactionCode)
{
    // Operation 0xD8 is a transaction whatever the callback flags say, and the fast I/O bit wins
    // over the IRP bit. IrpFlags survives only when the IRP bit is set; otherwise the entry
    // carries LogMarker32. With neither bit, an ordinary operation is dropped.
    struct TCase {
        uint8_t Major;
        uint32_t CallbackFlags;
        int Kind;  // -1: no entry
        uint32_t IrpFlags;
    } const cases[] = {
        {0x03, MSPY_CALLBACK_IRP, KindIrp, 0x884},
        {0x03, MSPY_CALLBACK_FAST_IO, KindFastIo, LogMarker32},
        {0x03, MSPY_CALLBACK_IRP | MSPY_CALLBACK_FAST_IO, KindFastIo, 0x884},
        {0xD8, MSPY_CALLBACK_IRP, KindTransaction, 0x884},
        {0xD8, 0, KindTransaction, LogMarker32},
        {0x03, 0, -1, 0},
        {0x03, MSPY_CALLBACK_FS_FILTER, -1, 0},
        {0xEC, MSPY_CALLBACK_FS_FILTER, -1, 0},
    };
    for (const TCase& c : cases) {
        MSPY_RECORD record = Request(c.Major, c.CallbackFlags);
        // Each record carries the same flags, so LogMarker32 in an entry must have been put there
        // during ingestion.
        record.IrpFlags = 0x884;
        std::vector<uint8_t> buffer;
        Append(buffer, record, L"x");
        std::vector<TLogEntry*> entries = Ingest(buffer);
        if (c.Kind < 0) {
            EXPECT_TRUE(entries.empty()) << int(c.Major) << " " << c.CallbackFlags;
            continue;
        }
        ASSERT_EQ(entries.size(), 1u) << int(c.Major) << " " << c.CallbackFlags;
        EXPECT_EQ(entries[0]->Kind, static_cast<uint32_t>(c.Kind)) << int(c.Major) << " " << c.CallbackFlags;
        EXPECT_EQ(entries[0]->MajorFunction, c.Major);
        EXPECT_EQ(entries[0]->IrpFlags, c.IrpFlags) << int(c.Major) << " " << c.CallbackFlags;
    }
}

TEST_F(MSpyRecords, ARecordWithoutANameEndsAtItsTail)
{
    MSPY_RECORD record = Request(0x02);
    std::vector<uint8_t> buffer;
    Append(buffer, record);
    // The driver's name area is filled with garbage beyond the delivered length.
    ASSERT_EQ(buffer.size(), 400u);
    // This overwrites the zeros Append left, so no terminator remains in the name area. The path
    // can end only because the walk itself writes a zero at 400 - 8 = 392, four 2-byte characters
    // after the name's start.
    memset(buffer.data() + MSPY_RECORD_NAME_OFFSET, 'Z', 400 - MSPY_RECORD_NAME_OFFSET);
    std::vector<TLogEntry*> entries = Ingest(buffer);
    ASSERT_EQ(entries.size(), 1u);
    // The tail's zero unit at length - 8 ends the path after four characters.
    EXPECT_EQ(wcslen(entries[0]->Path), 4u);
}

// A name may hold a NUL: the path is the record's whole name, translated as any
// other's; the zeros that end the name area are not part of it.
TEST_F(MSpyRecords, APathHoldingANulArrivesWhole)
{
    using namespace std::string_literals;
    const struct {
        std::wstring Record;
        std::wstring Entry;
    } cases[] = {
        {L"\\Device\\HarddiskVolume1\\dir\0hidden.txt"s, L"C:\\dir\0hidden.txt"s},
        {L"C:\\a\0\0b"s, L"C:\\a\0\0b"s},
        {L"\\Device\\HarddiskVolume1\\plain.txt"s, L"C:\\plain.txt"s},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> buffer;
        Append(buffer, Request(0x03), c.Record.c_str(), c.Record.size());
        std::vector<TLogEntry*> entries = Ingest(buffer);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(std::wstring(entries[0]->Path, entries[0]->PathUnits), c.Entry);
    }
}

TEST_F(MSpyRecords, AProcessRecordAddsTheProcessAndMakesNoEntry)
{
    // The second pass has lost-record flags set and must post one notice, which shows that these
    // flags count on process records too.
    for (uint32_t lost : {0u, MSPY_FLAG_ALLOWANCE_EXCEEDED | MSPY_FLAG_EMERGENCY}) {
        TMessageWindow window;
        // Each pass has its own process id, so the second cannot pass by finding the process the
        // first one added.
        const uint64_t pid = lost ? 0x4324 : 0x4320;
        MSPY_RECORD raw = {};
        // The process record is laid over the same storage. Append later sets Length and clears
        // Name, so the fields filled here must lie ahead of the name area to arrive.
        auto* process = reinterpret_cast<MSPY_PROCESS_RECORD*>(&raw);
        process->Flags = MSPY_RECORD_PROCESS | lost;
        process->ProcessId = pid;
        process->ParentProcessId = 4;
        memcpy(process->ImageName, "notepad.exe", 12);
        process->Created = 1;
        std::vector<uint8_t> buffer;
        Append(buffer, raw);
        EXPECT_TRUE(Ingest(buffer, window.Handle()).empty());
        // The entry belongs to the list, so it is looked up and read under the lock. The checks
        // inside are EXPECT, not ASSERT: a fatal failure would return early and leave the list
        // locked.
        ProcessList.Lock(true);
        TProcessEntry* entry = ProcessList.Get(pid);
        EXPECT_NE(entry, nullptr) << lost;
        if (entry) {
            EXPECT_STREQ(entry->ImagePath, L"notepad.exe");
        }
        ProcessList.Unlock();
        EXPECT_EQ(window.Drain(WMU_ALLOWANCE_EXCEEDED), lost ? 1 : 0);
    }
}

TEST_F(MSpyRecords, AMountPointTagRecordNamesItsTarget)
{
    MSPY_RECORD record = Request(0x00);
    std::vector<uint8_t> buffer;
    AppendTag(buffer, record, MSPY_MOUNT_POINT_TAG, L"\\??\\C:\\target");
    std::vector<TLogEntry*> entries = Ingest(buffer);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0]->Path, L"\\??\\C:\\target");
    // The rest of the reparse buffer is no part of the path.
    EXPECT_EQ(entries[0]->PathUnits, wcslen(L"\\??\\C:\\target"));
}

TEST_F(MSpyRecords, AnOtherTagRecordIsSkippedFlagsAndAll)
{
    TMessageWindow window;
    MSPY_RECORD record = Request(0x00);
    // AppendTag adds the tag bit to these flags. On an ordinary record the out-of-memory flag
    // posts a notice; on a skipped tag it must not.
    record.Flags = MSPY_FLAG_OUT_OF_MEMORY | MSPY_FLAG_EMERGENCY;
    std::vector<uint8_t> buffer;
    AppendTag(buffer, record, 0xA000000C, L"\\??\\C:\\link");  // a symbolic link
    // The record behind the tag shows that skipping moves on by the tag's length and does not end
    // the walk.
    Append(buffer, Request(0x02), L"after");
    std::vector<TLogEntry*> entries = Ingest(buffer, window.Handle());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0]->Path, L"after");
    EXPECT_EQ(Counters.SkippedTags, 1u);
    EXPECT_EQ(window.Drain(WMU_DRIVER_OUT_OF_MEMORY), 0);
}

// A substitute length that claims more than the record holds is cut at the record's
// own name area: nothing of the next record becomes part of the name.
TEST_F(MSpyRecords, ATagRecordsNameStaysInsideTheRecord)
{
    // The real name has 16 bytes. The claims are one beyond the record, the largest a 16-bit field
    // can hold, and an odd one.
    for (uint16_t claimed : {uint16_t{200}, uint16_t{0xFFFF}, uint16_t{519}}) {
        MSPY_RECORD record = Request(0x00);
        std::vector<uint8_t> buffer;
        AppendTag(buffer, record, MSPY_MOUNT_POINT_TAG, L"\\??\\C:\\t", claimed);
        size_t first = buffer.size();
        Append(buffer, Request(0x02), L"NEXTNEXTNEXT");
        // Ingestion works on the buffer in place, so a copy taken beforehand is needed to see
        // whether handling the tag record wrote into its neighbour.
        std::vector<uint8_t> next(buffer.begin() + first, buffer.end());
        std::vector<TLogEntry*> entries = Ingest(buffer);
        ASSERT_EQ(entries.size(), 2u) << claimed;
        std::wstring name = entries[0]->Path;
        // Searching backwards from position 0 can match only at 0, so this is a prefix test.
        // Padding inside the record may still follow the real name.
        EXPECT_EQ(name.rfind(L"\\??\\C:\\t", 0), 0u) << claimed;
        EXPECT_EQ(name.find(L"NEXT"), std::wstring::npos) << claimed;
        // The tag record is 392 + 40 = 432 bytes long, so the name may have at most 40 bytes, or
        // 20 characters.
        EXPECT_LE(name.size() * 2, first - MSPY_RECORD_FIXED_LENGTH) << claimed;
        EXPECT_STREQ(entries[1]->Path, L"NEXTNEXTNEXT");
        EXPECT_EQ(memcmp(next.data(), buffer.data() + first, 0x180), 0) << "the next record's fields";
    }
}

TEST_F(MSpyRecords, ATagRecordTooShortForAMountPointIsSkipped)
{
    MSPY_RECORD record = Request(0x00);
    record.Flags = MSPY_RECORD_TAG;
    uint32_t tag = MSPY_MOUNT_POINT_TAG;
    memcpy(record.Name, &tag, 4);
    std::vector<uint8_t> buffer;
    const auto* raw = reinterpret_cast<const uint8_t*>(&record);
    // Built by hand because AppendTag cannot go this low: even an empty target needs 18 bytes,
    // rounded up to 24, for a length of 416.
    buffer.insert(buffer.end(), raw, raw + 400);
    buffer[0] = 0x90;  // length 400: 8 bytes of name area, less than the reparse header
    buffer[1] = 0x01;
    EXPECT_TRUE(Ingest(buffer).empty());
    EXPECT_EQ(Counters.SkippedTags, 1u);
}

// The walker's bounds at both sides: the shortest record is read, a record claiming
// exactly the bytes left is read and one claiming eight more drops the rest; a tag
// record whose name area just holds the reparse header names an empty target.
TEST_F(MSpyRecords, EveryBoundHoldsAtBothSidesOfItsEdge)
{
    MSPY_RECORD shortest = Request(0x02);
    std::vector<uint8_t> buffer;
    const auto* raw = reinterpret_cast<const uint8_t*>(&shortest);
    buffer.insert(buffer.end(), raw, raw + MSPY_RECORD_FIXED_LENGTH);
    uint32_t fixedLength = MSPY_RECORD_FIXED_LENGTH;
    memcpy(buffer.data(), &fixedLength, 4);
    EXPECT_EQ(Ingest(buffer).size(), 1u);
    EXPECT_EQ(Counters.DroppedBuffers, 0u);

    for (uint32_t beyond : {0u, 8u}) {
        std::vector<uint8_t> reply;
        Append(reply, Request(0x02), L"first");
        size_t second = reply.size();
        Append(reply, Request(0x02), L"second");
        uint32_t claimed = static_cast<uint32_t>(reply.size() - second) + beyond;
        memcpy(reply.data() + second, &claimed, 4);
        EXPECT_EQ(Ingest(reply).size(), beyond ? 1u : 2u) << beyond;
        EXPECT_EQ(Counters.DroppedBuffers, beyond ? 1u : 0u) << beyond;
    }

    MSPY_RECORD tagged = Request(0x00);
    tagged.Flags = MSPY_RECORD_TAG;
    uint32_t tag = MSPY_MOUNT_POINT_TAG;
    memcpy(tagged.Name, &tag, 4);
    const uint32_t headerArea = MSPY_TAG_PATH_OFFSET - MSPY_RECORD_NAME_OFFSET;
    std::vector<uint8_t> tagBuffer;
    raw = reinterpret_cast<const uint8_t*>(&tagged);
    uint32_t length = MSPY_RECORD_FIXED_LENGTH + headerArea;
    tagBuffer.insert(tagBuffer.end(), raw, raw + length);
    memcpy(tagBuffer.data(), &length, 4);
    std::vector<TLogEntry*> entries = Ingest(tagBuffer);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0]->Path, L"");
    EXPECT_EQ(Counters.SkippedTags, 0u);
}

// Malformed replies: the records before the fault are kept, the rest is dropped.
TEST_F(MSpyRecords, AMalformedOrTruncatedReplyDropsItsRest)
{
    // The bad lengths each break one rule: 384 is a multiple of 8 but too small, 404 is large
    // enough but not a multiple, and 4096 is wrong only because the reply ends sooner.
    struct TCase {
        const char* What;
        uint32_t Length;  // of the second record; 0 keeps the real one
        int32_t Cut;      // bytes taken off the reply's end
    } const cases[] = {
        {"length zero", 0xFFFFFFFF, 0},
        {"length below the minimum", 384, 0},
        {"length not a multiple of 8", 404, 0},
        {"length beyond the reply", 4096, 0},
        {"record cut short", 0, 8},
        {"header cut short", 0, -2},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> buffer;
        Append(buffer, Request(0x02), L"first");
        size_t second = buffer.size();
        Append(buffer, Request(0x02), L"second");
        Append(buffer, Request(0x02), L"third");
        uint32_t bytes = static_cast<uint32_t>(buffer.size());
        // 0 in the table means "keep the real length", so 0xFFFFFFFF stands in for the case that
        // writes a zero length.
        if (c.Length == 0xFFFFFFFF)
            memset(buffer.data() + second, 0, 4);
        else if (c.Length)
            memcpy(buffer.data() + second, &c.Length, 4);
        // Each record is 408 bytes, 1224 in all. Taking off 8 leaves the third with 400 bytes, the
        // minimum length, but less than the 408 it claims.
        if (c.Cut > 0)
            bytes -= static_cast<uint32_t>(c.Cut);
        // A negative cut counts forward from the second record: -2 ends the reply at 408 + 2 =
        // 410, inside that record's length field.
        if (c.Cut < 0)
            bytes = static_cast<uint32_t>(second) + static_cast<uint32_t>(-c.Cut);
        bool thirdCut = c.Cut > 0;
        std::vector<TLogEntry*> entries = Ingest(buffer, bytes);
        // A bad second length or a cut header leaves only the first record; a cut third record
        // leaves two.
        size_t expected = c.Length || c.Cut < 0 ? 1 : (thirdCut ? 2 : 3);
        ASSERT_EQ(entries.size(), expected) << c.What;
        EXPECT_STREQ(entries[0]->Path, L"first") << c.What;
        // The counter goes up once per reply, however many records are lost with it.
        EXPECT_EQ(Counters.DroppedBuffers, 1u) << c.What;
    }
}

TEST_F(MSpyRecords, LostRecordFlagsPostOneNoticeEvenWhenTheFiltersDropTheRecord)
{
    // When both loss flags are set, only the out-of-memory notice is posted. The emergency flag
    // alone posts nothing.
    struct TCase {
        uint32_t Flags;
        int OutOfMemory;
        int Allowance;
    } const cases[] = {
        {MSPY_FLAG_OUT_OF_MEMORY | MSPY_FLAG_EMERGENCY, 1, 0},
        {MSPY_FLAG_ALLOWANCE_EXCEEDED | MSPY_FLAG_EMERGENCY, 0, 1},
        {MSPY_FLAG_OUT_OF_MEMORY | MSPY_FLAG_ALLOWANCE_EXCEEDED, 1, 0},
        {MSPY_FLAG_EMERGENCY, 0, 0},
    };
    // With IRPs excluded no record becomes an entry, so the notices must come from the flags
    // before or apart from the filters.
    FilterSettings.IncludeIrps = 0;
    for (const TCase& c : cases) {
        TMessageWindow window;
        MSPY_RECORD record = Request(0x02);
        record.Flags = c.Flags;
        std::vector<uint8_t> buffer;
        Append(buffer, record, L"x");
        EXPECT_TRUE(Ingest(buffer, window.Handle()).empty());
        EXPECT_EQ(window.Drain(WMU_DRIVER_OUT_OF_MEMORY), c.OutOfMemory) << std::hex << c.Flags;
        EXPECT_EQ(window.Drain(WMU_ALLOWANCE_EXCEEDED), c.Allowance) << std::hex << c.Flags;
    }
}

TEST_F(MSpyRecords, ASignalledStopEndsTheWalkBetweenRecords)
{
    // A manual-reset event that starts out signalled, so it stays set until ResetEvent however
    // often the walk checks it. Even the first record is not taken, so the check comes before each
    // record.
    HANDLE stop = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    std::vector<uint8_t> buffer;
    Append(buffer, Request(0x02), L"first");
    EXPECT_TRUE(Ingest(buffer, static_cast<uint32_t>(buffer.size()), nullptr, stop).empty());
    ResetEvent(stop);
    EXPECT_EQ(Ingest(buffer, static_cast<uint32_t>(buffer.size()), nullptr, stop).size(), 1u);
    CloseHandle(stop);
}

}  // namespace

namespace {

// The logging check box of one process, as the processes window sets it.
void SetLogging(uint64_t pid, bool logged)
{
    // The flag is changed under the list's lock and the other process flags are kept. A process id
    // that is not in the list is ignored.
    ProcessList.Lock(true);
    if (TProcessEntry* entry = ProcessList.Get(pid))
        entry->ProcessFlags = logged ? (entry->ProcessFlags | ProcessLogged) : (entry->ProcessFlags & ~ProcessLogged);
    ProcessList.Unlock();
}

// Each filter of the chain drops the record it excludes, and the same record passes
// once that filter is lifted: an operation code by its bit, a status outside the
// status mask, a process with logging off, an excluded path.
TEST_F(MSpyRecords, EachFilterOfTheChainDropsWhatItExcludes)
{
    // The SetLogging calls in the table repeat this value and must be changed along with it.
    const uint64_t quiet = 0x7FF4;
    // Exclude and Lift are plain function pointers, so their lambdas capture nothing and work on
    // the globals. In the two rows for the second mask the bit is 0x100 less the code: 0x100 -
    // 0xF2 = 14 and 0x100 - 0xED = 19. The path lists are strings ended by an empty one, hence the
    // extra \0 in the literals.
    struct TCase {
        const char* Name;
        uint8_t Operation;
        uint32_t Status;
        bool QuietProcess;
        const wchar_t* Path;
        void (*Exclude)();
        void (*Lift)();
    } cases[] = {
        {"IRP read, bit 3 of the first mask", 0x03, 0, false, L"C:\\a.txt",
         [] { FilterSettings.IrpFilter1 &= ~(1u << 3); }, [] { FilterSettings.IrpFilter1 |= 1u << 3; }},
        {"0xF2 by bit 14 of the second mask", 0xF2, 0, false, L"C:\\a.txt",
         [] { FilterSettings.IrpFilter2 &= ~(1u << 14); }, [] { FilterSettings.IrpFilter2 |= 1u << 14; }},
        {"0xED by bit 19 of the second mask", 0xED, 0, false, L"C:\\a.txt",
         [] { FilterSettings.IrpFilter2 &= ~(1u << 19); }, [] { FilterSettings.IrpFilter2 |= 1u << 19; }},
        {"a name-not-found status", 0x00, 0xC0000034, false, L"C:\\a.txt",
         [] { FilterSettings.StatusFilter &= ~StatusBitNameNotFound; },
         [] { FilterSettings.StatusFilter |= StatusBitNameNotFound; }},
        {"an unlisted status by the <other> bit", 0x00, 0xC000000D, false, L"C:\\a.txt",
         [] { FilterSettings.StatusFilter &= ~StatusBitOther; }, [] { FilterSettings.StatusFilter |= StatusBitOther; }},
        {"a process with logging off", 0x03, 0, true, L"C:\\a.txt",
         [] { SetLogging(0x7FF4, false); }, [] { SetLogging(0x7FF4, true); }},
        {"an excluded path (after the drive letter is put in)", 0x03, 0, false,
         L"\\Device\\HarddiskVolume1\\temp\\a.tmp", [] { SetPathLists(L"*\0", L"C:\\temp\\*.tmp\0"); },
         [] { SetPathLists(L"*\0", nullptr); }},
    };
    // The process must be listed first, since SetLogging does nothing for an unknown id.
    ASSERT_TRUE(ProcessList.Add(quiet, "quiet.exe", true));
    for (const TCase& c : cases) {
        MSPY_RECORD record = Request(c.Operation);
        record.Status = c.Status;
        if (c.QuietProcess)
            record.ProcessId = quiet;
        // Lift comes before the second pass and also undoes the change for the next row. A row
        // that left its filter in place would make later rows drop their records for the wrong
        // reason.
        c.Exclude();
        std::vector<uint8_t> dropped;
        Append(dropped, record, c.Path);
        EXPECT_TRUE(Ingest(dropped).empty()) << c.Name;
        c.Lift();
        // A fresh buffer is built for the second pass because ingestion may have changed the
        // first.
        std::vector<uint8_t> kept;
        Append(kept, record, c.Path);
        EXPECT_EQ(Ingest(kept).size(), 1u) << c.Name;
    }
}

}  // namespace
