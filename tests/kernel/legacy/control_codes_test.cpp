/*
 * Sends control codes to the driver through TVantClient and compares the error, the bytes returned
 * and the values written with exact expectations. The buffer and switch tests need only an open
 * client; the later ones also attach to the test file system's device and open a file on it, so
 * that records are queued to read back. The last test restarts the driver with other settings and
 * ends by setting the usual ones again. Clients live in a test or an inner block, so that each is
 * gone before the next one opens or the driver restarts.
 */
#include <gtest/gtest.h>

#include "support/driver_install.h"
#include "driver_services.h"

namespace {

TEST(LegacyControlCodes, AnswerWithTheirBufferRules)
{
    TVantClient client;
    ASSERT_TRUE(client.Open()) << GetLastError();
    uint32_t value = 0;
    DWORD returned = 0;

    EXPECT_EQ(client.Control(VANT_IOCTL_GET_VERSION, nullptr, 0, &value, 4, &returned), 0u);
    EXPECT_EQ(value, 0x17700001u);
    EXPECT_EQ(returned, 4u);
    // Two bytes cannot hold the four-byte version: the request fails instead of returning part of
    // it.
    EXPECT_EQ(client.Control(VANT_IOCTL_GET_VERSION, nullptr, 0, &value, 2), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // The driver fills 13 counters of 4 bytes, 52 in all, and the array has room for one more. 52
    // and 51 bytes test both sides of the smallest size accepted.
    uint32_t statistics[14] = {};
    EXPECT_EQ(client.Control(VANT_IOCTL_GET_STATISTICS, nullptr, 0, statistics, 52, &returned), 0u);
    EXPECT_EQ(returned, 52u);
    EXPECT_EQ(client.Control(VANT_IOCTL_GET_STATISTICS, nullptr, 0, statistics, 51),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(client.Control(VANT_IOCTL_RESET_STATISTICS, nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(client.Control(VANT_IOCTL_GET_STATISTICS, nullptr, 0, statistics, 52), 0u);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(statistics[i], 0u) << i;

    // The options are two 32-bit values taken together: 8 bytes pass, and the first value alone is
    // refused.
    uint32_t options[2] = {1000, 10000};
    EXPECT_EQ(client.Control(VANT_IOCTL_SET_OPTIONS, options, 8, nullptr, 0), 0u);
    EXPECT_EQ(client.Control(VANT_IOCTL_SET_OPTIONS, options, 4, nullptr, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    char log[16];
    EXPECT_EQ(client.Control(VANT_IOCTL_READ_LOG, nullptr, 0, log, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(client.Control(VANT_IOCTL_LIST_DEVICES, nullptr, 0, log, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(client.Control(0x84028, nullptr, 0, log, 16), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // Names must be whole UTF-16 characters, at least one.
    EXPECT_EQ(client.Control(VANT_IOCTL_ATTACH, L"\\Device\\X", 3, nullptr, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(client.Control(VANT_IOCTL_ATTACH, L"", 0, nullptr, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(client.Control(VANT_IOCTL_ATTACH, L"", 2, nullptr, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Detaching an unknown name is an invalid parameter, unlike attaching to a missing device,
    // which reports that the file was not found.
    EXPECT_EQ(client.Detach(L"\\Device\\NoSuchDevice"), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(LegacyControlCodes, SwitchesAnswerTheValueInForce)
{
    TVantClient client;
    ASSERT_TRUE(client.Open());
    // Both switches must be off on entry, since the first query expects 0. Each pass turns its
    // switch off again, so later tests start from the same state.
    for (DWORD code : {VANT_IOCTL_CONTROL_DEVICES, VANT_IOCTL_NEW_VOLUMES}) {
        uint32_t request = VANT_SWITCH_QUERY;
        // A preset that is no switch value, so an answer the driver did not write cannot pass for
        // 0 or 1.
        uint32_t answer = 0xABCD;
        DWORD returned = 0;
        EXPECT_EQ(client.Control(code, &request, 4, &answer, 4, &returned), 0u);
        EXPECT_EQ(answer, 0u);
        EXPECT_EQ(returned, 4u);
        request = VANT_SWITCH_ON;
        EXPECT_EQ(client.Control(code, &request, 4, &answer, 4, &returned), 0u);
        EXPECT_EQ(answer, 1u);  // automatic attachment is the default mode
        request = 7;  // not a request: success and nothing written
        answer = 0xABCD;
        EXPECT_EQ(client.Control(code, &request, 4, &answer, 4, &returned), 0u);
        EXPECT_EQ(returned, 0u);
        EXPECT_EQ(answer, 0xABCDu);
        request = VANT_SWITCH_OFF;
        EXPECT_EQ(client.Control(code, &request, 4, &answer, 4, &returned), 0u);
        EXPECT_EQ(answer, 0u);
        EXPECT_EQ(client.Control(code, &request, 3, &answer, 4), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(client.Control(code, &request, 4, &answer, 3), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(LegacyControlDevice, ServesOneClientAtATime)
{
    TVantClient owner;
    ASSERT_TRUE(owner.Open());
    // Attaching comes before the open below, or the create would leave no record in the queue.
    ASSERT_EQ(owner.Attach(TestFsDevice), 0u);

    // Leave a record in the owner's queue.
    HANDLE file = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    {
        // A second client is refused; a host that hands out a handle anyway gets nothing through it.
        TVantClient second(false);
        if (second.Open()) {
            uint32_t version = 0;
            EXPECT_EQ(second.Control(VANT_IOCTL_GET_VERSION, nullptr, 0, &version, 4),
                      static_cast<DWORD>(ERROR_ACCESS_DENIED));
        }
    }
    // Closing the refused handle did not flush the owner's queue.
    std::string log = owner.ReadAll();
    auto records = SplitRecords(log);
    ASSERT_FALSE(records.empty());
    // Major function 0 is the create. The file is still open here, so its close cannot be what
    // filled the queue.
    EXPECT_EQ(reinterpret_cast<const VANT_IRP_RECORD*>(records[0])->MajorFunction, 0u);
    CloseHandle(file);
}

// The options are read from the service key when the driver starts.
TEST(LegacyOptions, ComeFromTheServiceKey)
{
    ASSERT_TRUE(RestartVant(L"AttachMode", 1));
    {
        TVantClient client;
        ASSERT_TRUE(client.Open());
        // Without automatic attachment the switches cannot be turned on.
        uint32_t request = VANT_SWITCH_ON;
        uint32_t answer = 0;
        // The request itself succeeds; only the answer tells that the switch is unavailable.
        EXPECT_EQ(client.Control(VANT_IOCTL_NEW_VOLUMES, &request, 4, &answer, 4), 0u);
        EXPECT_EQ(answer, VANT_SWITCH_UNAVAILABLE);
        EXPECT_EQ(client.Control(VANT_IOCTL_CONTROL_DEVICES, &request, 4, &answer, 4), 0u);
        EXPECT_EQ(answer, VANT_SWITCH_UNAVAILABLE);
    }
    ASSERT_TRUE(RestartVant(L"AttachMode", 2));
    ASSERT_TRUE(RestartVant(L"MaxRecords", 2));
    {
        TVantClient client;
        ASSERT_TRUE(client.Open());
        ASSERT_EQ(client.Attach(TestFsDevice), 0u);
        HANDLE file = CreateFileW(L"\\\\.\\VantTestFs", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // With room for two records, the create takes the first place and one read the second. The
        // other two reads find the queue full and share one emergency record, so three records
        // come back, not four.
        TestFsCommand({.Command = TESTFS_FASTIO_READ_MANY, .Length = 4, .Count = 3});
        CloseHandle(file);
        std::string log = client.ReadAll();
        auto records = SplitRecords(log);
        ASSERT_EQ(records.size(), 3u);  // create, one read, then the emergency record
        EXPECT_EQ(records[2]->Flags, 0xA0000000u | VANT_RECORD_FAST_IO);
    }
    // Lifts the limit of two records, which would otherwise stay in force for tests that run
    // later.
    ASSERT_TRUE(RestartVant(L"MaxRecords", 10000));
}

}  // namespace
