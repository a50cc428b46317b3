// The names of the legacy driver's device-list entries: what the Volumes menu shows and
// what a detach sends back.
#include <gtest/gtest.h>

#include <string>

#include "capture/vant_device_names.h"

namespace {

TEST(VantDeviceNames, MenuAndDeviceNamesOfEachKindOfEntry)
{
    struct TCase {
        const wchar_t* Entry;
        const wchar_t* MenuName;
        const wchar_t* DeviceName;
    } cases[] = {
        {L"C:", L"C:", L"C:"},
        {L"q:", L"q:", L"q:"},
        {L"\\Device\\HarddiskVolume2", L"\\Device\\HarddiskVolume2", L"\\Device\\HarddiskVolume2"},
        {L"\\Device\\VantTestDisk1, Q:", L"Q:", L"\\Device\\VantTestDisk1"},
        {L"\\Device\\VantTestDisk1,Q:", L"Q:", L"\\Device\\VantTestDisk1"},
        {L"\\Device\\VantTestDisk1,    r:", L"r:", L"\\Device\\VantTestDisk1"},
        // Junk after the comma: the native name stands.
        {L"\\Device\\Odd, junk", L"\\Device\\Odd", L"\\Device\\Odd"},
        {L"\\Device\\Odd,", L"\\Device\\Odd", L"\\Device\\Odd"},
        {L"\\Device\\Odd, 1:", L"\\Device\\Odd", L"\\Device\\Odd"},
        {L"\\Device\\Odd, Q:, R:", L"Q:, R:", L"\\Device\\Odd"},
        // A drive entry keeps what follows it, comma and all.
        {L"D:, extra", L"D:, extra", L"D:"},
        {L"", L"", L""},
    };
    for (const TCase& c : cases) {
        wchar_t menu[300] = L"?";
        wchar_t device[256] = L"?";
        VantMenuName(c.Entry, menu, 300);
        VantDeviceName(c.Entry, device, 256);
        EXPECT_STREQ(menu, c.MenuName) << testing::PrintToString(std::wstring(c.Entry));
        EXPECT_STREQ(device, c.DeviceName) << testing::PrintToString(std::wstring(c.Entry));
    }
}

TEST(VantDeviceNames, ALongEntryIsCutToTheBuffer)
{
    std::wstring entry = L"\\Device\\" + std::wstring(300, L'x') + L", Q:";
    wchar_t device[17];
    device[16] = L'#';
    VantDeviceName(entry.c_str(), device, 16);
    EXPECT_EQ(std::wstring(device), entry.substr(0, 15));
    EXPECT_EQ(device[16], L'#');
}

}  // namespace
