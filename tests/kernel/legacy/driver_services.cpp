/*
 * Prepares the test drivers for the whole run and gives the tests a client for the driver's
 * control device. A global environment installs the drivers before the first test, then stops and
 * removes them after the last. The client owns one handle, and its requests go through Control,
 * which reduces DeviceIoControl to an error code and a byte count. Log reads return raw bytes;
 * SplitRecords checks them and cuts them into headers, from which RecordPath takes the text.
 */
#include "driver_services.h"

#include "support/driver_install.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Services, registry values and files of one test run; removed again at its end.
class TDriverEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        std::wstring error;
        ASSERT_TRUE(InstallTestDrivers(&error)) << testing::PrintToString(error);
    }
    void TearDown() override
    {
        EXPECT_TRUE(StopVant()) << "the driver unloads";
        RemoveTestDrivers();
    }
};

// Initializing this variable registers the environment before main runs the tests. GoogleTest owns
// the object and deletes it.
const testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new TDriverEnvironment);

}  // namespace

TVantClient::TVantClient(bool waitUntilAccepted)
{
    Handle = INVALID_HANDLE_VALUE;
    // Each attempt first closes the handle of the refused one. Only an "access denied" answer
    // leads to another attempt; if CreateFileW itself fails, the wait ends and Open() reports
    // false.
    auto openOnce = [&] {
        if (Open())
            CloseHandle(Handle);
        Handle = CreateFileW(VANT_DOS_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Wine hands out a handle even when the driver refused the open; the driver then
        // answers every control code through it with "access denied".
        uint32_t version = 0;
        return !waitUntilAccepted || !Open() ||
               Control(VANT_IOCTL_GET_VERSION, nullptr, 0, &version, sizeof(version)) != ERROR_ACCESS_DENIED;
    };
    WaitUntil(openOnce);
}

TVantClient::~TVantClient()
{
    if (Open())
        CloseHandle(Handle);
}

DWORD TVantClient::Control(DWORD code, const void* input, DWORD inputBytes, void* output, DWORD outputBytes,
                           DWORD* returned) const
{
    DWORD bytes = 0;
    BOOL ok = DeviceIoControl(Handle, code, const_cast<void*>(input), inputBytes, output, outputBytes, &bytes, nullptr);
    if (returned)
        *returned = ok ? bytes : 0;
    return ok ? 0 : GetLastError();
}

DWORD TVantClient::Attach(const wchar_t* name) const
{
    // The size is in bytes and includes the terminator: \Device\VantTestFs takes (18 + 1) * 2 =
    // 38.
    return Control(VANT_IOCTL_ATTACH, name, static_cast<DWORD>((wcslen(name) + 1) * sizeof(wchar_t)), nullptr, 0);
}

DWORD TVantClient::Detach(const wchar_t* name) const
{
    return Control(VANT_IOCTL_DETACH, name, static_cast<DWORD>((wcslen(name) + 1) * sizeof(wchar_t)), nullptr, 0);
}

DWORD TVantClient::SetMaxRecords(uint32_t maxRecords) const
{
    // The first option is the name allowance, so this call also sets that to 1000.
    uint32_t options[2] = {1000, maxRecords};
    return Control(VANT_IOCTL_SET_OPTIONS, options, sizeof(options), nullptr, 0);
}

std::vector<TVantClient::TListedDevice> TVantClient::ListDevices() const
{
    std::vector<char> list(65536);
    DWORD returned = 0;
    EXPECT_EQ(Control(VANT_IOCTL_LIST_DEVICES, nullptr, 0, list.data(), static_cast<DWORD>(list.size()), &returned),
              0u);
    EXPECT_EQ(returned % VANT_DEVICE_ENTRY_SIZE, 0u);
    std::vector<TListedDevice> devices;
    for (DWORD at = 0; at + VANT_DEVICE_ENTRY_SIZE <= returned; at += VANT_DEVICE_ENTRY_SIZE) {
        // An entry holds the logging flag in its first byte and the name from byte 2. wcsnlen
        // keeps a name that fills the entry from running into the next.
        auto* name = reinterpret_cast<const wchar_t*>(list.data() + at + 2);
        devices.push_back({list[at], std::wstring(name, wcsnlen(name, (VANT_DEVICE_ENTRY_SIZE - 2) / 2))});
    }
    return devices;
}

std::string TVantClient::ReadAll(DWORD bufferBytes) const
{
    std::string all;
    std::vector<char> buffer(bufferBytes);
    for (;;) {
        DWORD returned = 0;
        // An error ends the loop like an empty log does, and what was read so far is returned.
        if (Control(VANT_IOCTL_READ_LOG, nullptr, 0, buffer.data(), bufferBytes, &returned) != 0 || returned == 0)
            return all;
        all.append(buffer.data(), returned);
    }
}

std::string TVantClient::ReadAtLeast(size_t records) const
{
    std::string all;
    WaitUntil([&] {
        // Reading takes records out of the log, so each round must add to the earlier ones.
        all += ReadAll();
        return SplitRecords(all).size() >= records;
    });
    return all;
}

std::vector<const VANT_RECORD_HEADER*> SplitRecords(const std::string& log)
{
    std::vector<const VANT_RECORD_HEADER*> records;
    size_t offset = 0;
    while (offset < log.size()) {
        auto* header = reinterpret_cast<const VANT_RECORD_HEADER*>(log.data() + offset);
        EXPECT_GE(header->Length, VANT_RECORD_MIN_LENGTH);
        EXPECT_EQ(header->Length % 8, 0u);
        EXPECT_LE(offset + header->Length, log.size());
        // The checks above only report. This stops the walk, which a length of 0 would otherwise
        // repeat forever at the same offset.
        if (header->Length < VANT_RECORD_MIN_LENGTH || offset + header->Length > log.size())
            break;
        records.push_back(header);
        offset += header->Length;
    }
    return records;
}

std::wstring RecordPath(const VANT_RECORD_HEADER* record)
{
    auto* path = reinterpret_cast<const wchar_t*>(reinterpret_cast<const char*>(record) + VANT_RECORD_PATH_OFFSET);
    // Lengths are rounded up to 8 bytes, so the limit can include padding; the terminator ends the
    // path before it.
    size_t limit = (record->Length - VANT_RECORD_PATH_OFFSET) / sizeof(wchar_t);
    return std::wstring(path, wcsnlen(path, limit));
}
