#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/request_details.h"

namespace {

// An entry as a back-end fills it: every marker in place, then the request's fields.
struct TEntry {
    explicit TEntry(uint32_t major, const std::vector<uint8_t>& extra = {})
    {
        Entry = CreateLogEntry(extra.data(), static_cast<uint32_t>(extra.size()), L"C:\\f", 4);
        Entry->Kind = 1;
        Entry->MajorFunction = major;
        Entry->Information = 0;
    }
    ~TEntry() { FreeLogEntry(Entry); }
    TLogEntry* operator->() { return Entry; }

    std::wstring Irp(bool singleLine, size_t capacity = 1024)
    {
        std::vector<wchar_t> buffer(capacity);
        FormatIrpDetails(*Entry, buffer.data(), capacity, singleLine);
        return buffer.data();
    }
    std::wstring FastIo(bool singleLine)
    {
        wchar_t buffer[1024];
        Entry->Kind = 2;
        FormatFastIoDetails(*Entry, buffer, 1024, singleLine);
        return buffer;
    }

    TLogEntry* Entry;
};

std::vector<uint8_t> Bytes(std::initializer_list<uint64_t> values, size_t size)
{
    std::vector<uint8_t> bytes(size);
    size_t at = 0;
    for (uint64_t value : values) {
        if (at < size)
            memcpy(bytes.data() + at, &value, size - at < 8 ? size - at : 8);
        at += 8;
    }
    return bytes;
}

TEST(FormatIrpDetails, DescribesACreate)
{
    TEntry create(0x00);
    create->Parameters[1] = 0x01000060;
    create->DesiredAccess = 0x00120089;
    create->Parameters[2] = 0x00030080;  // attributes low, share high
    create->Status = 0;
    create->Information = 1;
    EXPECT_EQ(create.Irp(false),
              L"FILE_OPEN\r\n"
              L"CreOpts: FILE_SYNCHRONOUS_IO_NONALERT|FILE_NON_DIRECTORY_FILE\r\n"
              L"Access: FILE_READ_DATA/FILE_LIST_DIRECTORY|FILE_READ_EA|FILE_READ_ATTRIBUTES|READ_CONTROL|SYNCHRONIZE\r\n"
              L"Share: FILE_SHARE_READ|FILE_SHARE_WRITE\r\n"
              L"Attrib: FILE_ATTRIBUTE_NORMAL\r\n"
              L"Result: FILE_OPENED");
    EXPECT_EQ(create.Irp(true),
              L"FILE_OPEN CreOpts: 00000060 Access: 00120089 Share: 00000003 Attrib: 00000080 Result: FILE_OPENED");

    // No result for a failed create, nor for one without information.
    create->Status = 0xC0000034;
    EXPECT_EQ(create.Irp(true), L"FILE_OPEN CreOpts: 00000060 Access: 00120089 Share: 00000003 Attrib: 00000080");
    create->Status = 0;
    create->Information = ~0ull;
    EXPECT_EQ(create.Irp(true), L"FILE_OPEN CreOpts: 00000060 Access: 00120089 Share: 00000003 Attrib: 00000080");
}

TEST(FormatIrpDetails, DescribesReadsAndWrites)
{
    TEntry read(0x03, {0x41, 0x00, 0x7F, 0x80});
    read->Parameters[0] = 0x200;
    read->Parameters[2] = 0x100000400;
    read->Information = 0x200;
    EXPECT_EQ(read.Irp(true), L"Offset 00000001-00000400 ToRead 200 Read 200");
    EXPECT_EQ(read.Irp(false), L"Offset 00000001-00000400 ToRead 200\r\nRead 200\r\n41 00 7F 80  A.\x7F.");

    TEntry write(0x04);
    write->Parameters[0] = 0x10;
    write->Information = ~0ull;
    EXPECT_EQ(write.Irp(true), L"Offset 00000000-00000000 ToWrite 10");
}

TEST(FormatIrpDetails, DumpsAtMost96BytesSixteenPerLine)
{
    std::vector<uint8_t> data(104);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>('a' + i % 26);
    TEntry read(0x03, data);
    std::wstring text = read.Irp(false);
    size_t lines = 0;
    for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 2u + 5u);  // offset, read, then six dump lines (the last one trimmed)
    EXPECT_NE(text.find(L"61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70  abcdefghijklmnop\r\n"), std::wstring::npos);
    EXPECT_EQ(text.substr(text.size() - 16), L"cdefghijklmnopqr");  // bytes 80 to 95
}

TEST(FormatIrpDetails, DescribesInformationClasses)
{
    TEntry noData(0x05);
    noData->Parameters[1] = 5;
    EXPECT_EQ(noData.Irp(false), L"FileStandardInformation");

    TEntry standard(0x05, [] {
        auto bytes = Bytes({0x100001000, 0x800}, 24);
        bytes[16] = 2;
        bytes[20] = 1;
        return bytes;
    }());
    standard->Parameters[1] = 5;
    EXPECT_EQ(standard.Irp(false),
              L"FileStandardInformation\r\nAllocationSize: 00000001-00001000\r\nEndOfFile: 00000000-00000800\r\n"
              L"NumberOfLinks: 2\r\nDeletePending: 1");

    TEntry basic(0x06, Bytes({0, 0, 0, 0, 0x21}, 40));
    basic->Parameters[1] = 4;
    EXPECT_EQ(basic.Irp(false), L"FileBasicInformation\r\nAttrib: FILE_ATTRIBUTE_READONLY|FILE_ATTRIBUTE_ARCHIVE");
    EXPECT_EQ(basic.Irp(true), L"FileBasicInformation Attrib: 00000021");

    TEntry rename(0x06, {1, 2});
    rename->Parameters[1] = 10;
    rename->Parameters[2] = 0xFFFFFA8012345678;
    rename->Parameters[3] = 0x101;
    EXPECT_EQ(rename.Irp(true), L"FileRenameInformation FileObject: 12345678 ReplaceIfExists: 1");

    TEntry disposition(0x06, {1});
    disposition->Parameters[1] = 13;
    EXPECT_EQ(disposition.Irp(true), L"FileDispositionInformation DeleteFile: 1");

    TEntry endOfFile(0x06, Bytes({0x2000}, 8));
    endOfFile->Parameters[1] = 20;
    EXPECT_EQ(endOfFile.Irp(true), L"FileEndOfFileInformation EndOfFile: 00000000-00002000");

    TEntry unknown(0x05, {1, 2, 3});
    unknown->Parameters[1] = 77;
    EXPECT_EQ(unknown.Irp(true), L"0000004D");
}

// A driver may report fewer valid bytes than the structure has: only covered
// fields are shown.
TEST(FormatIrpDetails, ReadsOnlyFieldsTheDataCovers)
{
    TEntry standard(0x05, Bytes({0x1000, 0x800}, 12));
    standard->Parameters[1] = 5;
    EXPECT_EQ(standard.Irp(true), L"FileStandardInformation AllocationSize: 00000000-00001000");

    TEntry basic(0x05, Bytes({0, 0, 0, 0, 0x21}, 35));
    basic->Parameters[1] = 4;
    EXPECT_EQ(basic.Irp(true), L"FileBasicInformation");

    TEntry networkOpen(0xF2, Bytes({0, 0, 0, 0, 0x3000, 0x2800, 0x80}, 50));
    EXPECT_EQ(networkOpen.Irp(true),
              L"FileNetworkOpenInformation AllocationSize: 00000000-00003000 EndOfFile: 00000000-00002800");
}

TEST(FormatIrpDetails, DescribesDirectoryQueries)
{
    TEntry all(0x0C);
    all->MinorFunction = 1;
    all->Parameters[2] = 3;
    EXPECT_EQ(all.Irp(false), L"FileBothDirectoryInformation\r\nFileMask: <all files>");

    std::vector<uint8_t> mask(10);
    memcpy(mask.data(), L"*.txt", 10);
    TEntry masked(0x0C, mask);
    masked->MinorFunction = 1;
    masked->Parameters[2] = 37;
    EXPECT_EQ(masked.Irp(true), L"FileIdBothDirectoryInformation FileMask: *.txt");

    TEntry names(0x0C);
    names->MinorFunction = 1;
    names->Parameters[2] = 12;
    EXPECT_EQ(names.Irp(true), L"FileNamesInformation");

    TEntry notify(0x0C);
    notify->MinorFunction = 2;
    EXPECT_EQ(notify.Irp(true), L"");
}

TEST(FormatIrpDetails, DescribesControlVolumeAndTransactionRequests)
{
    TEntry fsctl(0x0D);
    fsctl->Parameters[2] = 0x90018;
    EXPECT_EQ(fsctl.Irp(true), L"FSCTL_LOCK_VOLUME");
    EXPECT_EQ(fsctl.Irp(false),
              L"FSCTL_LOCK_VOLUME\r\nDeviceType=FILE_DEVICE_FILE_SYSTEM, Access=0, Function=6, Method=METHOD_BUFFERED");
    fsctl->MinorFunction = 1;  // a mount carries no control code
    EXPECT_EQ(fsctl.Irp(true), L"");

    TEntry volume(0x0A);
    volume->Parameters[0] = 0x218;
    volume->Parameters[1] = 1;
    EXPECT_EQ(volume.Irp(true), L"FileFsVolumeInformation Length: 00000218");

    TEntry mount(0xED);
    mount->Parameters[0] = 8;
    EXPECT_EQ(mount.Irp(true), L"DeviceType: FILE_DEVICE_DISK_FILE_SYSTEM");

    TEntry transaction(0xD8);
    transaction->Kind = 3;
    transaction->MinorFunction = 0x4;
    transaction->Transaction = 0xFFFFFA8001234560;
    EXPECT_EQ(transaction.Irp(true), L"Operation: TRANSACTION_NOTIFY_COMMIT Transaction: FFFFFA8001234560");
    EXPECT_EQ(transaction.Irp(false), L"Operation: TRANSACTION_NOTIFY_COMMIT\r\nTransaction: FFFFFA8001234560");

    TEntry close(0x02);
    EXPECT_EQ(close.Irp(true), L"");
}

// Every major code that has details, with the single-line text its builder gives.
struct TMajorCase {
    uint32_t Major;
    uint32_t Minor;
    uint64_t Slot0;
    uint64_t Slot1;
    uint64_t Slot2;
    const wchar_t* Text;
};

const TMajorCase MajorCases[] = {
    {0x00, 0, 0, 0x01000060, 0x00030080,
     L"FILE_OPEN CreOpts: 00000060 Access: 00120089 Share: 00000003 Attrib: 00000080 Result: FILE_SUPERSEDED"},
    {0x03, 0, 0x200, 0, 0x100000400, L"Offset 00000001-00000400 ToRead 200 Read 0"},
    {0x04, 0, 0x200, 0, 0x100000400, L"Offset 00000001-00000400 ToWrite 200 Written: 0"},
    {0x05, 0, 0, 5, 0, L"FileStandardInformation"},
    {0x06, 0, 0, 13, 0, L"FileDispositionInformation"},
    {0x0A, 0, 0x218, 1, 0, L"FileFsVolumeInformation Length: 00000218"},
    {0x0B, 0, 0x10, 2, 0, L"FileFsLabelInformation Length: 00000010"},
    {0x0C, 1, 0, 0, 3, L"FileBothDirectoryInformation FileMask: <all files>"},
    {0x0D, 0, 0, 0, 0x90018, L"FSCTL_LOCK_VOLUME"},
    {0x0E, 0, 0, 0, 0x2D1080, L"IOCTL_STORAGE_GET_DEVICE_NUMBER"},
    {0x0F, 0, 0, 0, 0x70000, L"IOCTL_DISK_GET_DRIVE_GEOMETRY"},
    {0xD8, 0x4, 0, 0, 0, L"Operation: TRANSACTION_NOTIFY_COMMIT Transaction: FFFFFA8001234560"},
    {0xED, 0, 8, 0, 0, L"DeviceType: FILE_DEVICE_DISK_FILE_SYSTEM"},
    {0xF2, 0, 0, 0, 0, L"FileNetworkOpenInformation"},
};

void Fill(TEntry& entry, uint32_t major, uint32_t minor, uint64_t slot0, uint64_t slot1, uint64_t slot2)
{
    entry->MajorFunction = major;
    entry->MinorFunction = minor;
    entry->Parameters[0] = slot0;
    entry->Parameters[1] = slot1;
    entry->Parameters[2] = slot2;
    entry->DesiredAccess = 0x00120089;
    entry->Status = 0;
    entry->Information = 0;
    entry->Transaction = 0xFFFFFA8001234560;
}

TEST(FormatIrpDetails, GivesEachMajorCodeWithDetailsItsText)
{
    for (const TMajorCase& row : MajorCases) {
        SCOPED_TRACE(row.Major);
        TEntry entry(row.Major);
        Fill(entry, row.Major, row.Minor, row.Slot0, row.Slot1, row.Slot2);
        EXPECT_EQ(entry.Irp(true), row.Text);
        // Only the low byte picks the builder: back-ends store the negative codes sign-extended.
        entry->MajorFunction = row.Major | 0xFFFFFF00;
        EXPECT_EQ(entry.Irp(true), row.Text);
    }
}

TEST(FormatIrpDetails, DescribesDeviceControlLikeTheOtherControlRequests)
{
    for (uint32_t major : {0x0Du, 0x0Eu, 0x0Fu}) {
        SCOPED_TRACE(major);
        TEntry entry(major);
        Fill(entry, major, 0, 0, 0, 0x2D1080);
        EXPECT_EQ(entry.Irp(false), L"IOCTL_STORAGE_GET_DEVICE_NUMBER\r\n"
                                    L"DeviceType=FILE_DEVICE_MASS_STORAGE, Access=0, Function=1056, Method=METHOD_BUFFERED");
    }
}

// The codes outside the table, and the directory and file-system control requests
// with other minor codes, have no details whatever their fields hold.
TEST(FormatIrpDetails, LeavesEveryOtherMajorCodeEmpty)
{
    std::vector<uint8_t> data(64, 0x41);
    for (uint32_t major = 0; major < 256; ++major) {
        bool listed = false;
        for (const TMajorCase& row : MajorCases)
            listed = listed || row.Major == major;
        for (uint32_t minor : {0u, 1u, 2u}) {
            bool hasDetails = listed && !(major == 0x0C && minor != 1) && !(major == 0x0D && minor != 0);
            if (hasDetails)
                continue;
            SCOPED_TRACE(testing::Message() << "major " << major << " minor " << minor);
            TEntry entry(major, data);
            Fill(entry, major, minor, 0x200, 5, 0x90018);
            EXPECT_EQ(entry.Irp(true), L"");
            EXPECT_EQ(entry.Irp(false), L"");
        }
    }
}

TEST(FormatFastIoDetails, DescribesFastIoCalls)
{
    TEntry read(2, {0x41});
    read->FastIoOffset = 0x200000010;
    read->FastIoLength = 0x40;
    read->Information = 0x40;
    EXPECT_EQ(read.FastIo(true), L"Offset 00000002-00000010 ToRead 40 Read 40");
    EXPECT_EQ(read.FastIo(false), L"Offset 00000002-00000010 ToRead 40\r\nRead 40\r\n41  A");

    TEntry mdlWrite(15);
    mdlWrite->FastIoLength = 8;
    EXPECT_EQ(mdlWrite.FastIo(true), L"Offset 00000000-00000000 ToWrite 8 Written: 0");

    TEntry ioctl(10);
    ioctl->Parameters[2] = 0x90018;
    EXPECT_EQ(ioctl.FastIo(true), L"FSCTL_LOCK_VOLUME");

    TEntry basic(4);
    EXPECT_EQ(basic.FastIo(true), L"FileBasicInformation");

    TEntry failed(2);
    failed->Status = 0xFFFFFFFF;
    EXPECT_EQ(failed.FastIo(true), L"");

    TEntry lock(6);
    EXPECT_EQ(lock.FastIo(true), L"");
}

TEST(FormatIrpDetails, CopiesOutWithinTheCallersCapacity)
{
    TEntry read(0x03);
    read->Parameters[0] = 0x200;
    std::wstring whole = read.Irp(true);
    for (size_t capacity = 1; capacity <= whole.size() + 2; ++capacity)
        EXPECT_EQ(read.Irp(true, capacity), whole.substr(0, capacity - 1)) << capacity;
}

// Every bit set, the longest names, the widest data: nothing may land beyond the
// caller's buffer, whatever the request.
TEST(FormatIrpDetails, NeverWritesPastTheBuffer)
{
    std::vector<uint8_t> data(200, 0xFF);
    TEntry entry(0, data);
    for (uint64_t& slot : entry->Parameters)
        slot = ~0ull;
    entry->DesiredAccess = 0xFFFFFFFF;
    entry->MinorFunction = 0xFFFFFFFF;
    entry->Status = 0;
    entry->Information = 0x7FFFFFFF;
    entry->Transaction = ~0ull;
    entry->FastIoOffset = -1;
    entry->FastIoLength = 0xFFFFFFFF;
    const size_t guard = 64;
    for (size_t capacity : {size_t{1}, size_t{7}, size_t{80}, size_t{1023}, size_t{1024}, size_t{4096}}) {
        std::vector<wchar_t> buffer(capacity + guard, L'#');
        for (uint32_t major = 0; major < 256; ++major) {
            for (bool singleLine : {false, true}) {
                entry->MajorFunction = major;
                entry->MinorFunction = major == 0x0C ? 1 : major == 0x0D ? 0 : 0xFFFFFFFF;
                FormatIrpDetails(*entry.Entry, buffer.data(), capacity, singleLine);
                EXPECT_LT(wcsnlen(buffer.data(), capacity), capacity);
                FormatFastIoDetails(*entry.Entry, buffer.data(), capacity, singleLine);
                EXPECT_LT(wcsnlen(buffer.data(), capacity), capacity);
            }
        }
        for (size_t i = capacity; i < capacity + guard; ++i)
            ASSERT_EQ(buffer[i], L'#') << "capacity " << capacity << " unit " << i;
    }
    // The widest create is longer than the work buffer: it is cut, not overrun.
    entry->MajorFunction = 0;
    std::wstring text = entry.Irp(false, 4096);
    EXPECT_LE(text.size(), 1023u);
    EXPECT_GT(text.size(), 1000u);
}

}  // namespace
