/*
 * Checks the texts that FormatIrpDetails and FormatFastIoDetails build from a log entry, on one
 * line and on several. Most tests take a table row, build a TEntry with the row's data bytes, let
 * Fill copy the remaining fields and compare what the formatter writes. The table in DetailCases
 * serves two tests: one compares its texts, the other derives from it which major codes must stay
 * empty, so a new row there changes both. The last tests leave the wording aside and check the
 * limits of the caller's buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/request_details.h"

namespace {

// An entry as a back-end fills it: every marker in place, then the request's fields.
struct TEntry {
    // The data bytes are fixed here, while the other fields can be changed afterwards. The 4 is
    // the length of the path in characters. Information becomes 0, a real count; cases that want
    // it absent store ~0 instead.
    explicit TEntry(uint32_t major, const std::vector<uint8_t>& extra = {})
    {
        Entry = CreateLogEntry(extra.data(), static_cast<uint32_t>(extra.size()), L"C:\\f", 4);
        Entry->Kind = 1;
        Entry->MajorFunction = major;
        Entry->Information = 0;
    }
    // The wrapper owns the entry, and a copy of the wrapper would free it twice, so helpers take
    // it by reference.
    ~TEntry() { FreeLogEntry(Entry); }
    TLogEntry* operator->() { return Entry; }

    // The buffer has exactly `capacity` elements and the result is read up to its terminator, so
    // the formatter must write one. A capacity of 0 is not usable here.
    std::wstring Irp(bool singleLine, size_t capacity = 1024)
    {
        std::vector<wchar_t> buffer(capacity);
        FormatIrpDetails(*Entry, buffer.data(), capacity, singleLine);
        return buffer.data();
    }
    // Turns the entry into a fast I/O entry and leaves it so: a later call of Irp on the same
    // object would no longer see kind 1.
    std::wstring FastIo(bool singleLine)
    {
        wchar_t buffer[1024];
        Entry->Kind = 2;
        FormatFastIoDetails(*Entry, buffer, 1024, singleLine);
        return buffer;
    }

    // Open to the tests, because EditEntryTail takes the pointer itself.
    TLogEntry* Entry;
};

// Lays the values out as little-endian 64-bit fields in a block of `size` bytes, zero where no
// value reaches. The last one may be cut: Bytes({0x1000, 0x800}, 12) holds the first value whole
// and only the low four bytes of the second.
std::vector<uint8_t> Bytes(std::initializer_list<uint64_t> values, size_t size)
{
    std::vector<uint8_t> bytes(size);
    size_t at = 0;
    for (uint64_t value : values) {
        // The check keeps `size - at` from wrapping round; values that start beyond the end are
        // dropped.
        if (at < size)
            memcpy(bytes.data() + at, &value, size - at < 8 ? size - at : 8);
        at += 8;
    }
    return bytes;
}

// One request as a back-end fills its entry, with the texts its details give: one line
// for the list's cell and, where given, the lines of the tooltip.
struct TDetailCase {
    const char* Name;
    // The low byte picks the kind of details. The minor code matters for directory queries (1),
    // file-system control (0) and transaction notifications, where it is the operation.
    uint32_t Major;
    uint32_t Minor;
    // Copied to Parameters[0] to [3]; their meaning depends on the major code. A read has its
    // length in slot 0 and its offset in slot 2. A create packs slot 1 and slot 2: 0x01000060 is
    // disposition 1 with options 0x60, and 0x00030080 is share 3 with attributes 0x80. Information
    // queries keep the class in slot 1, directory queries in slot 2.
    uint64_t Slot0, Slot1, Slot2, Slot3;
    uint32_t Status;
    // ~0 stands for "not reported": the result, or the count of bytes written, is then left out of
    // the text, whereas 0 is printed.
    uint64_t Information;
    // The bytes logged with the request: file data, an information structure, or the file mask of
    // a directory query.
    std::vector<uint8_t> Extra;
    // Rows of DetailCases need a text here, if only an empty one, because the sweep over all major
    // codes reads its first character. Rows whose text is built elsewhere leave it null.
    const wchar_t* SingleLine;
    const wchar_t* MultiLine;  // null: the case checks the single line only
};

// A full 24-byte structure: two 64-bit sizes, then the link count at offset 16 and the delete flag
// at 20. Setting the low bytes is enough, as Bytes leaves the rest zero.
std::vector<uint8_t> StandardInformation()
{
    auto bytes = Bytes({0x100001000, 0x800}, 24);
    bytes[16] = 2;
    bytes[20] = 1;
    return bytes;
}

// No terminator is included, so the formatter has to take the mask's length from the data size.
std::vector<uint8_t> TextMask(const wchar_t* text)
{
    std::vector<uint8_t> bytes(wcslen(text) * sizeof(wchar_t));
    memcpy(bytes.data(), text, bytes.size());
    return bytes;
}

// Control codes are taken apart by bits: in 0x2D1080 the device type is 0x2D, the access bits 14
// and 15 are 0, the function is 0x1080 >> 2 = 0x420 = 1056, and the method in the two lowest bits
// is 0. In the rename row only the low half of the file object is printed, and 0x101 shows as 1.
const std::vector<TDetailCase>& DetailCases()
{
    // The rows cut short end just before a field is complete. Attributes at offset 32 need 36
    // bytes, so 35 show none; in the network open row they start at 48 and need 52, so 50 bytes
    // still show both sizes but no attributes. Built once, so the returned reference stays valid
    // for the whole run.
    static const std::vector<TDetailCase> cases = {
        // Creates: disposition, options, access, share, attributes and the result when there is one.
        {"create", 0x00, 0, 0, 0x01000060, 0x00030080, 0, 0, 1, {},
         L"FILE_OPEN CreOpts: 00000060 Access: 00120089 Share: 00000003 Attrib: 00000080 Result: FILE_OPENED",
         L"FILE_OPEN\r\n"
         L"CreOpts: FILE_SYNCHRONOUS_IO_NONALERT|FILE_NON_DIRECTORY_FILE\r\n"
         L"Access: FILE_READ_DATA/FILE_LIST_DIRECTORY|FILE_READ_EA|FILE_READ_ATTRIBUTES|READ_CONTROL|SYNCHRONIZE\r\n"
         L"Share: FILE_SHARE_READ|FILE_SHARE_WRITE\r\n"
         L"Attrib: FILE_ATTRIBUTE_NORMAL\r\n"
         L"Result: FILE_OPENED"},
        {"create superseding", 0x00, 0, 0, 0x01000060, 0x00030080, 0, 0, 0, {},
         L"FILE_OPEN CreOpts: 00000060 Access: 00120089 Share: 00000003 Attrib: 00000080 Result: FILE_SUPERSEDED",
         nullptr},
        {"failed create: no result", 0x00, 0, 0, 0x01000060, 0x00030080, 0, 0xC0000034, 1, {},
         L"FILE_OPEN CreOpts: 00000060 Access: 00120089 Share: 00000003 Attrib: 00000080", nullptr},
        {"create without information: no result", 0x00, 0, 0, 0x01000060, 0x00030080, 0, 0, ~0ull, {},
         L"FILE_OPEN CreOpts: 00000060 Access: 00120089 Share: 00000003 Attrib: 00000080", nullptr},
        // Reads and writes: offset, lengths and, on several lines, the data.
        {"read", 0x03, 0, 0x200, 0, 0x100000400, 0, 0, 0x200, {0x41, 0x00, 0x7F, 0x80},
         L"Offset 00000001-00000400 ToRead 200 Read 200",
         L"Offset 00000001-00000400 ToRead 200\r\nRead 200\r\n41 00 7F 80  A.\x7F."},
        {"read of nothing", 0x03, 0, 0x200, 0, 0x100000400, 0, 0, 0, {}, L"Offset 00000001-00000400 ToRead 200 Read 0",
         nullptr},
        {"write", 0x04, 0, 0x200, 0, 0x100000400, 0, 0, 0, {}, L"Offset 00000001-00000400 ToWrite 200 Written: 0",
         nullptr},
        {"write without information", 0x04, 0, 0x10, 0, 0, 0, 0, ~0ull, {}, L"Offset 00000000-00000000 ToWrite 10",
         nullptr},
        // Information classes, with the fields their data covers.
        {"query without data", 0x05, 0, 0, 5, 0, 0, 0, 0, {}, L"FileStandardInformation", L"FileStandardInformation"},
        {"standard information", 0x05, 0, 0, 5, 0, 0, 0, 0, StandardInformation(),
         L"FileStandardInformation AllocationSize: 00000001-00001000 EndOfFile: 00000000-00000800 NumberOfLinks: 2 "
         L"DeletePending: 1",
         L"FileStandardInformation\r\nAllocationSize: 00000001-00001000\r\nEndOfFile: 00000000-00000800\r\n"
         L"NumberOfLinks: 2\r\nDeletePending: 1"},
        {"basic information", 0x06, 0, 0, 4, 0, 0, 0, 0, Bytes({0, 0, 0, 0, 0x21}, 40),
         L"FileBasicInformation Attrib: 00000021",
         L"FileBasicInformation\r\nAttrib: FILE_ATTRIBUTE_READONLY|FILE_ATTRIBUTE_ARCHIVE"},
        {"rename", 0x06, 0, 0, 10, 0xFFFFFA8012345678, 0x101, 0, 0, {1, 2},
         L"FileRenameInformation FileObject: 12345678 ReplaceIfExists: 1", nullptr},
        {"disposition", 0x06, 0, 0, 13, 0, 0, 0, 0, {1}, L"FileDispositionInformation DeleteFile: 1", nullptr},
        {"disposition without data", 0x06, 0, 0, 13, 0, 0, 0, 0, {}, L"FileDispositionInformation", nullptr},
        {"end of file", 0x06, 0, 0, 20, 0, 0, 0, 0, Bytes({0x2000}, 8),
         L"FileEndOfFileInformation EndOfFile: 00000000-00002000", nullptr},
        {"unknown class", 0x05, 0, 0, 77, 0, 0, 0, 0, {1, 2, 3}, L"0000004D", nullptr},
        // A driver may report fewer valid bytes than the structure has: only covered fields are shown.
        {"standard information cut short", 0x05, 0, 0, 5, 0, 0, 0, 0, Bytes({0x1000, 0x800}, 12),
         L"FileStandardInformation AllocationSize: 00000000-00001000", nullptr},
        {"basic information cut short", 0x05, 0, 0, 4, 0, 0, 0, 0, Bytes({0, 0, 0, 0, 0x21}, 35),
         L"FileBasicInformation", nullptr},
        {"network open cut short", 0xF2, 0, 0, 0, 0, 0, 0, 0, Bytes({0, 0, 0, 0, 0x3000, 0x2800, 0x80}, 50),
         L"FileNetworkOpenInformation AllocationSize: 00000000-00003000 EndOfFile: 00000000-00002800", nullptr},
        {"network open without data", 0xF2, 0, 0, 0, 0, 0, 0, 0, {}, L"FileNetworkOpenInformation", nullptr},
        // Directory queries: class and mask; change notifications have no details.
        {"directory query", 0x0C, 1, 0, 0, 3, 0, 0, 0, {}, L"FileBothDirectoryInformation FileMask: <all files>",
         L"FileBothDirectoryInformation\r\nFileMask: <all files>"},
        {"directory query with a mask", 0x0C, 1, 0, 0, 37, 0, 0, 0, TextMask(L"*.txt"),
         L"FileIdBothDirectoryInformation FileMask: *.txt", nullptr},
        {"directory query of names", 0x0C, 1, 0, 0, 12, 0, 0, 0, {}, L"FileNamesInformation", nullptr},
        {"change notification", 0x0C, 2, 0, 0, 0, 0, 0, 0, {}, L"", nullptr},
        // Control requests name their code; on several lines they take it apart.
        {"file-system control", 0x0D, 0, 0, 0, 0x90018, 0, 0, 0, {}, L"FSCTL_LOCK_VOLUME",
         L"FSCTL_LOCK_VOLUME\r\nDeviceType=FILE_DEVICE_FILE_SYSTEM, Access=0, Function=6, Method=METHOD_BUFFERED"},
        {"mount: no control code", 0x0D, 1, 0, 0, 0x90018, 0, 0, 0, {}, L"", nullptr},
        {"file-system control, storage code", 0x0D, 0, 0, 0, 0x2D1080, 0, 0, 0, {}, L"IOCTL_STORAGE_GET_DEVICE_NUMBER",
         L"IOCTL_STORAGE_GET_DEVICE_NUMBER\r\n"
         L"DeviceType=FILE_DEVICE_MASS_STORAGE, Access=0, Function=1056, Method=METHOD_BUFFERED"},
        {"device control", 0x0E, 0, 0, 0, 0x2D1080, 0, 0, 0, {}, L"IOCTL_STORAGE_GET_DEVICE_NUMBER",
         L"IOCTL_STORAGE_GET_DEVICE_NUMBER\r\n"
         L"DeviceType=FILE_DEVICE_MASS_STORAGE, Access=0, Function=1056, Method=METHOD_BUFFERED"},
        {"internal device control", 0x0F, 0, 0, 0, 0x2D1080, 0, 0, 0, {}, L"IOCTL_STORAGE_GET_DEVICE_NUMBER",
         L"IOCTL_STORAGE_GET_DEVICE_NUMBER\r\n"
         L"DeviceType=FILE_DEVICE_MASS_STORAGE, Access=0, Function=1056, Method=METHOD_BUFFERED"},
        {"internal device control, disk code", 0x0F, 0, 0, 0, 0x70000, 0, 0, 0, {}, L"IOCTL_DISK_GET_DRIVE_GEOMETRY",
         nullptr},
        // Volume information, volume mounts and transaction notifications.
        {"volume information", 0x0A, 0, 0x218, 1, 0, 0, 0, 0, {}, L"FileFsVolumeInformation Length: 00000218",
         nullptr},
        {"volume label", 0x0B, 0, 0x10, 2, 0, 0, 0, 0, {}, L"FileFsLabelInformation Length: 00000010", nullptr},
        {"volume mount", 0xED, 0, 8, 0, 0, 0, 0, 0, {}, L"DeviceType: FILE_DEVICE_DISK_FILE_SYSTEM", nullptr},
        {"transaction", 0xD8, 0x4, 0, 0, 0, 0, 0, 0, {},
         L"Operation: TRANSACTION_NOTIFY_COMMIT Transaction: FFFFFA8001234560",
         L"Operation: TRANSACTION_NOTIFY_COMMIT\r\nTransaction: FFFFFA8001234560"},
        {"close", 0x02, 0, 0, 0, 0, 0, 0, 0, {}, L"", nullptr},
    };
    return cases;
}

// Sets every field a row describes except the data, which the constructor already took, and the
// kind, which stays as it was.
void Fill(TEntry& entry, const TDetailCase& c)
{
    entry->MajorFunction = c.Major;
    entry->MinorFunction = c.Minor;
    entry->Parameters[0] = c.Slot0;
    entry->Parameters[1] = c.Slot1;
    entry->Parameters[2] = c.Slot2;
    entry->Parameters[3] = c.Slot3;
    // The same access for every row, though only creates print it. 0x00120089 is 0x100000 +
    // 0x20000 + 0x80 + 0x8 + 0x1, which gives the five names in the first row's tooltip text.
    EditEntryTail(entry.Entry)->DesiredAccess = 0x00120089;
    entry->Status = c.Status;
    entry->Information = c.Information;
    // Also the same for every row; the expected text of the transaction row repeats this number.
    EditEntryTail(entry.Entry)->Transaction = 0xFFFFFA8001234560;
}

TEST(FormatIrpDetails, GivesEachRequestItsTexts)
{
    for (const TDetailCase& c : DetailCases()) {
        SCOPED_TRACE(c.Name);
        TEntry entry(c.Major, c.Extra);
        Fill(entry, c);
        EXPECT_EQ(entry.Irp(true), c.SingleLine);
        if (c.MultiLine) {
            EXPECT_EQ(entry.Irp(false), c.MultiLine);
        }
        // Only the low byte picks the builder: back-ends store the negative codes sign-extended.
        entry->MajorFunction = c.Major | 0xFFFFFF00;
        // A code such as 0xD8 is now 0xFFFFFFD8 and must still give the same text.
        EXPECT_EQ(entry.Irp(true), c.SingleLine);
        // The transaction row, as the notification kind that carries it.
        if (c.Major == 0xD8) {
            entry->Kind = 3;
            // Takes back the sign-extended code, so that only the kind differs from the first
            // comparison. The tooltip text is compared without a null check here, so a transaction
            // row must have one.
            entry->MajorFunction = c.Major;
            EXPECT_EQ(entry.Irp(true), c.SingleLine);
            EXPECT_EQ(entry.Irp(false), c.MultiLine);
        }
    }
}

// Each table printed by index names its last named index and prints the next one as a
// number; the directory-listing classes (1 to 3, 37 and 38) add the file mask.
TEST(FormatIrpDetails, EveryIndexTableNamesItsLastIndexAndNumbersTheNext)
{
    // The rows below share options, access, share and attributes, so only the disposition at the
    // front and the result at the end vary.
    const wchar_t* const createTail = L" CreOpts: 00000060 Access: 00120089 Share: 00000003 Attrib: 00000080";
    auto create = [&](const wchar_t* disposition, const wchar_t* result) {
        return std::wstring(disposition) + createTail + L" Result: " + result;
    };
    // The texts are in createTexts, matched by position: both lists need the same order and
    // length. The top byte of slot 1 moves from 5, the last named disposition, to 6; Information
    // moves from 6 to 7 for the result.
    const std::vector<TDetailCase> cases = {
        {"last disposition", 0x00, 0, 0, 0x05000060, 0x00030080, 0, 0, 1, {}, nullptr, nullptr},
        {"disposition above", 0x00, 0, 0, 0x06000060, 0x00030080, 0, 0, 1, {}, nullptr, nullptr},
        {"last create result", 0x00, 0, 0, 0x01000060, 0x00030080, 0, 0, 6, {}, nullptr, nullptr},
        {"create result above", 0x00, 0, 0, 0x01000060, 0x00030080, 0, 0, 7, {}, nullptr, nullptr},
    };
    const std::wstring createTexts[] = {
        create(L"FILE_OVERWRITE_IF", L"FILE_OPENED"),
        create(L"00000006", L"FILE_OPENED"),
        create(L"FILE_OPEN", L"FILE_UNKNOWN_CREATE_RESULT"),
        create(L"FILE_OPEN", L"00000007"),
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        TEntry entry(cases[i].Major);
        Fill(entry, cases[i]);
        EXPECT_EQ(entry.Irp(true), createTexts[i]);
    }

    // Numbers past the end come out as eight hexadecimal digits: class 41 as 00000029, volume
    // class 10 as 0000000A, device type 60 as 0000003C. Around the listing classes, the rows for
    // 4, 36 and 39 check that no mask is added outside them.
    const TDetailCase others[] = {
        {"last information class", 0x05, 0, 0, 40, 0, 0, 0, 0, {}, L"FileShortNameInformation", nullptr},
        {"information class above", 0x05, 0, 0, 41, 0, 0, 0, 0, {}, L"00000029", nullptr},
        {"directory class 1", 0x0C, 1, 0, 0, 1, 0, 0, 0, {}, L"FileDirectoryInformation FileMask: <all files>",
         nullptr},
        {"directory class 2", 0x0C, 1, 0, 0, 2, 0, 0, 0, {}, L"FileFullDirectoryInformation FileMask: <all files>",
         nullptr},
        {"directory class 4", 0x0C, 1, 0, 0, 4, 0, 0, 0, {}, L"FileBasicInformation", nullptr},
        {"directory class 36", 0x0C, 1, 0, 0, 36, 0, 0, 0, {}, L"FileTrackingInformation", nullptr},
        {"directory class 38", 0x0C, 1, 0, 0, 38, 0, 0, 0, {}, L"FileIdFullDirectoryInformation FileMask: <all files>",
         L"FileIdFullDirectoryInformation\r\nFileMask: <all files>"},
        {"directory class 38 with a mask", 0x0C, 1, 0, 0, 38, 0, 0, 0, TextMask(L"a*.log"),
         L"FileIdFullDirectoryInformation FileMask: a*.log", nullptr},
        {"directory class 39", 0x0C, 1, 0, 0, 39, 0, 0, 0, {}, L"FileValidDataLengthInformation", nullptr},
        {"directory class 40", 0x0C, 1, 0, 0, 40, 0, 0, 0, {}, L"FileShortNameInformation", nullptr},
        {"directory class above", 0x0C, 1, 0, 0, 41, 0, 0, 0, {}, L"00000029", nullptr},
        {"last volume class", 0x0A, 0, 0x218, 9, 0, 0, 0, 0, {}, L"FileFsDriverPathInformation Length: 00000218",
         nullptr},
        {"volume class above", 0x0A, 0, 0x218, 10, 0, 0, 0, 0, {}, L"0000000A Length: 00000218", nullptr},
        {"last device type", 0xED, 0, 59, 0, 0, 0, 0, 0, {}, L"DeviceType: FILE_DEVICE_INFINIBAND", nullptr},
        {"device type above", 0xED, 0, 60, 0, 0, 0, 0, 0, {}, L"DeviceType: 0000003C", nullptr},
    };
    for (const TDetailCase& c : others) {
        SCOPED_TRACE(c.Name);
        TEntry entry(c.Major, c.Extra);
        Fill(entry, c);
        EXPECT_EQ(entry.Irp(true), c.SingleLine);
        if (c.MultiLine) {
            EXPECT_EQ(entry.Irp(false), c.MultiLine);
        }
    }
}

TEST(FormatIrpDetails, DumpsAtMost96BytesSixteenPerLine)
{
    // Eight bytes more than the dump shows. The letters are all printable, so the text column
    // repeats them unchanged.
    std::vector<uint8_t> data(104);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>('a' + i % 26);
    // Information is still 0 here, so the text says that nothing was read and yet has a dump: its
    // length follows the logged data.
    TEntry read(0x03, data);
    std::wstring text = read.Irp(false);
    size_t lines = 0;
    // Each search starts behind the pair just found, so every line break counts once.
    for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 2u + 5u);  // offset, read, then six dump lines (the last one trimmed)
    EXPECT_NE(text.find(L"61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70  abcdefghijklmnop\r\n"), std::wstring::npos);
    // Byte 80 is 'a' + 80 % 26 = 'c' and byte 95 is 'a' + 95 % 26 = 'r'. Byte 96 would be an 's',
    // so a dump that went on would not end like this.
    EXPECT_EQ(text.substr(text.size() - 16), L"cdefghijklmnopqr");  // bytes 80 to 95
}

// The codes without a row of their own, and the directory and file-system control
// requests with other minor codes, have no details whatever their fields hold.
TEST(FormatIrpDetails, LeavesEveryOtherMajorCodeEmpty)
{
    // Data that would show up as a dump or a mask if a code were handled by the wrong builder.
    std::vector<uint8_t> data(64, 0x41);
    for (uint32_t major = 0; major < 256; ++major) {
        bool listed = false;
        // A code counts as listed when at least one of its rows has a text; a row with an empty
        // one, such as the close, leaves its code in the sweep.
        for (const TDetailCase& c : DetailCases())
            listed = listed || (c.Major == major && c.SingleLine[0] != L'\0');
        for (uint32_t minor : {0u, 1u, 2u}) {
            // Directory and file-system control codes are listed, but only with minor 1 and minor
            // 0. Their other minor codes stay in the sweep and must give nothing.
            bool hasDetails = listed && !(major == 0x0C && minor != 1) && !(major == 0x0D && minor != 0);
            if (hasDetails)
                continue;
            SCOPED_TRACE(testing::Message() << "major " << major << " minor " << minor);
            TEntry entry(major, data);
            // Plausible values in the slots that other requests read: a length, an information
            // class and a control code.
            Fill(entry, {"", major, minor, 0x200, 5, 0x90018, 0, 0, 0, {}, L"", nullptr});
            EXPECT_EQ(entry.Irp(true), L"");
            EXPECT_EQ(entry.Irp(false), L"");
        }
    }
}

TEST(FormatFastIoDetails, DescribesFastIoCalls)
{
    // For these entries the constructor's number is the fast I/O call, a numbering of its own: 2
    // is a read here, while a read request has major code 3.
    TEntry read(2, {0x41});
    // Fast I/O reads and writes take offset and length from the entry's tail and not from the
    // parameter slots. The offset prints as two halves: 0x200000010 becomes 00000002-00000010.
    EditEntryTail(read.Entry)->FastIoOffset = 0x200000010;
    EditEntryTail(read.Entry)->FastIoLength = 0x40;
    read->Information = 0x40;
    EXPECT_EQ(read.FastIo(true), L"Offset 00000002-00000010 ToRead 40 Read 40");
    EXPECT_EQ(read.FastIo(false), L"Offset 00000002-00000010 ToRead 40\r\nRead 40\r\n41  A");

    TEntry mdlWrite(15);
    EditEntryTail(mdlWrite.Entry)->FastIoLength = 8;
    EXPECT_EQ(mdlWrite.FastIo(true), L"Offset 00000000-00000000 ToWrite 8 Written: 0");

    TEntry ioctl(10);
    // The control code sits in the same slot as for a control request.
    ioctl->Parameters[2] = 0x90018;
    EXPECT_EQ(ioctl.FastIo(true), L"FSCTL_LOCK_VOLUME");

    TEntry basic(4);
    EXPECT_EQ(basic.FastIo(true), L"FileBasicInformation");

    TEntry failed(2);
    // With this status even a read, which otherwise always prints its offset, has no details.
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
    // One element goes to the terminator: capacity 1 gives an empty text and capacity 10 gives
    // "Offset 00". The loop runs past whole.size() + 1, the first capacity that holds everything,
    // to see that spare room changes nothing.
    for (size_t capacity = 1; capacity <= whole.size() + 2; ++capacity)
        EXPECT_EQ(read.Irp(true, capacity), whole.substr(0, capacity - 1)) << capacity;
}

// Every bit set, the longest names, the widest data: nothing may land beyond the
// caller's buffer, whatever the request.
TEST(FormatIrpDetails, NeverWritesPastTheBuffer)
{
    std::vector<uint8_t> data(200, 0xFF);
    TEntry entry(0, data);
    uint64_t slots[EntryParameterSlots];
    for (uint64_t& slot : slots)
        slot = ~0ull;
    SetEntryParameters(entry.Entry, slots);
    EditEntryTail(entry.Entry)->DesiredAccess = 0xFFFFFFFF;
    entry->MinorFunction = 0xFFFFFFFF;
    // Success, since a failed create leaves out its result and would give a shorter text.
    entry->Status = 0;
    // Large, but not the ~0 that would drop the field from the text.
    entry->Information = 0x7FFFFFFF;
    EditEntryTail(entry.Entry)->Transaction = ~0ull;
    EditEntryTail(entry.Entry)->FastIoOffset = -1;
    EditEntryTail(entry.Entry)->FastIoLength = 0xFFFFFFFF;
    const size_t guard = 64;
    // The sizes lie below, at and above the 1024 characters of the formatter's work buffer, down
    // to one that holds only the terminator.
    for (size_t capacity : {size_t{1}, size_t{7}, size_t{80}, size_t{1023}, size_t{1024}, size_t{4096}}) {
        // Everything behind `capacity` is filled with a known character; a write there stays
        // visible until the check after the loops.
        std::vector<wchar_t> buffer(capacity + guard, L'#');
        for (uint32_t major = 0; major < 256; ++major) {
            for (bool singleLine : {false, true}) {
                entry->MajorFunction = major;
                // Directory and file-system control requests give a text only with these minor
                // codes; all bits set would leave their builders untested.
                entry->MinorFunction = major == 0x0C ? 1 : major == 0x0D ? 0 : 0xFFFFFFFF;
                FormatIrpDetails(*entry.Entry, buffer.data(), capacity, singleLine);
                // wcsnlen returns `capacity` when it finds no terminator, so a smaller result
                // proves that the text was closed inside the buffer.
                EXPECT_LT(wcsnlen(buffer.data(), capacity), capacity);
                FormatFastIoDetails(*entry.Entry, buffer.data(), capacity, singleLine);
                EXPECT_LT(wcsnlen(buffer.data(), capacity), capacity);
            }
        }
        // Checked once per capacity, after every code, layout and formatter has used the buffer: a
        // failure names the capacity but not the request.
        for (size_t i = capacity; i < capacity + guard; ++i)
            ASSERT_EQ(buffer[i], L'#') << "capacity " << capacity << " unit " << i;
    }
    // The widest create is longer than the work buffer: it is cut, not overrun.
    entry->MajorFunction = 0;
    std::wstring text = entry.Irp(false, 4096);
    // 1023 characters and the terminator fill the work buffer. The lower bound below shows that
    // the text really reached that limit and was not cut much earlier.
    EXPECT_LE(text.size(), 1023u);
    EXPECT_GT(text.size(), 1000u);
}

}  // namespace
