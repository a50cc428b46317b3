/*
 * Checks the text that the tooltip routines write into a caller's wide-character buffer, both in
 * full and when the capacity cuts it short. The DescribeRequest tests go through a helper that
 * seeds the buffer with a text and lets the routine append its line to it. The cell tooltip tests
 * call their routines directly, and there each call starts the buffer over. Expected strings are
 * compared exactly, so a change in flag order, spacing or line ends shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "format/request_tooltips.h"

namespace {

// The buffer is 16 units longer than the capacity passed on and filled with '#', so a write just
// past the capacity lands in memory the test owns and can inspect.
std::wstring Request(uint32_t major, uint32_t minor, uint32_t stackFlags, size_t capacity = 256)
{
    TLogEntry entry = {};
    entry.MajorFunction = major;
    entry.MinorFunction = minor;
    entry.StackFlags = stackFlags;
    std::wstring text(capacity + 16, L'#');
    wcscpy(text.data(), L"IRP_MJ_X");
    DescribeRequest(entry, text.data(), capacity);
    EXPECT_EQ(text[capacity], L'#');
    // Going through c_str() ends the result at the terminator and drops the '#' filler behind it.
    return text.c_str();
}

TEST(DescribeRequest, AddsTheStackFlagsLine)
{
    EXPECT_EQ(Request(0x00, 0, 0x81), L"IRP_MJ_X\r\nIrpSp->Flags: SL_FORCE_ACCESS_CHECK|SL_CASE_SENSITIVE");
    EXPECT_EQ(Request(0x03, 0, 0x0), L"IRP_MJ_X\r\nIrpSp->Flags: 0");
    // For major 0x0C the minor function picks the flag names: 2 reads bit 0x1 as SL_WATCH_TREE,
    // while 1 reads it as SL_RESTART_SCAN.
    EXPECT_EQ(Request(0x0C, 2, 0x1), L"IRP_MJ_X\r\nIrpSp->Flags: SL_WATCH_TREE");
    EXPECT_EQ(Request(0x0C, 1, 0x3), L"IRP_MJ_X\r\nIrpSp->Flags: SL_RESTART_SCAN|SL_RETURN_SINGLE_ENTRY");
    EXPECT_EQ(Request(0x07, 0, 0x7), L"IRP_MJ_X\r\nIrpSp->Flags: SL_RESTART_SCAN|SL_RETURN_SINGLE_ENTRY|SL_INDEX_SPECIFIED");
    EXPECT_EQ(Request(0x11, 1, 0x3), L"IRP_MJ_X\r\nIrpSp->Flags: SL_FAIL_IMMEDIATELY|SL_EXCLUSIVE_LOCK");
    EXPECT_EQ(Request(0x0D, 0, 0x1), L"IRP_MJ_X\r\nIrpSp->Flags: SL_ALLOW_RAW_MOUNT");
    EXPECT_EQ(Request(0x0E, 0, 0x5), L"IRP_MJ_X\r\nIrpSp->Flags: SL_READ_ACCESS_GRANTED|SL_WRITE_ACCESS_GRANTED");
    EXPECT_EQ(Request(0x0C, 0, 0x3), L"IRP_MJ_X\r\n");  // no table: an empty line
    EXPECT_EQ(Request(0x12, 0, 0x5), L"IRP_MJ_X\r\nIrpSp->Flags: 0x05");
    EXPECT_EQ(Request(0xED, 0, 0x5), L"IRP_MJ_X\r\nIrpSp->Flags: 0x05");
    // The marker value leaves the line out altogether, whereas flags of 0 for the same major still
    // print "IrpSp->Flags: 0".
    EXPECT_EQ(Request(0x03, 0, StackFlagsMarker), L"IRP_MJ_X");
}

TEST(DescribeRequest, FitsTheLineIntoWhatRemains)
{
    // Text (8) and terminator leave 4 units at capacity 13: "\r\n" and two characters.
    EXPECT_EQ(Request(0x12, 0, 0x5, 13), L"IRP_MJ_X\r\nIr");
    // One unit less leaves 3, and then nothing is appended, not even the line break.
    EXPECT_EQ(Request(0x12, 0, 0x5, 12), L"IRP_MJ_X");
    // The full text is 8 + 2 + 18 = 28 characters, 29 with the terminator, so 30 is enough.
    EXPECT_EQ(Request(0x12, 0, 0x5, 30), L"IRP_MJ_X\r\nIrpSp->Flags: 0x05");
    EXPECT_EQ(Request(0x12, 0, 0x5, 20), L"IRP_MJ_X\r\nIrpSp->Fl");
}

TEST(CellTooltips, DescribeFlagWordsAndTheTopLevelIrp)
{
    wchar_t buffer[256];
    DescribeIrpFlags(0x43, buffer, 256);
    EXPECT_STREQ(buffer, L"IRP Flags: IRP_NOCACHE IRP_PAGING_IO IRP_INPUT_OPERATION ");
    DescribeFileObjectFlags(0x40002, buffer, 256);
    EXPECT_STREQ(buffer, L"FileObject->Flags: FO_SYNCHRONOUS_IO FO_HANDLE_CREATED ");
    DescribeTopLevelIrp(4, buffer, 256);
    EXPECT_STREQ(buffer, L"TopLevelIrp = 00000004\nFSRTL_FAST_IO_TOP_LEVEL_IRP");
    DescribeTopLevelIrp(0, buffer, 256);
    EXPECT_STREQ(buffer, L"TopLevelIrp = 00000000\n(not nested IRP)");
    DescribeTopLevelIrp(5, buffer, 256);
    EXPECT_STREQ(buffer, L"TopLevelIrp = 00000005");
    // Capacity counts the terminator: 10 units hold 9 characters.
    DescribeTopLevelIrp(4, buffer, 10);
    EXPECT_STREQ(buffer, L"TopLevelI");
}

TEST(CellTooltips, DescribeTheFcbAndSectionPointers)
{
    TFcbHeaderCopy header = {};
    header.Flags = 0x21;
    header.IsFastIoPossible = 1;
    header.Flags2 = 0x2;
    // Needs more than 32 bits, which shows that the high half is printed first: 00000001-00002000.
    header.AllocationSize = 0x100002000;
    header.FileSize = 0x1800;
    header.ValidDataLength = 0x1800;
    wchar_t buffer[512];
    DescribeFcb(header, buffer, 512);
    EXPECT_STREQ(buffer,
                 L"Fcb->Flags: FSRTL_FLAG_FILE_MODIFIED FSRTL_FLAG_USER_MAPPED_FILE \r\n"
                 L"Fcb->IsFastIoPossible: FastIoIsPossible\r\n"
                 L"Fcb->Flags2: FSRTL_FLAG2_SUPPORTS_FILTER_CONTEXTS \r\n"
                 L"Fcb->AllocationSize: 00000001-00002000\r\n"
                 L"Fcb->FileSize: 00000000-00001800\r\n"
                 L"Fcb->ValidDataLength: 00000000-00001800");
    // The last named value by name, the next one as a number.
    header.IsFastIoPossible = 2;
    DescribeFcb(header, buffer, 512);
    EXPECT_NE(std::wstring(buffer).find(L"\r\nFcb->IsFastIoPossible: FastIoIsQuestionable\r\n"), std::wstring::npos)
        << buffer;
    header.IsFastIoPossible = 3;
    DescribeFcb(header, buffer, 512);
    EXPECT_NE(std::wstring(buffer).find(L"\r\nFcb->IsFastIoPossible: 00000003\r\n"), std::wstring::npos) << buffer;
    header.IsFastIoPossible = 1;
    wchar_t small[12];
    wmemset(small, L'#', 12);
    DescribeFcb(header, small, 8);
    EXPECT_STREQ(small, L"Fcb->Fl");
    EXPECT_EQ(small[8], L'#');

    TSectionPointersCopy pointers = {0xFFFFFA8000001000, 0, 0x12AB};
    DescribeSectionPointers(pointers, buffer, 512);
    EXPECT_STREQ(buffer,
                 L"Sop->DataSectionObject: FFFFFA8000001000\r\n"
                 L"Sop->SharedCacheMap: 0000000000000000\r\n"
                 L"Sop->ImageSectionObject: 00000000000012AB");
}

}  // namespace
