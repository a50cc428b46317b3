// The name tables checked entry by entry against the documented lists: a wrong, missing or
// shifted name anywhere in a table shows here, not only at the table's ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/name_format.h"

namespace {

// One expected entry of a name table. The code is signed because IrpMajorNames begins at -20.
struct TNamed {
    int32_t Code;
    const wchar_t* Name;
};

// One expected row of a flag table. Lists of these are compared by position, so their order
// matters as much as their content. The value is unsigned so that 0x80000000 can stand in braces
// without a narrowing conversion.
struct TFlagRow {
    uint32_t Value;
    const wchar_t* Name;
};

// Every row of a flag table, in print order, up to its closing zero row.
std::vector<std::pair<uint32_t, std::wstring>> RowsOf(const TFlagName* table)
{
    // Names are held as std::wstring so that == compares their text. Plain pointers would compare
    // the addresses of two literals.
    std::vector<std::pair<uint32_t, std::wstring>> rows;
    // A null table counts as one without rows, so a lookup that finds no table shows up as a
    // difference and not as a crash. A null name becomes "<null>", because a wstring can't be
    // built from a null pointer.
    for (const TFlagName* row = table; row && row->Value; ++row)
        rows.emplace_back(row->Value, row->Name ? row->Name : L"<null>");
    return rows;
}

// Brings the literal rows of a case into the same form as RowsOf, in the order written, so that a
// single == covers count, order, values and names.
std::vector<std::pair<uint32_t, std::wstring>> Expected(std::initializer_list<TFlagRow> rows)
{
    std::vector<std::pair<uint32_t, std::wstring>> result;
    for (const TFlagRow& row : rows)
        result.emplace_back(row.Value, row.Name);
    return result;
}

// The whole table: every named code has its name, and the table holds nothing past
// the last one.
void ExpectNameTable(const TNameTable& table, std::initializer_list<TNamed> named, int32_t last)
{
    for (const TNamed& entry : named) {
        // Goes through LookupName and not through the table's array, so the translation from code
        // to array position is tested along with the names.
        const wchar_t* name = LookupName(table, entry.Code);
        // Fatal, but it leaves just this helper: the calling test goes on with the checks that
        // follow its call.
        ASSERT_NE(name, nullptr) << entry.Code;
        // A table shifted by one place gives a neighbour's name here. Code 3 of DriveTypeNames
        // must be DRIVE_FIXED; a shift would give DRIVE_REMOVABLE or DRIVE_REMOTE.
        EXPECT_STREQ(name, entry.Name) << entry.Code;
    }
    // Looks one code past the end. For CreateDispositionNames last is 5, so code 6 must have no
    // name; whoever appends an entry to a table has to extend both the list and last.
    EXPECT_EQ(LookupName(table, last + 1), nullptr);
}

TEST(NameLists, IrpMajorsFromMinus20To27)
{
    // The codes from -12 to -8 have names made from their number, such as IRP_MJ_MINUS_10. They
    // fill the space between -13 and -7, so the range has no holes and LookupName answers for each
    // code from -20 to 27.
    ExpectNameTable(IrpMajorNames, {
        {-20, L"IRP_MJ_VOLUME_DISMOUNT"},
        {-19, L"IRP_MJ_VOLUME_MOUNT"},
        {-18, L"IRP_MJ_MDL_WRITE_COMPLETE"},
        {-17, L"IRP_MJ_PREPARE_MDL_WRITE"},
        {-16, L"IRP_MJ_MDL_READ_COMPLETE"},
        {-15, L"IRP_MJ_MDL_READ"},
        {-14, L"IRP_MJ_NETWORK_QUERY_OPEN"},
        {-13, L"IRP_MJ_FAST_IO_CHECK_IF_POSSIBLE"},
        {-12, L"IRP_MJ_MINUS_12"},
        {-11, L"IRP_MJ_MINUS_11"},
        {-10, L"IRP_MJ_MINUS_10"},
        {-9, L"IRP_MJ_MINUS_9"},
        {-8, L"IRP_MJ_MINUS_8"},
        {-7, L"IRP_MJ_NOTIFY_STREAM_FO_CREATION"},
        {-6, L"IRP_MJ_RELEASE_FOR_CC_FLUSH"},
        {-5, L"IRP_MJ_ACQUIRE_FOR_CC_FLUSH"},
        {-4, L"IRP_MJ_RELEASE_FOR_MOD_WRITE"},
        {-3, L"IRP_MJ_ACQUIRE_FOR_MOD_WRITE"},
        {-2, L"IRP_MJ_RELEASE_FOR_SECTION_SYNCHRONIZATION"},
        {-1, L"IRP_MJ_ACQUIRE_FOR_SECTION_SYNCHRONIZATION"},
        {0, L"IRP_MJ_CREATE"},
        {1, L"IRP_MJ_CREATE_NAMED_PIPE"},
        {2, L"IRP_MJ_CLOSE"},
        {3, L"IRP_MJ_READ"},
        {4, L"IRP_MJ_WRITE"},
        {5, L"IRP_MJ_QUERY_INFORMATION"},
        {6, L"IRP_MJ_SET_INFORMATION"},
        {7, L"IRP_MJ_QUERY_EA"},
        {8, L"IRP_MJ_SET_EA"},
        {9, L"IRP_MJ_FLUSH_BUFFERS"},
        {10, L"IRP_MJ_QUERY_VOLUME_INFORMATION"},
        {11, L"IRP_MJ_SET_VOLUME_INFORMATION"},
        {12, L"IRP_MJ_DIRECTORY_CONTROL"},
        {13, L"IRP_MJ_FILE_SYSTEM_CONTROL"},
        {14, L"IRP_MJ_DEVICE_CONTROL"},
        {15, L"IRP_MJ_INTERNAL_DEVICE_CONTROL"},
        {16, L"IRP_MJ_SHUTDOWN"},
        {17, L"IRP_MJ_LOCK_CONTROL"},
        {18, L"IRP_MJ_CLEANUP"},
        {19, L"IRP_MJ_CREATE_MAILSLOT"},
        {20, L"IRP_MJ_QUERY_SECURITY"},
        {21, L"IRP_MJ_SET_SECURITY"},
        {22, L"IRP_MJ_POWER"},
        {23, L"IRP_MJ_SYSTEM_CONTROL"},
        {24, L"IRP_MJ_DEVICE_CHANGE"},
        {25, L"IRP_MJ_QUERY_QUOTA"},
        {26, L"IRP_MJ_SET_QUOTA"},
        {27, L"IRP_MJ_PNP"},
    }, 27);
    // ExpectNameTable looks past the upper end only, so First pins the lower one. From -20 to 27
    // there are 20 + 1 + 27 = 48 codes; counted from First, IRP_MJ_CREATE stands at position 20
    // and IRP_MJ_PNP at 47.
    EXPECT_EQ(IrpMajorNames.First, -20);
    EXPECT_EQ(IrpMajorNames.Count, 48u);
}

TEST(NameLists, IrpMinorsByMajor)
{
    // The position of a name in the list is its minor code, so a hole has to be written out as
    // nullptr. Leaving out the one at 14 in the 0x1B list would move IRP_MN_READ_CONFIG from 15 to
    // 14, and all names after it with it.
    struct TMinorTable {
        uint8_t Major;
        // For majors 0x03 and 0x04 the minor is a sum of bits: 1 is DPC, 2 MDL, 4 COMPLETE and 8
        // COMPRESSED. Element 6 is 4 + 2 and reads COMPLETE|MDL; element 11 is 8 + 2 + 1 and reads
        // COMPRESSED|DPC|MDL. NORMAL appears where neither of the two low bits is set, as in
        // elements 4, 8 and 12, while element 0 is empty.
        std::vector<const wchar_t*> Names;  // null: an empty element
    } tables[] = {
        {0x03, {nullptr, L"IRP_MN_DPC", L"IRP_MN_MDL", L"IRP_MN_DPC|IRP_MN_MDL", L"IRP_MN_COMPLETE|IRP_MN_NORMAL", L"IRP_MN_COMPLETE|IRP_MN_DPC", L"IRP_MN_COMPLETE|IRP_MN_MDL", L"IRP_MN_COMPLETE|IRP_MN_DPC|IRP_MN_MDL", L"IRP_MN_COMPRESSED|IRP_MN_NORMAL", L"IRP_MN_COMPRESSED|IRP_MN_DPC", L"IRP_MN_COMPRESSED|IRP_MN_MDL", L"IRP_MN_COMPRESSED|IRP_MN_DPC|IRP_MN_MDL", L"IRP_MN_COMPRESSED|IRP_MN_COMPLETE|IRP_MN_NORMAL", L"IRP_MN_COMPRESSED|IRP_MN_COMPLETE|IRP_MN_DPC", L"IRP_MN_COMPRESSED|IRP_MN_COMPLETE|IRP_MN_MDL", L"IRP_MN_COMPRESSED|IRP_MN_COMPLETE|IRP_MN_DPC|IRP_MN_MDL"}},
        {0x04, {nullptr, L"IRP_MN_DPC", L"IRP_MN_MDL", L"IRP_MN_DPC|IRP_MN_MDL", L"IRP_MN_COMPLETE|IRP_MN_NORMAL", L"IRP_MN_COMPLETE|IRP_MN_DPC", L"IRP_MN_COMPLETE|IRP_MN_MDL", L"IRP_MN_COMPLETE|IRP_MN_DPC|IRP_MN_MDL", L"IRP_MN_COMPRESSED|IRP_MN_NORMAL", L"IRP_MN_COMPRESSED|IRP_MN_DPC", L"IRP_MN_COMPRESSED|IRP_MN_MDL", L"IRP_MN_COMPRESSED|IRP_MN_DPC|IRP_MN_MDL", L"IRP_MN_COMPRESSED|IRP_MN_COMPLETE|IRP_MN_NORMAL", L"IRP_MN_COMPRESSED|IRP_MN_COMPLETE|IRP_MN_DPC", L"IRP_MN_COMPRESSED|IRP_MN_COMPLETE|IRP_MN_MDL", L"IRP_MN_COMPRESSED|IRP_MN_COMPLETE|IRP_MN_DPC|IRP_MN_MDL"}},
        {0x0C, {nullptr, L"IRP_MN_QUERY_DIRECTORY", L"IRP_MN_NOTIFY_CHANGE_DIRECTORY"}},
        {0x0D, {L"IRP_MN_USER_FS_REQUEST", L"IRP_MN_MOUNT_VOLUME", L"IRP_MN_VERIFY_VOLUME", L"IRP_MN_LOAD_FILE_SYSTEM", L"IRP_MN_TRACK_LINK"}},
        {0x0E, {nullptr, L"IRP_MN_SCSI_CLASS"}},
        {0x11, {nullptr, L"IRP_MN_LOCK", L"IRP_MN_UNLOCK_SINGLE", L"IRP_MN_UNLOCK_ALL", L"IRP_MN_UNLOCK_ALL_BY_KEY"}},
        {0x16, {L"IRP_MN_WAIT_WAKE", L"IRP_MN_POWER_SEQUENCE", L"IRP_MN_SET_POWER", L"IRP_MN_QUERY_POWER"}},
        {0x17, {L"IRP_MN_QUERY_ALL_DATA", L"IRP_MN_QUERY_SINGLE_INSTANCE", L"IRP_MN_CHANGE_SINGLE_INSTANCE", L"IRP_MN_CHANGE_SINGLE_ITEM", L"IRP_MN_ENABLE_EVENTS", L"IRP_MN_DISABLE_EVENTS", L"IRP_MN_ENABLE_COLLECTION", L"IRP_MN_DISABLE_COLLECTION", L"IRP_MN_REGINFO", L"IRP_MN_EXECUTE_METHOD", nullptr, L"IRP_MN_REGINFO_EX"}},
        {0x1B, {L"IRP_MN_START_DEVICE", L"IRP_MN_QUERY_REMOVE_DEVICE", L"IRP_MN_REMOVE_DEVICE", L"IRP_MN_CANCEL_REMOVE_DEVICE", L"IRP_MN_STOP_DEVICE", L"IRP_MN_QUERY_STOP_DEVICE", L"IRP_MN_CANCEL_STOP_DEVICE", L"IRP_MN_QUERY_DEVICE_RELATIONS", L"IRP_MN_QUERY_INTERFACE", L"IRP_MN_QUERY_CAPABILITIES", L"IRP_MN_QUERY_RESOURCES", L"IRP_MN_QUERY_RESOURCE_REQUIREMENTS", L"IRP_MN_QUERY_DEVICE_TEXT", L"IRP_MN_FILTER_RESOURCE_REQUIREMENTS", nullptr, L"IRP_MN_READ_CONFIG", L"IRP_MN_WRITE_CONFIG", L"IRP_MN_EJECT", L"IRP_MN_SET_LOCK", L"IRP_MN_QUERY_ID", L"IRP_MN_QUERY_PNP_DEVICE_STATE", L"IRP_MN_QUERY_BUS_INFORMATION", L"IRP_MN_DEVICE_USAGE_NOTIFICATION", L"IRP_MN_SURPRISE_REMOVAL", L"IRP_MN_QUERY_LEGACY_BUS_INFORMATION"}},
    };
    for (const TMinorTable& t : tables) {
        const TNameTable* minors = GetIrpMinorNames(t.Major);
        // The major is cast to int for the message because a stream prints a uint8_t as a
        // character.
        ASSERT_NE(minors, nullptr) << int(t.Major);
        // With First at 0 the array index equals the minor code, which the loop below relies on.
        EXPECT_EQ(minors->First, 0) << int(t.Major);
        // Fatal, because the loop runs to the table's own count and uses the same index on the
        // expected list; a longer table would read past the end of that list.
        ASSERT_EQ(minors->Count, t.Names.size()) << int(t.Major);
        for (uint32_t i = 0; i < minors->Count; ++i) {
            if (t.Names[i]) {
                EXPECT_STREQ(minors->Names[i], t.Names[i]) << int(t.Major) << "/" << i;
            } else {
                // A hole has to be a null pointer, not an empty string. GetIrpName then gives the
                // major's name alone, as the name format tests expect for 0x17 with minor 0x0A.
                EXPECT_EQ(minors->Names[i], nullptr) << int(t.Major) << "/" << i;
            }
        }
    }
    // Every other major has no minor table.
    for (uint32_t major = 0; major < 256; ++major) {
        bool listed = false;
        for (const TMinorTable& t : tables)
            listed = listed || t.Major == major;
        if (!listed) {
            EXPECT_EQ(GetIrpMinorNames(static_cast<uint8_t>(major)), nullptr) << major;
        }
    }
}

TEST(NameLists, FastIoNames)
{
    // Similar names stand far apart and are easy to confuse: FASTIO_MDL_WRITE is 15 and
    // FASTIO_PREPARE_MDL_WRITE is 20, while the compressed forms of the two MDL completions are 19
    // and 21.
    ExpectNameTable(FastIoNames, {
        {1, L"FASTIO_CHECK_IF_POSSIBLE"},
        {2, L"FASTIO_READ"},
        {3, L"FASTIO_WRITE"},
        {4, L"FASTIO_QUERY_BASIC_INFO"},
        {5, L"FASTIO_QUERY_STANDARD_INFO"},
        {6, L"FASTIO_LOCK"},
        {7, L"FASTIO_UNLOCK_SINGLE"},
        {8, L"FASTIO_UNLOCK_ALL"},
        {9, L"FASTIO_UNLOCK_ALL_BY_KEY"},
        {10, L"FASTIO_DEVICE_CONTROL"},
        {11, L"FASTIO_DETACH_DEVICE"},
        {12, L"FASTIO_QUERY_NETWORK_OPEN_INFO"},
        {13, L"FASTIO_MDL_READ"},
        {14, L"FASTIO_MDL_READ_COMPLETE"},
        {15, L"FASTIO_MDL_WRITE"},
        {16, L"FASTIO_MDL_WRITE_COMPLETE"},
        {17, L"FASTIO_READ_COMPRESSED"},
        {18, L"FASTIO_WRITE_COMPRESSED"},
        {19, L"FASTIO_MDL_READ_COMPLETE_COMPRESSED"},
        {20, L"FASTIO_PREPARE_MDL_WRITE"},
        {21, L"FASTIO_MDL_WRITE_COMPLETE_COMPRESSED"},
        {22, L"FASTIO_QUERY_OPEN"},
    }, 22);
    // The codes start at 1. The helper tests the upper end only, so the code below the first name
    // needs this check of its own.
    EXPECT_EQ(LookupName(FastIoNames, 0), nullptr);
}

TEST(NameLists, FastIoPossibleNames)
{
    // Here 0 is an answer with a name, FastIoIsNotPossible, and not a missing value as it is in
    // FastIoNames.
    ExpectNameTable(FastIoPossibleNames, {
        {0, L"FastIoIsNotPossible"},
        {1, L"FastIoIsPossible"},
        {2, L"FastIoIsQuestionable"},
    }, 2);
}

TEST(NameLists, CreateDispositionNames)
{
    // What the opener asks for. The numbers do not line up with the results in the next test: 2 is
    // FILE_CREATE here and FILE_CREATED there, but 3 is FILE_OPEN_IF here and FILE_OVERWRITTEN
    // there, so one table can't serve for the other.
    ExpectNameTable(CreateDispositionNames, {
        {0, L"FILE_SUPERSEDE"},
        {1, L"FILE_OPEN"},
        {2, L"FILE_CREATE"},
        {3, L"FILE_OPEN_IF"},
        {4, L"FILE_OVERWRITE"},
        {5, L"FILE_OVERWRITE_IF"},
    }, 5);
}

TEST(NameLists, CreateResultNames)
{
    // FILE_UNKNOWN_CREATE_RESULT is the ordinary entry for code 6, not a fallback for codes
    // without a name: 7 must find nothing.
    ExpectNameTable(CreateResultNames, {
        {0, L"FILE_SUPERSEDED"},
        {1, L"FILE_OPENED"},
        {2, L"FILE_CREATED"},
        {3, L"FILE_OVERWRITTEN"},
        {4, L"FILE_EXISTS"},
        {5, L"FILE_DOES_NOT_EXIST"},
        {6, L"FILE_UNKNOWN_CREATE_RESULT"},
    }, 6);
}

TEST(NameLists, FileInformationClassNames)
{
    // The pairs for full and both directory information stand in opposite order: 2 is Full and 3
    // is Both, but 37 is IdBoth and 38 is IdFull. Swapping one pair to match the other would make
    // this test fail.
    ExpectNameTable(FileInformationClassNames, {
        {1, L"FileDirectoryInformation"},
        {2, L"FileFullDirectoryInformation"},
        {3, L"FileBothDirectoryInformation"},
        {4, L"FileBasicInformation"},
        {5, L"FileStandardInformation"},
        {6, L"FileInternalInformation"},
        {7, L"FileEaInformation"},
        {8, L"FileAccessInformation"},
        {9, L"FileNameInformation"},
        {10, L"FileRenameInformation"},
        {11, L"FileLinkInformation"},
        {12, L"FileNamesInformation"},
        {13, L"FileDispositionInformation"},
        {14, L"FilePositionInformation"},
        {15, L"FileFullEaInformation"},
        {16, L"FileModeInformation"},
        {17, L"FileAlignmentInformation"},
        {18, L"FileAllInformation"},
        {19, L"FileAllocationInformation"},
        {20, L"FileEndOfFileInformation"},
        {21, L"FileAlternateNameInformation"},
        {22, L"FileStreamInformation"},
        {23, L"FilePipeInformation"},
        {24, L"FilePipeLocalInformation"},
        {25, L"FilePipeRemoteInformation"},
        {26, L"FileMailslotQueryInformation"},
        {27, L"FileMailslotSetInformation"},
        {28, L"FileCompressionInformation"},
        {29, L"FileObjectIdInformation"},
        {30, L"FileCompletionInformation"},
        {31, L"FileMoveClusterInformation"},
        {32, L"FileQuotaInformation"},
        {33, L"FileReparsePointInformation"},
        {34, L"FileNetworkOpenInformation"},
        {35, L"FileAttributeTagInformation"},
        {36, L"FileTrackingInformation"},
        {37, L"FileIdBothDirectoryInformation"},
        {38, L"FileIdFullDirectoryInformation"},
        {39, L"FileValidDataLengthInformation"},
        {40, L"FileShortNameInformation"},
    }, 40);
    // The classes are numbered from 1. The index functions print class 0 as 00000000, which
    // depends on there being no name for it.
    EXPECT_EQ(LookupName(FileInformationClassNames, 0), nullptr);
}

TEST(NameLists, FsInformationClassNames)
{
    // A numbering separate from that of the file classes: 4 is FileFsDeviceInformation here and
    // FileBasicInformation there. A class number therefore means nothing until it is known whether
    // a file or a volume was asked about.
    ExpectNameTable(FsInformationClassNames, {
        {1, L"FileFsVolumeInformation"},
        {2, L"FileFsLabelInformation"},
        {3, L"FileFsSizeInformation"},
        {4, L"FileFsDeviceInformation"},
        {5, L"FileFsAttributeInformation"},
        {6, L"FileFsControlInformation"},
        {7, L"FileFsFullSizeInformation"},
        {8, L"FileFsObjectIdInformation"},
        {9, L"FileFsDriverPathInformation"},
    }, 9);
    // As with the file classes, the numbering starts at 1, and the helper does not look below it.
    EXPECT_EQ(LookupName(FsInformationClassNames, 0), nullptr);
}

TEST(NameLists, DeviceTypeNames)
{
    // Type 0 has the text "NULL", which is a name and not a null pointer; FILE_DEVICE_NULL is
    // another entry, at 21. The table goes one further than GetControlDeviceTypeName, which stops
    // naming at 58 and prints 59 as 0x0000003B, so the two limits must not be taken for one.
    ExpectNameTable(DeviceTypeNames, {
        {0, L"NULL"},
        {1, L"FILE_DEVICE_BEEP"},
        {2, L"FILE_DEVICE_CD_ROM"},
        {3, L"FILE_DEVICE_CD_ROM_FILE_SYSTEM"},
        {4, L"FILE_DEVICE_CONTROLLER"},
        {5, L"FILE_DEVICE_DATALINK"},
        {6, L"FILE_DEVICE_DFS"},
        {7, L"FILE_DEVICE_DISK"},
        {8, L"FILE_DEVICE_DISK_FILE_SYSTEM"},
        {9, L"FILE_DEVICE_FILE_SYSTEM"},
        {10, L"FILE_DEVICE_INPORT_PORT"},
        {11, L"FILE_DEVICE_KEYBOARD"},
        {12, L"FILE_DEVICE_MAILSLOT"},
        {13, L"FILE_DEVICE_MIDI_IN"},
        {14, L"FILE_DEVICE_MIDI_OUT"},
        {15, L"FILE_DEVICE_MOUSE"},
        {16, L"FILE_DEVICE_MULTI_UNC_PROVIDER"},
        {17, L"FILE_DEVICE_NAMED_PIPE"},
        {18, L"FILE_DEVICE_NETWORK"},
        {19, L"FILE_DEVICE_NETWORK_BROWSER"},
        {20, L"FILE_DEVICE_NETWORK_FILE_SYSTEM"},
        {21, L"FILE_DEVICE_NULL"},
        {22, L"FILE_DEVICE_PARALLEL_PORT"},
        {23, L"FILE_DEVICE_PHYSICAL_NETCARD"},
        {24, L"FILE_DEVICE_PRINTER"},
        {25, L"FILE_DEVICE_SCANNER"},
        {26, L"FILE_DEVICE_SERIAL_MOUSE_PORT"},
        {27, L"FILE_DEVICE_SERIAL_PORT"},
        {28, L"FILE_DEVICE_SCREEN"},
        {29, L"FILE_DEVICE_SOUND"},
        {30, L"FILE_DEVICE_STREAMS"},
        {31, L"FILE_DEVICE_TAPE"},
        {32, L"FILE_DEVICE_TAPE_FILE_SYSTEM"},
        {33, L"FILE_DEVICE_TRANSPORT"},
        {34, L"FILE_DEVICE_UNKNOWN"},
        {35, L"FILE_DEVICE_VIDEO"},
        {36, L"FILE_DEVICE_VIRTUAL_DISK"},
        {37, L"FILE_DEVICE_WAVE_IN"},
        {38, L"FILE_DEVICE_WAVE_OUT"},
        {39, L"FILE_DEVICE_8042_PORT"},
        {40, L"FILE_DEVICE_NETWORK_REDIRECTOR"},
        {41, L"FILE_DEVICE_BATTERY"},
        {42, L"FILE_DEVICE_BUS_EXTENDER"},
        {43, L"FILE_DEVICE_MODEM"},
        {44, L"FILE_DEVICE_VDM"},
        {45, L"FILE_DEVICE_MASS_STORAGE"},
        {46, L"FILE_DEVICE_SMB"},
        {47, L"FILE_DEVICE_KS"},
        {48, L"FILE_DEVICE_CHANGER"},
        {49, L"FILE_DEVICE_SMARTCARD"},
        {50, L"FILE_DEVICE_ACPI"},
        {51, L"FILE_DEVICE_DVD"},
        {52, L"FILE_DEVICE_FULLSCREEN_VIDEO"},
        {53, L"FILE_DEVICE_DFS_FILE_SYSTEM"},
        {54, L"FILE_DEVICE_DFS_VOLUME"},
        {55, L"FILE_DEVICE_SERENUM"},
        {56, L"FILE_DEVICE_TERMSRV"},
        {57, L"FILE_DEVICE_KSEC"},
        {58, L"FILE_DEVICE_FIPS"},
        {59, L"FILE_DEVICE_INFINIBAND"},
    }, 59);
}

TEST(NameLists, DriveTypeNames)
{
    // The codes are the return values of GetDriveTypeW. 0 and 1 have names too, although they
    // report an unknown type and an invalid root path and not a kind of drive.
    ExpectNameTable(DriveTypeNames, {
        {0, L"DRIVE_UNKNOWN"},
        {1, L"DRIVE_NO_ROOT_DIR"},
        {2, L"DRIVE_REMOVABLE"},
        {3, L"DRIVE_FIXED"},
        {4, L"DRIVE_REMOTE"},
        {5, L"DRIVE_CDROM"},
        {6, L"DRIVE_RAMDISK"},
    }, 6);
}

TEST(NameLists, TopLevelIrpNames)
{
    // Entry 0 is a description in parentheses, since no constant stands for it. The values 1 to 4
    // are the markers that the kernel's top-level IRP field can hold in place of a real IRP
    // address.
    ExpectNameTable(TopLevelIrpNames, {
        {0, L"(not nested IRP)"},
        {1, L"FSRTL_FSP_TOP_LEVEL_IRP"},
        {2, L"FSRTL_CACHE_TOP_LEVEL_IRP"},
        {3, L"FSRTL_MOD_WRITE_TOP_LEVEL_IRP"},
        {4, L"FSRTL_FAST_IO_TOP_LEVEL_IRP"},
    }, 4);
}

TEST(NameLists, FlagTablesRowByRow)
{
    // Gaps between the bits are part of what is expected. FileAttributeNames has no row for 0x8,
    // CreateOptionNames goes from 0x8000 to 0x100000, and StatusFilterNames from 0x10 to
    // 0x80000000. A row added for one of the missing bits fails the comparison until it is listed
    // here.
    struct TCase {
        // Names the table in a failure message, where the pointer alone would say nothing.
        const char* Table;
        // Rows are printed in table order, so that order shows in the output. DesiredAccessNames
        // is the one table here whose values do not rise throughout: after 0x100000 it goes on
        // with 0x80000000 and falls to 0x10000000. Sorting it would make 0xF0000000 print
        // GENERIC_ALL first instead of GENERIC_READ.
        const TFlagName* Rows;
        // Inside the struct this member hides the function of the same name. The initialisers
        // below stand outside the struct, so Expected there still calls the function.
        std::vector<std::pair<uint32_t, std::wstring>> Expected;
    } cases[] = {
        {"IrpFlagNames", IrpFlagNames, Expected({
            {0x1, L"IRP_NOCACHE"},
            {0x2, L"IRP_PAGING_IO"},
            {0x4, L"IRP_SYNCHRONOUS_API"},
            {0x8, L"IRP_ASSOCIATED_IRP"},
            {0x10, L"IRP_BUFFERED_IO"},
            {0x20, L"IRP_DEALLOCATE_BUFFER"},
            {0x40, L"IRP_INPUT_OPERATION"},
            {0x80, L"IRP_CREATE_OPERATION"},
            {0x100, L"IRP_READ_OPERATION"},
            {0x200, L"IRP_WRITE_OPERATION"},
            {0x400, L"IRP_CLOSE_OPERATION"},
            {0x800, L"IRP_DEFER_IO_COMPLETION"},
            {0x1000, L"IRP_OB_QUERY_NAME"},
            {0x2000, L"IRP_HOLD_DEVICE_QUEUE"},
        })},
        {"FileObjectFlagNames", FileObjectFlagNames, Expected({
            {0x1, L"FO_FILE_OPEN"},
            {0x2, L"FO_SYNCHRONOUS_IO"},
            {0x4, L"FO_ALERTABLE_IO"},
            {0x8, L"FO_NO_INTERMEDIATE_BUFFERING"},
            {0x10, L"FO_WRITE_THROUGH"},
            {0x20, L"FO_SEQUENTIAL_ONLY"},
            {0x40, L"FO_CACHE_SUPPORTED"},
            {0x80, L"FO_NAMED_PIPE"},
            {0x100, L"FO_STREAM_FILE"},
            {0x200, L"FO_MAILSLOT"},
            {0x400, L"FO_GENERATE_AUDIT_ON_CLOSE"},
            {0x800, L"FO_DIRECT_DEVICE_OPEN"},
            {0x1000, L"FO_FILE_MODIFIED"},
            {0x2000, L"FO_FILE_SIZE_CHANGED"},
            {0x4000, L"FO_CLEANUP_COMPLETE"},
            {0x8000, L"FO_TEMPORARY_FILE"},
            {0x10000, L"FO_DELETE_ON_CLOSE"},
            {0x20000, L"FO_OPENED_CASE_SENSITIVE"},
            {0x40000, L"FO_HANDLE_CREATED"},
            {0x80000, L"FO_FILE_FAST_IO_READ"},
            {0x100000, L"FO_RANDOM_ACCESS"},
            {0x200000, L"FO_FILE_OPEN_CANCELLED"},
            {0x400000, L"FO_VOLUME_OPEN"},
            {0x800000, L"FO_FILE_OBJECT_HAS_EXTENSION"},
            {0x1000000, L"FO_REMOTE_ORIGIN"},
        })},
        {"FcbFlagNames", FcbFlagNames, Expected({
            {0x1, L"FSRTL_FLAG_FILE_MODIFIED"},
            {0x2, L"FSRTL_FLAG_FILE_LENGTH_CHANGED"},
            {0x4, L"FSRTL_FLAG_LIMIT_MODIFIED_PAGES"},
            {0x8, L"FSRTL_FLAG_ACQUIRE_MAIN_RSRC_EX"},
            {0x10, L"FSRTL_FLAG_ACQUIRE_MAIN_RSRC_SH"},
            {0x20, L"FSRTL_FLAG_USER_MAPPED_FILE"},
            {0x40, L"FSRTL_FLAG_ADVANCED_HEADER"},
            {0x80, L"FSRTL_FLAG_EOF_ADVANCE_ACTIVE"},
        })},
        {"FcbFlags2Names", FcbFlags2Names, Expected({
            {0x1, L"FSRTL_FLAG2_DO_MODIFIED_WRITE"},
            {0x2, L"FSRTL_FLAG2_SUPPORTS_FILTER_CONTEXTS"},
            {0x4, L"FSRTL_FLAG2_PURGE_WHEN_MAPPED"},
        })},
        {"CreateOptionNames", CreateOptionNames, Expected({
            {0x1, L"FILE_DIRECTORY_FILE"},
            {0x2, L"FILE_WRITE_THROUGH"},
            {0x4, L"FILE_SEQUENTIAL_ONLY"},
            {0x8, L"FILE_NO_INTERMEDIATE_BUFFERING"},
            {0x10, L"FILE_SYNCHRONOUS_IO_ALERT"},
            {0x20, L"FILE_SYNCHRONOUS_IO_NONALERT"},
            {0x40, L"FILE_NON_DIRECTORY_FILE"},
            {0x80, L"FILE_CREATE_TREE_CONNECTION"},
            {0x100, L"FILE_COMPLETE_IF_OPLOCKED"},
            {0x200, L"FILE_NO_EA_KNOWLEDGE"},
            {0x400, L"FILE_OPEN_FOR_RECOVERY"},
            {0x800, L"FILE_RANDOM_ACCESS"},
            {0x1000, L"FILE_DELETE_ON_CLOSE"},
            {0x2000, L"FILE_OPEN_BY_FILE_ID"},
            {0x4000, L"FILE_OPEN_FOR_BACKUP_INTENT"},
            {0x8000, L"FILE_NO_COMPRESSION"},
            {0x100000, L"FILE_RESERVE_OPFILTER"},
            {0x200000, L"FILE_OPEN_REPARSE_POINT"},
            {0x400000, L"FILE_OPEN_NO_RECALL"},
            {0x800000, L"FILE_OPEN_FOR_FREE_SPACE_QUERY"},
        })},
        {"DesiredAccessNames", DesiredAccessNames, Expected({
            {0x1, L"FILE_READ_DATA/FILE_LIST_DIRECTORY"},
            {0x2, L"FILE_WRITE_DATA/FILE_ADD_FILE"},
            {0x4, L"FILE_APPEND_DATA/FILE_ADD_SUBDIRECTORY"},
            {0x8, L"FILE_READ_EA"},
            {0x10, L"FILE_WRITE_EA"},
            {0x20, L"FILE_EXECUTE/FILE_TRAVERSE"},
            {0x40, L"FILE_DELETE_CHILD"},
            {0x80, L"FILE_READ_ATTRIBUTES"},
            {0x100, L"FILE_WRITE_ATTRIBUTES"},
            {0x10000, L"DELETE"},
            {0x20000, L"READ_CONTROL"},
            {0x40000, L"WRITE_DAC"},
            {0x80000, L"WRITE_OWNER"},
            {0x100000, L"SYNCHRONIZE"},
            {0x80000000, L"GENERIC_READ"},
            {0x40000000, L"GENERIC_WRITE"},
            {0x20000000, L"GENERIC_EXECUTE"},
            {0x10000000, L"GENERIC_ALL"},
        })},
        {"FileAttributeNames", FileAttributeNames, Expected({
            {0x1, L"FILE_ATTRIBUTE_READONLY"},
            {0x2, L"FILE_ATTRIBUTE_HIDDEN"},
            {0x4, L"FILE_ATTRIBUTE_SYSTEM"},
            {0x10, L"FILE_ATTRIBUTE_DIRECTORY"},
            {0x20, L"FILE_ATTRIBUTE_ARCHIVE"},
            {0x40, L"FILE_ATTRIBUTE_DEVICE"},
            {0x80, L"FILE_ATTRIBUTE_NORMAL"},
            {0x100, L"FILE_ATTRIBUTE_TEMPORARY"},
            {0x200, L"FILE_ATTRIBUTE_SPARSE_FILE"},
            {0x400, L"FILE_ATTRIBUTE_REPARSE_POINT"},
            {0x800, L"FILE_ATTRIBUTE_COMPRESSED"},
            {0x1000, L"FILE_ATTRIBUTE_OFFLINE"},
            {0x2000, L"FILE_ATTRIBUTE_NOT_CONTENT_INDEXED"},
            {0x4000, L"FILE_ATTRIBUTE_ENCRYPTED"},
        })},
        {"ShareAccessNames", ShareAccessNames, Expected({
            {0x1, L"FILE_SHARE_READ"},
            {0x2, L"FILE_SHARE_WRITE"},
            {0x4, L"FILE_SHARE_DELETE"},
        })},
        {"TransactionNotifyNames", TransactionNotifyNames, Expected({
            {0x1, L"TRANSACTION_NOTIFY_PREPREPARE"},
            {0x2, L"TRANSACTION_NOTIFY_PREPARE"},
            {0x4, L"TRANSACTION_NOTIFY_COMMIT"},
            {0x8, L"TRANSACTION_NOTIFY_ROLLBACK"},
            {0x10, L"TRANSACTION_NOTIFY_PREPREPARE_COMPLETE"},
            {0x20, L"TRANSACTION_NOTIFY_PREPARE_COMPLETE"},
            {0x40, L"TRANSACTION_NOTIFY_COMMIT_COMPLETE"},
            {0x80, L"TRANSACTION_NOTIFY_ROLLBACK_COMPLETE"},
            {0x100, L"TRANSACTION_NOTIFY_RECOVER"},
            {0x200, L"TRANSACTION_NOTIFY_SINGLE_PHASE_COMMIT"},
            {0x400, L"TRANSACTION_NOTIFY_DELEGATE_COMMIT"},
            {0x800, L"TRANSACTION_NOTIFY_RECOVER_QUERY"},
            {0x1000, L"TRANSACTION_NOTIFY_ENLIST_PREPREPARE"},
            {0x2000, L"TRANSACTION_NOTIFY_LAST_RECOVER"},
            {0x4000, L"TRANSACTION_NOTIFY_INDOUBT"},
            {0x8000, L"TRANSACTION_NOTIFY_PROPAGATE_PULL"},
            {0x10000, L"TRANSACTION_NOTIFY_PROPAGATE_PUSH"},
            {0x20000, L"TRANSACTION_NOTIFY_MARSHAL"},
            {0x40000, L"TRANSACTION_NOTIFY_ENLIST_MASK"},
            {0x80000, L"TRANSACTION_NOTIFY_SAVEPOINT"},
            {0x100000, L"TRANSACTION_NOTIFY_SAVEPOINT_COMPLETE"},
            {0x200000, L"TRANSACTION_NOTIFY_CLEAR_SAVEPOINT"},
            {0x400000, L"TRANSACTION_NOTIFY_CLEAR_ALL_SAVEPOINTS"},
            {0x800000, L"TRANSACTION_NOTIFY_ROLLBACK_SAVEPOINT"},
            {0x1000000, L"TRANSACTION_NOTIFY_RM_DISCONNECTED"},
            {0x2000000, L"TRANSACTION_NOTIFY_TM_ONLINE"},
            {0x4000000, L"TRANSACTION_NOTIFY_COMMIT_REQUEST"},
            {0x8000000, L"TRANSACTION_NOTIFY_PROMOTE"},
            {0x10000000, L"TRANSACTION_NOTIFY_PROMOTE_NEW"},
            {0x20000000, L"TRANSACTION_NOTIFY_REQUEST_OUTCOME"},
        })},
        {"StatusFilterNames", StatusFilterNames, Expected({
            {0x1, L"STATUS_SUCCESS"},
            {0x2, L"STATUS_OBJECT_NAME_NOT_FOUND"},
            {0x4, L"STATUS_OBJECT_NAME_COLLISION"},
            {0x8, L"STATUS_SHARING_VIOLATION"},
            {0x10, L"STATUS_ACCESS_DENIED"},
            {0x80000000, L"<other>"},
        })},
    };
    // The number of rows counts as well: if ShareAccessNames lost the row for 0x2, two pairs would
    // be compared with three. TransactionNotifyNames fills bits 0 to 29 without a gap, so it must
    // give thirty pairs.
    for (const TCase& c : cases)
        EXPECT_EQ(RowsOf(c.Rows), c.Expected) << c.Table;
}

// The stack-location flags are named by the request's major code, and for directory
// control by its minor code; every other code has no table.
TEST(NameLists, StackFlagsByMajor)
{
    // The same bit has a different meaning under different majors: 0x1 is SL_KEY_SPECIFIED for
    // 0x03, SL_FAIL_IMMEDIATELY for 0x11 and SL_ALLOW_RAW_MOUNT for 0x0D. A stack flag can
    // therefore be named only together with its request's codes.
    struct TCase {
        uint8_t Major;
        // Changes the expected rows for major 0x0C alone, where minor 1 gives the scan flags and
        // minor 2 gives SL_WATCH_TREE. Major 0x01 with minor 7 and 0x04 with minor 2 have the same
        // rows as 0x00 and 0x03 with minor 0.
        uint8_t Minor;
        // Several majors share their rows: 0x00 with 0x01, 0x03 with 0x04, 0x0E with 0x0F, and
        // 0x07 with 0x19 and with minor 1 of 0x0C. A change to one shared set has to be made in
        // each of its cases.
        std::vector<std::pair<uint32_t, std::wstring>> Expected;
    } cases[] = {
        {0x00, 0, Expected({{0x1, L"SL_FORCE_ACCESS_CHECK"}, {0x2, L"SL_OPEN_PAGING_FILE"}, {0x4, L"SL_OPEN_TARGET_DIRECTORY"}, {0x80, L"SL_CASE_SENSITIVE"}})},
        {0x01, 7, Expected({{0x1, L"SL_FORCE_ACCESS_CHECK"}, {0x2, L"SL_OPEN_PAGING_FILE"}, {0x4, L"SL_OPEN_TARGET_DIRECTORY"}, {0x80, L"SL_CASE_SENSITIVE"}})},
        {0x03, 0, Expected({{0x1, L"SL_KEY_SPECIFIED"}, {0x2, L"SL_OVERRIDE_VERIFY_VOLUME"}, {0x4, L"SL_WRITE_THROUGH"}, {0x8, L"SL_FT_SEQUENTIAL_WRITE"}})},
        {0x04, 2, Expected({{0x1, L"SL_KEY_SPECIFIED"}, {0x2, L"SL_OVERRIDE_VERIFY_VOLUME"}, {0x4, L"SL_WRITE_THROUGH"}, {0x8, L"SL_FT_SEQUENTIAL_WRITE"}})},
        {0x07, 0, Expected({{0x1, L"SL_RESTART_SCAN"}, {0x2, L"SL_RETURN_SINGLE_ENTRY"}, {0x4, L"SL_INDEX_SPECIFIED"}})},
        {0x19, 0, Expected({{0x1, L"SL_RESTART_SCAN"}, {0x2, L"SL_RETURN_SINGLE_ENTRY"}, {0x4, L"SL_INDEX_SPECIFIED"}})},
        {0x0C, 1, Expected({{0x1, L"SL_RESTART_SCAN"}, {0x2, L"SL_RETURN_SINGLE_ENTRY"}, {0x4, L"SL_INDEX_SPECIFIED"}})},
        {0x0C, 2, Expected({{0x1, L"SL_WATCH_TREE"}})},
        {0x0D, 0, Expected({{0x1, L"SL_ALLOW_RAW_MOUNT"}})},
        {0x0D, 1, Expected({{0x1, L"SL_ALLOW_RAW_MOUNT"}})},
        {0x0E, 0, Expected({{0x1, L"SL_READ_ACCESS_GRANTED"}, {0x2, L"SL_OVERRIDE_VERIFY_VOLUME"}, {0x4, L"SL_WRITE_ACCESS_GRANTED"}})},
        {0x0F, 0, Expected({{0x1, L"SL_READ_ACCESS_GRANTED"}, {0x2, L"SL_OVERRIDE_VERIFY_VOLUME"}, {0x4, L"SL_WRITE_ACCESS_GRANTED"}})},
        {0x11, 1, Expected({{0x1, L"SL_FAIL_IMMEDIATELY"}, {0x2, L"SL_EXCLUSIVE_LOCK"}})},
    };
    // If a major loses its table, RowsOf turns the null into an empty list. The case then fails
    // with the expected rows in its message, and the loop goes on to the next.
    for (const TCase& c : cases)
        EXPECT_EQ(RowsOf(GetStackFlagNames(c.Major, c.Minor)), c.Expected) << int(c.Major) << "/" << int(c.Minor);
    // The eleven majors that occur in the cases above, each once; the two lists have to be kept in
    // step. 0x0C belongs here although it has no table for minor 0, which the last loop checks.
    const uint8_t withTables[] = {0x00, 0x01, 0x03, 0x04, 0x07, 0x0C, 0x0D, 0x0E, 0x0F, 0x11, 0x19};
    // As in the minor test, the counter is wider than a byte so that it can reach 256 and end the
    // loop.
    for (uint32_t major = 0; major < 256; ++major) {
        bool listed = false;
        for (uint8_t m : withTables)
            listed = listed || m == major;
        if (!listed) {
            // The other 245 majors are tried with minor 0 only.
            EXPECT_EQ(GetStackFlagNames(static_cast<uint8_t>(major), 0), nullptr) << major;
        }
    }
    // Directory control has tables for minors 1 and 2. The values tried are their neighbours 0 and
    // 3, then 4 and the largest byte. The pointer is compared directly because RowsOf would make a
    // null table and an empty one look the same.
    for (uint8_t minor : {0, 3, 4, 0xFF})
        EXPECT_EQ(GetStackFlagNames(0x0C, minor), nullptr) << int(minor);
}

}  // namespace
