// Starting a service created earlier with another image path: the path is rewritten and
// the start tried once more. Wine answers a missing image with its own error, so the
// start's answers are scripted; the service, its registry key and the rewrite are real.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "config/startup_state.h"
#include "drivers/driver_service.h"

namespace {

constexpr const wchar_t* ServiceName = L"VantrelPathTest";
constexpr const wchar_t* ServiceKey = L"System\\CurrentControlSet\\Services\\VantrelPathTest";
// Relative form of a path that CreateAndStartService would not write itself. The tests tell an
// untouched registry value from a rewritten one by comparing with this text, so it must differ
// from what GetDriverImagePath gives for ServiceName.
constexpr const wchar_t* ElsewherePath = L"System32\\Drivers\\Elsewhere.sys";

// Reads the value straight from the registry, so the tests see what is stored at that moment. A
// key that cannot be opened gives a text no real path equals, which makes the comparison fail with
// a readable message.
std::wstring ImagePath()
{
    wchar_t path[MAX_PATH] = L"";
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return L"<no key>";
    // One character is held back from the size offered: a value stored without its terminator
    // still ends at a zero from the initializer.
    DWORD bytes = sizeof(path) - sizeof(wchar_t);
    RegQueryValueExW(key, L"ImagePath", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &bytes);
    RegCloseKey(key);
    return path;
}

// The errors the scripted starts answer in turn (0: started), and the image path each saw.
std::vector<DWORD> Answers;
// The size doubles as the number of starts made so far and as the index of the next answer.
std::vector<std::wstring> PathsSeen;

// Has the signature of StartServiceW, so CreateAndStartService can call it in that function's
// place. With Answers {ERROR_FILE_NOT_FOUND, 0} the first call fails and the second succeeds.
BOOL WINAPI ScriptedStart(SC_HANDLE, DWORD, LPCWSTR*)
{
    // A start beyond the script fails with an error that no case expects. The answer is picked
    // before the push below, which moves the index on.
    DWORD error = PathsSeen.size() < Answers.size() ? Answers[PathsSeen.size()] : ERROR_GEN_FAILURE;
    PathsSeen.push_back(ImagePath());
    // Set last, because the registry calls in ImagePath may change the thread's last error.
    SetLastError(error);
    return error == 0;
}

// One service serves the whole suite; SetUp puts its path and the script back, and the tests call
// it again before every case of their tables.
class ServiceStart : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager, nullptr);
        SC_HANDLE service = CreateServiceW(manager, ServiceName, ServiceName, SERVICE_ALL_ACCESS,
                                           SERVICE_FILE_SYSTEM_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                           ElsewherePath, nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(service, nullptr) << GetLastError();
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
    }
    static void TearDownTestSuite()
    {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE service = OpenServiceW(manager, ServiceName, DELETE);
        // The service is only marked for deletion here; it goes once the last open handle to it is
        // closed.
        DeleteService(service);
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
    }
    void SetUp() override
    {
        HKEY key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, ServiceKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        // Written directly to the key, with the terminator counted in the size.
        RegSetValueExW(key, L"ImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(ElsewherePath),
                       static_cast<DWORD>((wcslen(ElsewherePath) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        ASSERT_EQ(ImagePath(), ElsewherePath);
        Answers.clear();
        PathsSeen.clear();
    }
};

TEST_F(ServiceStart, AMissingImageRewritesThePathAndStartsAgain)
{
    wchar_t ownPath[MAX_PATH];
    GetDriverImagePath(ServiceName, ownPath, MAX_PATH);
    // Each case needs two answers, since the failure message below prints both.
    struct TCase {
        std::vector<DWORD> Answers;
        DWORD Result;
        size_t Starts;
    } cases[] = {
        {{ERROR_FILE_NOT_FOUND, 0}, 0, 2},
        {{ERROR_INVALID_NAME, 0}, 0, 2},
        {{ERROR_FILE_NOT_FOUND, ERROR_SERVICE_ALREADY_RUNNING}, 0, 2},
        // The second failure is the one reported.
        {{ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND}, ERROR_FILE_NOT_FOUND, 2},
        {{ERROR_INVALID_NAME, ERROR_ACCESS_DENIED}, ERROR_ACCESS_DENIED, 2},
    };
    for (const TCase& c : cases) {
        SetUp();
        Answers = c.Answers;
        EXPECT_EQ(CreateAndStartService(ServiceName, ScriptedStart), c.Result) << c.Answers[0] << "/" << c.Answers[1];
        // Fatal on a mismatch, because the next lines index both elements.
        ASSERT_EQ(PathsSeen.size(), c.Starts);
        EXPECT_EQ(PathsSeen[0], ElsewherePath);
        // The second start already saw the new path, so the rewrite came before the retry and not
        // after it.
        EXPECT_EQ(PathsSeen[1], ownPath);
        // The new path stays even in the cases where the second start failed.
        EXPECT_EQ(ImagePath(), ownPath);
    }
}

// Only the two errors of the test above lead to a rewrite. A service that already runs counts as
// started, and the other errors come back unchanged after a single start.
TEST_F(ServiceStart, OtherAnswersLeaveThePathAlone)
{
    struct TCase {
        DWORD Answer;
        DWORD Result;
    } cases[] = {
        {0, 0},
        {ERROR_SERVICE_ALREADY_RUNNING, 0},
        {ERROR_SERVICE_DISABLED, ERROR_SERVICE_DISABLED},
        {ERROR_DLL_INIT_FAILED, ERROR_DLL_INIT_FAILED},
    };
    for (const TCase& c : cases) {
        SetUp();
        Answers = {c.Answer};
        EXPECT_EQ(CreateAndStartService(ServiceName, ScriptedStart), c.Result) << c.Answer;
        EXPECT_EQ(PathsSeen.size(), 1u) << c.Answer;
        EXPECT_EQ(ImagePath(), ElsewherePath) << c.Answer;
    }
}

// Reports success without loading anything, as the group test needs only the service's creation.
BOOL WINAPI StartsAtOnce(SC_HANDLE, DWORD, LPCWSTR*)
{
    return TRUE;
}

std::wstring LoadOrderGroupOf(const wchar_t* serviceName)
{
    std::wstring group = L"<no service>";
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, serviceName, SERVICE_QUERY_CONFIG) : nullptr;
    DWORD bytes = 0;
    // The first call offers no room and must fail with the size needed. The strings lie in the
    // same block as the structure, so the group is copied out while config is alive.
    if (service && !QueryServiceConfigW(service, nullptr, 0, &bytes) && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        std::vector<BYTE> config(bytes);
        auto* fields = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data());
        if (QueryServiceConfigW(service, fields, bytes, &bytes))
            group = fields->lpLoadOrderGroup ? fields->lpLoadOrderGroup : L"";
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return group;
}

// The service's load order group follows the system version of the start-up facts:
// "Filter" before Windows XP (5.1), "FSFilter Activity Monitor" from it on.
TEST(ServiceCreation, TheLoadOrderGroupFollowsTheSystemVersion)
{
    constexpr const wchar_t* name = L"VantrelGroupTest";
    // The version holds the major number in the high byte and the minor in the low one: 0x0501 is
    // 5.1.
    struct TCase {
        uint32_t Version;
        const wchar_t* Group;
    } cases[] = {
        {0x0500, L"Filter"},
        {0x0501, L"FSFilter Activity Monitor"},
        {0x0502, L"FSFilter Activity Monitor"},
        {0x0601, L"FSFilter Activity Monitor"},
    };
    // OsVersion is shared with the code under test, so the value found is put back after the loop.
    uint32_t savedVersion = OsVersion;
    for (const TCase& c : cases) {
        // The group is checked on a fresh service for each version. The deletion must also give 0
        // for a service that does not exist, as on a first pass with no leftover.
        ASSERT_EQ(DeleteDriverService(name), 0u);
        OsVersion = c.Version;
        EXPECT_EQ(CreateAndStartService(name, StartsAtOnce), 0u) << std::hex << c.Version;
        EXPECT_EQ(LoadOrderGroupOf(name), c.Group) << std::hex << c.Version;
    }
    OsVersion = savedVersion;
    EXPECT_EQ(DeleteDriverService(name), 0u);
    EXPECT_FALSE(ServiceExists(name));
}

}  // namespace
