/*
 * Checks how request codes and flag words become names in buffers supplied by the caller. A name
 * table maps a run of consecutive codes to names, with null for holes; a flag table lists one bit
 * per row and ends with a zero row. AppendFlagNames joins the names with "|" and returns the end
 * of the text, FormatFlagNames separates them with spaces, and the index functions write a single
 * name or eight hexadecimal digits. Bits without a name are printed as a number, so nothing is
 * lost while there is room. The capacity tests work at exact lengths, counted in wchar_t units
 * with the terminator.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "format/name_format.h"

namespace {

// A label of 0 means no label; other numbers select a text such as "Share: " for 43.
std::wstring Joined(const TFlagName* table, uint32_t label, uint32_t value, bool singleLine)
{
    wchar_t buffer[1024];
    wchar_t* end = AppendFlagNames(buffer, buffer + 1024, table, label, value, singleLine);
    // The returned pointer stands on the terminator, where a further append can continue.
    EXPECT_EQ(*end, L'\0');
    return buffer;
}

// The capacity may be smaller than the array, to test cutting, but must not exceed its 512 units.
std::wstring Spaced(const TFlagName* table, uint32_t label, uint32_t value, size_t capacity = 512)
{
    wchar_t buffer[512];
    FormatFlagNames(table, label, value, buffer, capacity);
    return buffer;
}

TEST(GetIrpName, NamesMajorsAndMinors)
{
    // A minor without a table is printed as a number, but 0 is left out when the major is known. A
    // minor in a hole (0x17/0x0A) or past the end of its table (0x03/0x10) adds nothing. An
    // unknown major prints both codes as bytes, even with minor 0: -21 is 0xEB, so the result is
    // IRP_MJ_EB/IRP_MN_00.
    struct TCase {
        int8_t Major;
        uint8_t Minor;
        const wchar_t* Name;
    } cases[] = {
        {0x03, 0x06, L"IRP_MJ_READ/IRP_MN_COMPLETE|IRP_MN_MDL"},
        {0x04, 0x00, L"IRP_MJ_WRITE"},
        {0x00, 0x05, L"IRP_MJ_CREATE/IRP_MN_05"},
        {0x00, 0x00, L"IRP_MJ_CREATE"},
        {-1, 0, L"IRP_MJ_ACQUIRE_FOR_SECTION_SYNCHRONIZATION"},
        {-10, 0, L"IRP_MJ_MINUS_10"},
        {-20, 3, L"IRP_MJ_VOLUME_DISMOUNT/IRP_MN_03"},
        {0x1C, 0x01, L"IRP_MJ_1C/IRP_MN_01"},
        {-21, 0, L"IRP_MJ_EB/IRP_MN_00"},
        {0x0C, 0x03, L"IRP_MJ_DIRECTORY_CONTROL"},
        {0x17, 0x0A, L"IRP_MJ_SYSTEM_CONTROL"},
        {0x1B, 0x0E, L"IRP_MJ_PNP"},
        {0x03, 0x10, L"IRP_MJ_READ"},
        {0x0D, 0x00, L"IRP_MJ_FILE_SYSTEM_CONTROL/IRP_MN_USER_FS_REQUEST"},
        {0x1B, 0x18, L"IRP_MJ_PNP/IRP_MN_QUERY_LEGACY_BUS_INFORMATION"},
        {0x1B, 0xFF, L"IRP_MJ_PNP"},
        {0x12, 0xFF, L"IRP_MJ_CLEANUP/IRP_MN_FF"},
        {-19, 0, L"IRP_MJ_VOLUME_MOUNT"},
        {-128, 0xFF, L"IRP_MJ_80/IRP_MN_FF"},
    };
    for (const TCase& c : cases)
        EXPECT_STREQ(GetIrpName(c.Major, c.Minor), c.Name) << int(c.Major) << "/" << int(c.Minor);
}

TEST(NameTables, SimpleLookupsCoverTheirNamedRanges)
{
    EXPECT_EQ(GetFastIoName(0), nullptr);
    EXPECT_STREQ(GetFastIoName(1), L"FASTIO_CHECK_IF_POSSIBLE");
    EXPECT_STREQ(GetFastIoName(22), L"FASTIO_QUERY_OPEN");
    EXPECT_EQ(GetFastIoName(23), nullptr);
    EXPECT_STREQ(GetDriveTypeName(3), L"DRIVE_FIXED");
    EXPECT_STREQ(GetDriveTypeName(6), L"DRIVE_RAMDISK");
    EXPECT_EQ(GetDriveTypeName(7), nullptr);

    // Both ends of each range have names, and the codes just outside it must give null.
    struct TRange {
        const TNameTable* Table;
        int32_t FirstNamed;
        int32_t LastNamed;
    } ranges[] = {
        {&IrpMajorNames, -20, 27},           {&FastIoNames, 1, 22},
        {&FastIoPossibleNames, 0, 2},        {&CreateDispositionNames, 0, 5},
        {&CreateResultNames, 0, 6},          {&FileInformationClassNames, 1, 40},
        {&FsInformationClassNames, 1, 9},    {&DeviceTypeNames, 0, 59},
        {&DriveTypeNames, 0, 6},             {&TopLevelIrpNames, 0, 4},
    };
    for (const TRange& r : ranges) {
        for (int32_t code = r.FirstNamed; code <= r.LastNamed; ++code)
            EXPECT_NE(LookupName(*r.Table, code), nullptr) << code;
        EXPECT_EQ(LookupName(*r.Table, r.LastNamed + 1), nullptr);
        // For a table that starts at 0 this asks for -1, which has to be refused and not used as
        // an index.
        EXPECT_EQ(LookupName(*r.Table, r.FirstNamed - 1), nullptr);
    }
    EXPECT_STREQ(LookupName(DeviceTypeNames, 0), L"NULL");
    EXPECT_STREQ(LookupName(DeviceTypeNames, 8), L"FILE_DEVICE_DISK_FILE_SYSTEM");
    EXPECT_STREQ(LookupName(DeviceTypeNames, 59), L"FILE_DEVICE_INFINIBAND");
    EXPECT_STREQ(LookupName(FileInformationClassNames, 34), L"FileNetworkOpenInformation");
    EXPECT_STREQ(LookupName(TopLevelIrpNames, 4), L"FSRTL_FAST_IO_TOP_LEVEL_IRP");
}

TEST(NameTables, EveryFlagRowCarriesOneBitInPrintOrder)
{
    const TFlagName* tables[] = {IrpFlagNames, FileObjectFlagNames, FcbFlagNames, FcbFlags2Names,
                                 CreateOptionNames, DesiredAccessNames, FileAttributeNames, ShareAccessNames,
                                 TransactionNotifyNames, StatusFilterNames};
    for (const TFlagName* table : tables) {
        uint32_t seen = 0;
        // The row with value 0 closes the table, so a flag value of 0 can't be listed.
        for (const TFlagName* row = table; row->Value; ++row) {
            EXPECT_EQ(std::popcount(row->Value), 1) << row->Name;
            EXPECT_EQ(seen & row->Value, 0u) << row->Name;
            // Ascending, except that the generic rights close the access table highest first.
            if (table != DesiredAccessNames) {
                // seen holds all earlier bits, so being greater means lying above the highest of
                // them: after 1, 2 and 4 it is 7, and the next row must be at least 8.
                EXPECT_GT(row->Value, seen) << row->Name;
            }
            seen |= row->Value;
        }
    }
    EXPECT_EQ(Joined(DesiredAccessNames, 0, 0xF0000000, false),
              L"GENERIC_READ|GENERIC_WRITE|GENERIC_EXECUTE|GENERIC_ALL\r\n");
    // All 256 majors are tried. Many have no table, hence the null test in the inner loop.
    for (uint32_t major = 0; major < 256; ++major) {
        for (uint32_t minor : {0u, 1u, 2u, 3u}) {
            const TFlagName* table = GetStackFlagNames(static_cast<uint8_t>(major), static_cast<uint8_t>(minor));
            for (const TFlagName* row = table; row && row->Value; ++row) {
                EXPECT_EQ(std::popcount(row->Value), 1);
            }
        }
    }
    EXPECT_EQ(GetStackFlagNames(IrpMjDirectoryControl, 3), nullptr);
    // 0xED is -19 as a signed byte, a major that has a name but no stack flags.
    EXPECT_EQ(GetStackFlagNames(0xED, 0), nullptr);
}

TEST(AppendFlagNames, JoinsNamesOrPrintsRawValues)
{
    EXPECT_EQ(Joined(ShareAccessNames, 0, 0x3, false), L"FILE_SHARE_READ|FILE_SHARE_WRITE\r\n");
    // The named bit is taken out first and the rest, 0x80000000, follows as eight digits without
    // "0x".
    EXPECT_EQ(Joined(ShareAccessNames, 0, 0x80000001, false), L"FILE_SHARE_READ|80000000\r\n");
    // Single-line form prints the raw value and a space instead of names; zero shortens to "0".
    EXPECT_EQ(Joined(ShareAccessNames, 0, 0x3, true), L"00000003 ");
    EXPECT_EQ(Joined(ShareAccessNames, 0, 0, true), L"0 ");
    EXPECT_EQ(Joined(ShareAccessNames, 0, 0, false), L"0\r\n");
    // Names come in table order: 0x80, then 0x100000, then 0x80000000.
    EXPECT_EQ(Joined(DesiredAccessNames, 0, 0x80100080, false), L"FILE_READ_ATTRIBUTES|SYNCHRONIZE|GENERIC_READ\r\n");
    EXPECT_EQ(Joined(ShareAccessNames, 43, 0x10, false), L"Share: 00000010\r\n");
}

// Lets a test claim a smaller buffer than the real one; the capacity must stay within 64.
std::wstring JoinedInto(size_t capacity, uint32_t value)
{
    wchar_t buffer[64];
    AppendFlagNames(buffer, buffer + capacity, ShareAccessNames, 0, value, false);
    return buffer;
}

TEST(AppendFlagNames, WritesNamesAndTheRemainderOnlyWhole)
{
    // Fifteen letters, two for the line end and the terminator make exactly 18.
    EXPECT_EQ(JoinedInto(18, 0x1), L"FILE_SHARE_READ\r\n");
    EXPECT_EQ(JoinedInto(16, 0x1), L"FILE_SHARE_READ");  // the name with its terminator, no room for the line end
    EXPECT_EQ(JoinedInto(15, 0x1), L"00000001\r\n");    // the name does not fit: its bit is printed
    // Eight digits and a terminator need nine units, so the number is dropped too, but the line
    // end still fits.
    EXPECT_EQ(JoinedInto(8, 0x1), L"\r\n");
    // The name takes 15 units and the remainder 9, which with the terminator makes 25, one more
    // than there is. At 27 the line end fits as well.
    EXPECT_EQ(JoinedInto(24, 0x80000001), L"FILE_SHARE_READ\r\n");  // "|80000000" does not fit
    EXPECT_EQ(JoinedInto(27, 0x80000001), L"FILE_SHARE_READ|80000000\r\n");
}

TEST(AppendFlagNames, StopsAtTheEndOfTheBuffer)
{
    for (size_t capacity = 1; capacity < 40; ++capacity) {
        wchar_t buffer[48];
        // The fill makes a write past the claimed capacity visible: buffer[capacity] must still be
        // '#'. Capacities stay below 40, so that position lies inside the 48 units.
        wmemset(buffer, L'#', 48);
        // The label, three names and a remainder are longer than any capacity tried here, so each
        // round cuts the text somewhere else.
        wchar_t* end = AppendFlagNames(buffer, buffer + capacity, ShareAccessNames, 43, 0x80000007, false);
        EXPECT_LT(end, buffer + capacity);
        EXPECT_EQ(*end, L'\0');
        EXPECT_EQ(buffer[capacity], L'#') << capacity;
    }
}

TEST(FormatFlagNames, WritesNamesSeparatedBySpaces)
{
    // 0x43 is 0x40 + 0x2 + 0x1. Each name is followed by a space, the last one too, while a
    // remainder or a zero has none after it.
    EXPECT_EQ(Spaced(IrpFlagNames, 47, 0x43), L"IRP Flags: IRP_NOCACHE IRP_PAGING_IO IRP_INPUT_OPERATION ");
    EXPECT_EQ(Spaced(IrpFlagNames, 47, 0x40000001), L"IRP Flags: IRP_NOCACHE 0x40000000");
    EXPECT_EQ(Spaced(IrpFlagNames, 47, 0), L"IRP Flags: 0");
    EXPECT_EQ(Spaced(FileObjectFlagNames, 0, 0x40000), L"FO_HANDLE_CREATED ");
}

TEST(FormatFlagNames, WritesOnlyWhatFitsWhole)
{
    // "FILE_SHARE_READ " and its terminator: exactly 17 units.
    EXPECT_EQ(Spaced(ShareAccessNames, 0, 0x1, 17), L"FILE_SHARE_READ ");
    // One unit less: the name is left out, and the rest goes as hexadecimal.
    EXPECT_EQ(Spaced(ShareAccessNames, 0, 0x1, 16), L"0x00000001");
    // "0x" and eight digits need eleven units.
    EXPECT_EQ(Spaced(ShareAccessNames, 0, 0x10, 11), L"0x00000010");
    // One unit short of the eleven, so the number is left out whole rather than cut to a wrong
    // value.
    EXPECT_EQ(Spaced(ShareAccessNames, 0, 0x10, 10), L"");
    EXPECT_EQ(Spaced(ShareAccessNames, 0, 0, 2), L"0");
    EXPECT_EQ(Spaced(ShareAccessNames, 0, 0, 1), L"");
    // A label longer than the buffer is cut.
    EXPECT_EQ(Spaced(IrpFlagNames, 47, 0x1, 5), L"IRP ");

    for (size_t capacity = 1; capacity < 80; ++capacity) {
        wchar_t buffer[96];
        wmemset(buffer, L'#', 96);
        // With all bits set, the 25 named flags and a remainder overflow each capacity in the
        // loop.
        FormatFlagNames(FileObjectFlagNames, 64, 0xFFFFFFFF, buffer, capacity);
        EXPECT_LT(wcslen(buffer), capacity);
        EXPECT_EQ(buffer[capacity], L'#') << capacity;
    }
}

TEST(IndexNames, NameKnownIndexesAndPrintTheRest)
{
    wchar_t buffer[64];
    // The index 6 is followed by the highest valid one, 5; an index above it is printed as eight
    // digits.
    AppendIndexName(buffer, buffer + 64, CreateDispositionNames, 0, 6, 5, nullptr);
    EXPECT_STREQ(buffer, L"00000006");
    // Index 0 is within the limit of 40 but has no name in this table, so it is printed as well.
    AppendIndexName(buffer, buffer + 64, FileInformationClassNames, 0, 0, 40, nullptr);
    EXPECT_STREQ(buffer, L"00000000");
    AppendIndexName(buffer, buffer + 64, FileInformationClassNames, 0, 41, 40, nullptr);
    EXPECT_STREQ(buffer, L"00000029");
    AppendIndexName(buffer, buffer + 64, DeviceTypeNames, 0, 0, 59, L" ");
    EXPECT_STREQ(buffer, L"NULL ");
    AppendIndexName(buffer, buffer + 64, CreateResultNames, 51, 1, 6, L"\r\n");
    EXPECT_STREQ(buffer, L"Result: FILE_OPENED\r\n");

    // Here the limit comes before the index, the reverse of AppendIndexName: 2 is the highest
    // valid index and 3 the one asked for.
    FormatIndexName(FastIoPossibleNames, 67, 2, 3, buffer, 64);
    EXPECT_STREQ(buffer, L"Fcb->IsFastIoPossible: 00000003");
    FormatIndexName(FastIoPossibleNames, 67, 2, 1, buffer, 64);
    EXPECT_STREQ(buffer, L"Fcb->IsFastIoPossible: FastIoIsPossible");
    FormatIndexName(FastIoPossibleNames, 0, 2, 2, buffer, 8);
    EXPECT_STREQ(buffer, L"FastIoI");  // cut to the capacity
    // Digits need nine units with the terminator. With eight, the next call writes nothing: a name
    // may be cut, a number may not.
    FormatIndexName(FastIoPossibleNames, 0, 2, 7, buffer, 9);
    EXPECT_STREQ(buffer, L"00000007");
    FormatIndexName(FastIoPossibleNames, 0, 2, 7, buffer, 8);
    EXPECT_STREQ(buffer, L"");
}

}  // namespace
