/*
 * Checks the translation of NTSTATUS values and device control codes into text. Both are looked up
 * by exact value in sorted tables; an unknown status comes back as "0x" with eight digits, an
 * unknown control code as "Unknown". FormatControlCode joins the name with the device type,
 * access, function and method taken from the code's bits, unless a single line is asked for. Its
 * result is a heap block that the caller hands to HeapRelease.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/heap.h"
#include "format/code_names.h"

namespace {

TEST(StatusNames, NameKnownStatusesAndFormatTheRest)
{
    // Large values count as unsigned: 0xFFFFFFFF has a name, while 0xCFFFFFFF has none and is
    // printed.
    struct TCase {
        uint32_t Status;
        const wchar_t* Name;
    } cases[] = {
        {0x00000000, L"STATUS_SUCCESS"},
        {0x00000103, L"STATUS_PENDING"},
        {0xC0000022, L"STATUS_ACCESS_DENIED"},
        {0xC0000034, L"STATUS_OBJECT_NAME_NOT_FOUND"},
        {0xC01C0012, L"STATUS_FLT_INSTANCE_NAME_COLLISION"},
        {0x80000006, L"STATUS_NO_MORE_FILES"},
        {0x40000000, L"STATUS_OBJECT_NAME_EXISTS"},
        {0x00010001, L"DBG_EXCEPTION_HANDLED"},
        {0xFFFFFFFF, L"FAILURE"},
        {0x12345678, L"0x12345678"},
        {0xCFFFFFFF, L"0xCFFFFFFF"},
        // Of the wait and abandoned ranges only a few values have names.
        {0x00000001, L"STATUS_WAIT_1"},
        {0x00000003, L"STATUS_WAIT_3"},
        {0x00000004, L"0x00000004"},
        {0x0000003E, L"0x0000003E"},
        {0x0000003F, L"STATUS_WAIT_63"},
        {0x00000080, L"STATUS_ABANDONED"},
        {0x00000081, L"0x00000081"},
        {0x000000BF, L"STATUS_ABANDONED_WAIT_63"},
    };
    for (const TCase& c : cases)
        EXPECT_STREQ(GetStatusName(c.Status), c.Name) << std::hex << c.Status;
}

// The tables are searched by value: they must be sorted, and no name may stand twice.
TEST(StatusNames, TablesAreSortedWithUniqueNames)
{
    struct TTable {
        const TCodeName* Names;
        uint32_t Count;
        uint32_t Floor;  // at least what the Vista-era headers named
    } tables[] = {{StatusNames, StatusNameCount, 1373}, {ControlCodeNames, ControlCodeNameCount, 497}};
    for (const TTable& table : tables) {
        // The floor is a minimum, so names can be added to a table without changing this test.
        EXPECT_GE(table.Count, table.Floor);
        std::set<std::wstring> names;
        for (uint32_t i = 0; i < table.Count; ++i) {
            if (i > 0) {
                // Strictly less, so a repeated value fails as well as a wrong order.
                EXPECT_LT(table.Names[i - 1].Value, table.Names[i].Value);
            }
            // insert() returns false in .second when the name is already in the set.
            EXPECT_TRUE(names.insert(table.Names[i].Name).second) << testing::PrintToString(std::wstring(table.Names[i].Name));
        }
    }
}

TEST(ControlCodeNames, NameKnownCodes)
{
    // 0x00090001 differs from 0x00090000 only in the method bits and is still unknown: the whole
    // code has to match, not its device type or function.
    struct TCase {
        uint32_t Code;
        const wchar_t* Name;
    } cases[] = {
        {0x00090018, L"FSCTL_LOCK_VOLUME"},
        {0x00090000, L"FSCTL_REQUEST_OPLOCK_LEVEL_1"},
        {0x00000004, L"IOCTL_SCSI_BASE"},
        {0x0000006A, L"IOCTL_IP_UNIDIRECTIONAL_ADAPTER_ADDRESS"},
        {0x00090001, L"Unknown"},
        {0x00070000, L"IOCTL_DISK_GET_DRIVE_GEOMETRY"},
        {0x0007C088, L"SMART_RCV_DRIVE_DATA"},
        {0x002D4800, L"IOCTL_STORAGE_CHECK_VERIFY"},
        {0x00560000, L"IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS"},
        {0x0053C000, L"IOCTL_VOLSNAP_FLUSH_AND_HOLD_WRITES"},
    };
    for (const TCase& c : cases)
        EXPECT_STREQ(GetControlCodeName(c.Code), c.Name) << std::hex << c.Code;
}

TEST(ControlCodeNames, DeviceTypesAreNamedUpTo58)
{
    // The device type is the upper half of the code: 0x003A0000 gives 0x3A, which is 58 and the
    // last one named. 59 is printed as a number, and so is type 0, as in 0x00000004.
    EXPECT_STREQ(GetControlDeviceTypeName(0x00010000), L"FILE_DEVICE_BEEP");
    EXPECT_STREQ(GetControlDeviceTypeName(0x003A0000), L"FILE_DEVICE_FIPS");
    EXPECT_STREQ(GetControlDeviceTypeName(0x003B0000), L"0x0000003B");
    EXPECT_STREQ(GetControlDeviceTypeName(0x00000004), L"0x00000000");
    EXPECT_STREQ(GetControlDeviceTypeName(0x80000000), L"0x00008000");
    // The method is the lowest two bits: 0x18 ends in 00, which is buffered, and 3 is neither.
    EXPECT_STREQ(GetMethodName(0x00090018), L"METHOD_BUFFERED");
    EXPECT_STREQ(GetMethodName(0x00090003), L"METHOD_NEITHER");
}

TEST(ControlCodeNames, FormatDecomposesEveryCodeInMultiLineForm)
{
    // Worked through for 0x8000E00B: the upper half is device type 0x8000; in 0xE00B the top two
    // bits give access 3, the next twelve give function 0x802, which is 2050, and the last two
    // give method 3. In 0x00090018, 0x18 shifted right by two gives function 6.
    struct TCase {
        uint32_t Code;
        bool SingleLine;
        const wchar_t* Text;
    } cases[] = {
        {0x00090018, false, L"FSCTL_LOCK_VOLUME\r\nDeviceType=FILE_DEVICE_FILE_SYSTEM, Access=0, Function=6, Method=METHOD_BUFFERED"},
        {0x00090018, true, L"FSCTL_LOCK_VOLUME"},
        {0x003B0000, false, L"Unknown\r\nDeviceType=0x0000003B, Access=0, Function=0, Method=METHOD_BUFFERED"},
        {0x8000E00B, false, L"Unknown\r\nDeviceType=0x00008000, Access=3, Function=2050, Method=METHOD_NEITHER"},
    };
    for (const TCase& c : cases) {
        wchar_t* text = FormatControlCode(c.Code, c.SingleLine);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.Text);
        // Each call returns a new block, so it is released once per case.
        HeapRelease(text);
    }
}

}  // namespace
