#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <string>

#include "driver_services.h"

namespace {

// The control device's descriptor, read by the test file system through a handle to the
// device object (the program's own handle is to a file on the device, with a descriptor
// of its own).
std::wstring ControlDeviceDacl(const wchar_t* driverName)
{
    TESTFS_RESULT result = TestFsCommand({.Command = TESTFS_READ_SECURITY, .Text = driverName});
    EXPECT_EQ(result.Status, 0u);
    if (result.Status != 0 || !IsValidSecurityDescriptor(result.Data))
        return L"(no descriptor)";
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(result.Data, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &text, nullptr))
        return L"(no text)";
    std::wstring dacl = text;
    LocalFree(text);
    return dacl;
}

TEST(LegacyControlDeviceSecurity, OnlyTheSystemAndAdministratorsMayOpenIt)
{
    // A protected list: all access for the local system and the administrators, none for anybody else.
    EXPECT_EQ(ControlDeviceDacl(L"\\Driver\\Vant"), L"D:P(A;;FA;;;SY)(A;;FA;;;BA)");
}

}  // namespace
