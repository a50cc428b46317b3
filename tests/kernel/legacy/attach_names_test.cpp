#include <gtest/gtest.h>

#include <string>

#include "driver_services.h"

#include "checked_size.h"

namespace {

// The size of a prefix and a name joined: sums in 16 bits wrapped here once, and a
// 32,756-character name got a buffer of zero bytes.
TEST(LegacyNameJoin, SizesAreCheckedBeforeAnythingIsAllocated)
{
    struct TCase {
        SIZE_T PrefixChars;
        SIZE_T NameChars;
        bool Fits;
        SIZE_T Bytes;
    };
    const TCase cases[] = {
        {12, 0, true, 24},
        {12, 1, true, 26},
        {12, 512, true, 1048},
        {12, 513, false, 0},
        {12, 32755, false, 0},          // 65,534 bytes with the prefix: the most a counted string holds
        {12, 32756, false, 0},          // 65,536 bytes: wrapped to 0 in 16 bits
        {12, 32767, false, 0},
        {0x7FFF, 1, false, 0},          // the prefix alone is over the counted-string limit
        {~static_cast<SIZE_T>(0), 1, false, 0},      // the sum overflows
        {~static_cast<SIZE_T>(0) / 2 + 1, 0, false, 0},  // the product overflows
    };
    for (const TCase& c : cases) {
        SIZE_T bytes = 0;
        EXPECT_EQ(VantJoinedNameBytes(c.PrefixChars, c.NameChars, &bytes) != FALSE, c.Fits)
            << c.PrefixChars << " + " << c.NameChars;
        if (c.Fits) {
            EXPECT_EQ(bytes, c.Bytes) << c.PrefixChars << " + " << c.NameChars;
        }
    }
}

// Names sent to attach and detach, without a terminator: odd lengths and lengths past
// 0xFFFE are not names, a name longer than any device path is refused before the
// driver allocates for it, and the driver answers on afterwards.
TEST(LegacyNameJoin, AttachAndDetachRefuseNamesOfHostileLengths)
{
    TVantClient client;
    ASSERT_TRUE(client.Open()) << GetLastError();
    struct TCase {
        DWORD Bytes;
        DWORD AttachError;
        DWORD DetachError;
    };
    const TCase cases[] = {
        {1, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {2, ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER},  // "A": a name, of no device
        {3, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {1024, ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER},  // 512 characters: as long as a name may be
        {1026, ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_PARAMETER},
        {65510, ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_PARAMETER},
        {65512, ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_PARAMETER},
        {65534, ERROR_FILENAME_EXCED_RANGE, ERROR_INVALID_PARAMETER},
        {0x10000, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
    };
    std::wstring name(0x10000 / sizeof(wchar_t), L'A');
    for (const TCase& c : cases) {
        EXPECT_EQ(client.Control(VANT_IOCTL_ATTACH, name.data(), c.Bytes, nullptr, 0), c.AttachError) << c.Bytes;
        EXPECT_EQ(client.Control(VANT_IOCTL_DETACH, name.data(), c.Bytes, nullptr, 0), c.DetachError) << c.Bytes;
        uint32_t version = 0;
        ASSERT_EQ(client.Control(VANT_IOCTL_GET_VERSION, nullptr, 0, &version, 4), 0u) << c.Bytes;
        EXPECT_EQ(version, VANT_VERSION);
    }
    // A name of a device still attaches after all of them.
    EXPECT_EQ(client.Attach(TestFsDevice), 0u);
}

// A filter on a disk's stack would see power and removal requests it does not handle:
// attach by name takes file systems (and redirectors, pipes, mailslots) only.
TEST(LegacyAttachByName, ADeviceThatIsNotAFileSystemIsRefused)
{
    TVantClient client;
    ASSERT_TRUE(client.Open()) << GetLastError();
    // A disk that no file system mounted, opened directly by its driver's name.
    constexpr uint32_t StatusUnrecognizedVolume = 0xC000014F;
    EXPECT_EQ(TestFsCommand({.Command = TESTFS_MOUNT, .Count = 1}).Status, StatusUnrecognizedVolume);
    const size_t listed = client.ListDevices().size();
    EXPECT_EQ(client.Attach(TESTFS_DISK_DEVICE_PREFIX), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_EQ(client.ListDevices().size(), listed) << "nothing was attached";
    // A file system's device is taken.
    EXPECT_EQ(client.Attach(TestFsDevice), 0u);
}

}  // namespace
