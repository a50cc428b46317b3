#include <gtest/gtest.h>

#include "support/driver_install.h"
#include "driver_services.h"
#include "support/wait.h"

namespace {

// The test build of the driver can be stopped; a stop waits for what is in flight in the
// driver, here a read that the file system below holds back and completes later.
TEST(LegacyDriverStop, WaitsForARequestPendedBelowTheDriver)
{
    {
        TVantClient client;
        ASSERT_TRUE(client.Open());
        ASSERT_EQ(client.Attach(TestFsDevice), 0u);
    }
    ASSERT_EQ(SetTestFsPending(true), 0u);
    HANDLE file = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    uint8_t data[16] = {};
    OVERLAPPED at = {};
    at.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(ReadFile(file, data, sizeof(data), nullptr, &at));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));

    EXPECT_TRUE(StopVant()) << "the stop ends";
    // The driver host survived the stop: the file system below still answers, and the
    // read has completed with its data.
    EXPECT_EQ(SetTestFsPending(false), 0u);
    ASSERT_EQ(WaitForSingleObject(at.hEvent, WaitLimitMs), WAIT_OBJECT_0);
    DWORD bytes = 0;
    EXPECT_TRUE(GetOverlappedResult(file, &at, &bytes, FALSE));
    EXPECT_EQ(bytes, sizeof(data));
    EXPECT_EQ(data[0], TESTFS_READ_BYTE(0));
    CloseHandle(at.hEvent);
    CloseHandle(file);

    // And the driver starts again.
    ASSERT_TRUE(RestartVant(nullptr, 0));
    TVantClient client;
    ASSERT_TRUE(client.Open());
    uint32_t version = 0;
    EXPECT_EQ(client.Control(VANT_IOCTL_GET_VERSION, nullptr, 0, &version, 4), 0u);
}

}  // namespace
