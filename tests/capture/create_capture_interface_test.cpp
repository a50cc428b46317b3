#include <gtest/gtest.h>
#include <windows.h>

#include <iterator>
#include <vector>

#include "config/startup_state.h"
#include "capture/create_capture_interface.h"
#include "capture/optional_functions.h"

namespace {

std::vector<uint32_t> Notices;

void RecordNotice(uint32_t stringId)
{
    Notices.push_back(stringId);
}

class CaptureChoice : public testing::Test {
protected:
    void SetUp() override
    {
        Notices.clear();
        ShowCaptureNotice = RecordNotice;
    }
};

TEST_F(CaptureChoice, WithOnlyTheLegacyDriverEveryChoiceGivesItsBackEnd)
{
    // A value outside 1-3 means the legacy driver but is not rewritten in the settings;
    // only a fallback from a driver this system lacks changes the choice.
    struct TCase {
        uint32_t Choice;
        std::vector<uint32_t> Notices;
        uint32_t After;
    } cases[] = {{0, {}, 0}, {1, {}, 1}, {2, {99}, 1}, {3, {134}, 1}, {9, {}, 9}, {0xFFFFFFFF, {}, 0xFFFFFFFF}};
    uint32_t saved = AvailableDrivers;
    AvailableDrivers = AvailableLegacy;
    for (const TCase& c : cases) {
        Notices.clear();
        uint32_t choice = c.Choice;
        TXSpyInterface* capture = CreateCaptureInterface(&choice);
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(choice, c.After) << c.Choice;
        EXPECT_EQ(Notices, c.Notices) << c.Choice;
        EXPECT_STREQ(capture->ServiceName, L"Vant");
        EXPECT_STREQ(capture->ServiceKey, L"System\\CurrentControlSet\\Services\\Vant");
        EXPECT_EQ(capture->ResourceId, 125u);
        EXPECT_EQ(capture->Features, 0x7Eu);
        DestroyCaptureInterface(capture);
    }
    AvailableDrivers = saved;
}

// With the filter manager available, the minifilter choice gets its own back-end.
TEST_F(CaptureChoice, TheMinifilterChoiceGivesTheMinifilterBackEndWhereAvailable)
{
    uint32_t saved = AvailableDrivers;
    AvailableDrivers = AvailableLegacy | AvailableMinifilter;
    uint32_t choice = DriverMinifilter;
    TXSpyInterface* capture = CreateCaptureInterface(&choice);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(choice, 2u);
    EXPECT_TRUE(Notices.empty());
    EXPECT_STREQ(capture->ServiceName, L"MSpy");
    EXPECT_STREQ(capture->ServiceKey, L"System\\CurrentControlSet\\Services\\MSpy");
    EXPECT_EQ(capture->ResourceId, 127u);
    EXPECT_EQ(capture->Features, 0x6Fu);
    DestroyCaptureInterface(capture);
    AvailableDrivers = saved;
}

// Where the FileTrace service exists, its choice gets the FileTrace back-end; the
// filter manager's bit does not stand in for it.
TEST_F(CaptureChoice, TheFileTraceChoiceNeedsItsOwnAvailabilityBit)
{
    uint32_t saved = AvailableDrivers;
    struct TCase {
        uint32_t Available;
        uint32_t Requested;
        uint32_t Choice;
        const wchar_t* ServiceName;
        std::vector<uint32_t> Notices;
    } const cases[] = {
        {AvailableLegacy | AvailableFileTrace, DriverFileTrace, 3, L"FileTrace", {}},
        {AvailableLegacy | AvailableMinifilter | AvailableFileTrace, DriverFileTrace, 3, L"FileTrace", {}},
        {AvailableLegacy | AvailableMinifilter, DriverFileTrace, 1, L"Vant", {134}},
        {AvailableLegacy | AvailableFileTrace, DriverMinifilter, 1, L"Vant", {99}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        Notices.clear();
        AvailableDrivers = c.Available;
        uint32_t choice = c.Requested;
        TXSpyInterface* capture = CreateCaptureInterface(&choice);
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(choice, c.Choice) << i;
        EXPECT_STREQ(capture->ServiceName, c.ServiceName) << i;
        EXPECT_EQ(Notices, c.Notices) << i;
        DestroyCaptureInterface(capture);
    }
    AvailableDrivers = saved;
}

// Wine has no filter manager service; a FileTrace service makes that driver available.
TEST_F(CaptureChoice, AvailabilityFollowsServicesAndFltLib)
{
    LoadOptionalFunctions();
    ASSERT_NE(Optional.Advapi32, nullptr);
    EXPECT_NE(Optional.StopTraceW, nullptr);
    EXPECT_NE(Optional.SetLayeredWindowAttributes, nullptr);
    // Wine's own FltLib exports FilterLoad (answering that it is not supported): the
    // library is there, the filter manager's service is not.
    ASSERT_NE(Optional.FilterLoad, nullptr);
    EXPECT_EQ(DetermineAvailableDrivers(), 1u);

    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    SC_HANDLE service = CreateServiceW(manager, L"FileTrace", L"FileTrace", SERVICE_ALL_ACCESS,
                                       SERVICE_FILE_SYSTEM_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       L"\\SystemRoot\\System32\\drivers\\filetrace.sys", nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
    ASSERT_NE(service, nullptr) << GetLastError();
    EXPECT_EQ(DetermineAvailableDrivers(), 5u);

    // Without FltLib's FilterLoad neither minifilter counts, whatever the services say.
    FreeOptionalFunctions();
    EXPECT_EQ(Optional.FilterLoad, nullptr);
    EXPECT_EQ(Optional.StopTraceW, nullptr);
    EXPECT_EQ(DetermineAvailableDrivers(), 1u);

    DeleteService(service);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

}  // namespace
