#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/driver_install.h"
#include "driver_services.h"

namespace {

// The device list shows every attached device by a name: its object name or, for a
// device without one, its driver's name (not an error text with status 0).
class LegacyDeviceNames : public testing::Test {
protected:
    // Filter devices stay attached until the driver stops: the other tests expect the
    // buffered device alone.
    static void TearDownTestSuite() { EXPECT_TRUE(RestartVant(nullptr, 0)); }
};

TEST_F(LegacyDeviceNames, AreObjectNamesOrTheDriversNameForAnUnnamedDevice)
{
    struct TCase {
        const wchar_t* Attached;
        const wchar_t* Listed;
    };
    const TCase cases[] = {
        {TESTFS_BUFFERED_DEVICE, TESTFS_BUFFERED_DEVICE},
        {TESTFS_DIRECT_DEVICE, TESTFS_DIRECT_DEVICE},
        {TESTFS_UNNAMED_DEVICE, TESTFS_UNNAMED_DRIVER},
    };
    TVantClient client;
    ASSERT_TRUE(client.Open());
    for (const TCase& c : cases)
        ASSERT_EQ(client.Attach(c.Attached), 0u) << testing::PrintToString(std::wstring(c.Attached));

    std::vector<std::wstring> names;
    for (const TVantClient::TListedDevice& device : client.ListDevices())
        names.push_back(device.Name);
    for (const TCase& c : cases) {
        bool found = false;
        for (const std::wstring& name : names)
            found = found || name == c.Listed;
        EXPECT_TRUE(found) << testing::PrintToString(std::wstring(c.Listed)) << " in "
                           << testing::PrintToString(names);
    }
    for (const std::wstring& name : names)
        EXPECT_EQ(name.find(L"Error"), std::wstring::npos) << testing::PrintToString(name);
}

}  // namespace
