// Dialog 132 against the real service manager, under a service name of the tests' own.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "config/startup_state.h"
#include "res/resource.h"
#include "support/dialog_finder.h"
#include "support/wait.h"
#include "ui/dialogs/service_dialog.h"

namespace {

constexpr const wchar_t* TestServiceName = L"VantrelDialogTest";
constexpr const wchar_t* Caption = L"Configure Vantrel as service";
constexpr DWORD WaitMs = WaitLimitMs;
constexpr const wchar_t* GroupOrderKey = L"System\\CurrentControlSet\\Control\\ServiceGroupOrder";
// Not sorted: the list keeps the system's order.
const std::vector<std::wstring> TestGroups = {L"System Reserved", L"Boot Bus Extender", L"FSFilter Activity Monitor",
                                              L"TDI"};

struct TServiceConfig {
    bool Exists = false;
    DWORD Type = 0, StartType = 0, ErrorControl = 0;
    std::wstring BinaryPath, Group, DisplayName, Description;
};

TServiceConfig QueryTestService()
{
    TServiceConfig result;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, GENERIC_READ);
    SC_HANDLE service = manager ? OpenServiceW(manager, TestServiceName, SERVICE_QUERY_CONFIG) : nullptr;
    if (service) {
        alignas(8) BYTE buffer[8192];
        DWORD needed = 0;
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
        if (QueryServiceConfigW(service, config, sizeof(buffer), &needed)) {
            result.Exists = true;
            result.Type = config->dwServiceType;
            result.StartType = config->dwStartType;
            result.ErrorControl = config->dwErrorControl;
            result.BinaryPath = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
            result.Group = config->lpLoadOrderGroup ? config->lpLoadOrderGroup : L"";
            result.DisplayName = config->lpDisplayName ? config->lpDisplayName : L"";
        }
        auto* description = reinterpret_cast<SERVICE_DESCRIPTIONW*>(buffer);
        if (QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, buffer, sizeof(buffer), &needed) &&
            description->lpDescription)
            result.Description = description->lpDescription;
        CloseServiceHandle(service);
    }
    if (manager)
        CloseServiceHandle(manager);
    return result;
}

void DeleteTestService()
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenServiceW(manager, TestServiceName, DELETE) : nullptr;
    if (service) {
        DeleteService(service);
        CloseServiceHandle(service);
    }
    if (manager)
        CloseServiceHandle(manager);
}

// A registration made as another copy of the program (or a user) may have left it.
bool CreateTestService(DWORD type, DWORD startType, const wchar_t* group, const wchar_t* binaryPath)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? CreateServiceW(manager, TestServiceName, TestServiceName, SERVICE_ALL_ACCESS, type,
                                                 startType, SERVICE_ERROR_IGNORE, binaryPath, group, nullptr,
                                                 nullptr, nullptr, nullptr)
                                : nullptr;
    if (service)
        CloseServiceHandle(service);
    if (manager)
        CloseServiceHandle(manager);
    return service != nullptr;
}

std::wstring ModulePath()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring ItemText(HWND dialog, int id)
{
    return WindowText(GetDlgItem(dialog, id));
}

int Selection(HWND dialog, int id)
{
    return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
}

std::vector<std::wstring> ListItems(HWND dialog, int id)
{
    std::vector<std::wstring> items;
    int count = static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = L"";
        SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

// As the user's choice in the drop-down list: the selection, then its notification.
void Choose(HWND dialog, int id, int index)
{
    HWND list = GetDlgItem(dialog, id);
    SendMessageW(list, CB_SETCURSEL, index, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// Typing into the edit: WM_SETTEXT notifies the dialog with EN_CHANGE before it returns.
void Type(HWND dialog, int id, const wchar_t* text)
{
    SendDlgItemMessageW(dialog, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

void ClickAllow(HWND dialog)
{
    SendDlgItemMessageW(dialog, IDC_SERVICE_ALLOW, BM_CLICK, 0, 0);
}

bool Checked(HWND dialog)
{
    return SendDlgItemMessageW(dialog, IDC_SERVICE_ALLOW, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The dialog on a thread of its own, worked from the test's thread.
class TDialogRun {
public:
    TDialogRun()
    {
        Thread = std::thread([this] { Result = ShowServiceDialog(nullptr); });
        Dialog = WaitForProcessDialog(GetCurrentProcessId(), Caption, WaitMs);
    }
    ~TDialogRun()
    {
        if (IsWindow(Dialog))
            PostMessageW(Dialog, WM_COMMAND, IDCANCEL, 0);
        if (Thread.joinable())
            Thread.join();
    }
    // Presses OK; answers the box that follows and returns its caption and text.
    std::wstring PressOk()
    {
        ClickButton(Dialog, IDOK);
        HWND box = nullptr;
        // A box, or the dialog gone without one.
        WaitUntil(
            [&] {
                for (const wchar_t* caption : {L"Error", L"Information"})
                    if (HWND found = WaitForProcessDialog(GetCurrentProcessId(), caption, 0))
                        box = found;
                return box || !IsWindow(Dialog);
            },
            WaitMs);
        if (!box)
            return L"<no box>";
        std::wstring text = WindowText(box) + L": " + MessageBoxText(box);
        ClickButton(box, IDOK);
        WaitUntil([&] { return !IsWindow(box); }, WaitMs);
        return text;
    }
    // True while the dialog runs: its thread answers only from the dialog's own loop,
    // and a dialog that ended has no window left.
    bool StillOpen()
    {
        DWORD_PTR answer = 0;
        return SendMessageTimeoutW(Dialog, WM_NULL, 0, 0, SMTO_NORMAL, WaitMs, &answer) && IsWindow(Dialog);
    }
    INT_PTR Finish()
    {
        if (Thread.joinable())
            Thread.join();
        return Result;
    }

    HWND Dialog = nullptr;

private:
    std::thread Thread;
    std::atomic<INT_PTR> Result{-2};
};

class ServiceDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        SavedName = OwnServiceName;
        OwnServiceName = TestServiceName;
        DeleteTestService();
        ASSERT_FALSE(QueryTestService().Exists);
        // The tests' own group list; the prefix's own is put back afterwards.
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, GroupOrderKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        SavedGroups.resize(4096);
        DWORD bytes = static_cast<DWORD>(SavedGroups.size());
        HadGroups = RegQueryValueExW(key, L"List", nullptr, nullptr, SavedGroups.data(), &bytes) == ERROR_SUCCESS;
        SavedGroups.resize(HadGroups ? bytes : 0);
        std::wstring list;
        for (const std::wstring& group : TestGroups)
            list += group + L'\0';
        list += L'\0';
        RegSetValueExW(key, L"List", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                       static_cast<DWORD>(list.size() * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    void TearDown() override
    {
        DeleteTestService();
        OwnServiceName = SavedName;
        HKEY key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, GroupOrderKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            if (HadGroups)
                RegSetValueExW(key, L"List", 0, REG_MULTI_SZ, SavedGroups.data(),
                               static_cast<DWORD>(SavedGroups.size()));
            else
                RegDeleteValueW(key, L"List");
            RegCloseKey(key);
        }
    }
    const wchar_t* SavedName = nullptr;
    std::vector<BYTE> SavedGroups;
    bool HadGroups = false;
};

TEST_F(ServiceDialogTest, WithoutAServiceCheckingTheBoxPreparesAManualStartAndOkCreatesIt)
{
    {
        TDialogRun run;
        HWND dialog = run.Dialog;
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(Checked(dialog));
        EXPECT_EQ(ItemText(dialog, IDC_SERVICE_RUNNING_AS), L"Vantrel is running as application");
        EXPECT_EQ(ItemText(dialog, IDC_SERVICE_CONFIGURED), L"Vantrel is not configured to run as service");
        EXPECT_EQ(ListItems(dialog, IDC_SERVICE_START_TYPE),
                  (std::vector<std::wstring>{L"System start", L"Automatic start", L"Manual start", L"Disabled"}));
        std::vector<std::wstring> groups = TestGroups;
        groups.push_back(L"<no group>");
        EXPECT_EQ(ListItems(dialog, IDC_SERVICE_GROUP), groups);
        EXPECT_EQ(Selection(dialog, IDC_SERVICE_GROUP), 4);  // no group: "<no group>"
        EXPECT_EQ(Selection(dialog, IDC_SERVICE_START_TYPE), -1);
        for (int id : {IDC_SERVICE_START_LABEL, IDC_SERVICE_START_TYPE, IDC_SERVICE_GROUP_LABEL, IDC_SERVICE_GROUP,
                       IDC_SERVICE_COMMAND_LABEL, IDC_SERVICE_COMMAND_LINE, IDC_SERVICE_COMMAND_HELP})
            EXPECT_FALSE(IsControlEnabled(dialog, id)) << id;
        EXPECT_NE(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0), 0);

        // The warning is red on a transparent background.
        HDC dc = CreateCompatibleDC(nullptr);
        LRESULT brush = SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_SERVICE_WARNING)));
        EXPECT_EQ(GetTextColor(dc), RGB(255, 0, 0));
        EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
        EXPECT_EQ(brush, reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)));
        DeleteDC(dc);

        ClickAllow(dialog);
        EXPECT_TRUE(Checked(dialog));
        EXPECT_EQ(Selection(dialog, IDC_SERVICE_START_TYPE), 2);  // "Manual start"
        EXPECT_EQ(ItemText(dialog, IDC_SERVICE_COMMAND_LINE), L"/attach:C:");
        for (int id : {IDC_SERVICE_START_TYPE, IDC_SERVICE_GROUP, IDC_SERVICE_COMMAND_LINE, IDC_SERVICE_COMMAND_HELP})
            EXPECT_TRUE(IsControlEnabled(dialog, id)) << id;
        EXPECT_EQ(run.PressOk(), L"Information: The Vantrel service has been successfully set");
        EXPECT_EQ(run.Finish(), IDOK);
    }
    TServiceConfig config = QueryTestService();
    ASSERT_TRUE(config.Exists);
    EXPECT_EQ(config.Type, 0x110u);
    EXPECT_EQ(config.StartType, static_cast<DWORD>(SERVICE_DEMAND_START));
    EXPECT_EQ(config.ErrorControl, static_cast<DWORD>(SERVICE_ERROR_IGNORE));
    EXPECT_EQ(config.BinaryPath, L"\"" + ModulePath() + L"\" /attach:C:");
    EXPECT_EQ(config.Group, L"");
    EXPECT_EQ(config.DisplayName, TestServiceName);
    EXPECT_EQ(config.Description, L"File access monitoring tool (service version)");

    TDialogRun again;
    ASSERT_NE(again.Dialog, nullptr);
    EXPECT_TRUE(Checked(again.Dialog));
    EXPECT_EQ(ItemText(again.Dialog, IDC_SERVICE_CONFIGURED), L"Vantrel is configured to run as service");
    EXPECT_EQ(ItemText(again.Dialog, IDC_SERVICE_COMMAND_LINE), L"/attach:C:");
    EXPECT_EQ(Selection(again.Dialog, IDC_SERVICE_START_TYPE), 2);
    // Nothing changed: OK closes without a word.
    ClickButton(again.Dialog, IDOK);
    EXPECT_EQ(again.Finish(), IDCANCEL);
}

// The service runs the program under the system account: a program whose folder other
// users can change is not registered, and the message names the folder.
TEST_F(ServiceDialogTest, AProgramInAFolderOthersCanChangeIsNotRegistered)
{
    std::wstring folder = ModulePath().substr(0, ModulePath().rfind(L'\\'));
    SetEnvironmentVariableW(L"VANTREL_TEST_SECURITY", (folder + L"=O:BAD:(A;;FA;;;BA)(A;;FA;;;BU)").c_str());
    TDialogRun run;
    ASSERT_NE(run.Dialog, nullptr);
    ClickAllow(run.Dialog);
    std::wstring text = run.PressOk();
    SetEnvironmentVariableW(L"VANTREL_TEST_SECURITY", nullptr);
    EXPECT_EQ(text.substr(0, text.find(L"\n", text.find(L"\n") + 1)),
              L"Error: The Vantrel service was not registered: the folder\n" + folder);
    EXPECT_NE(text.find(L"users other than administrators and the system can change " + folder), std::wstring::npos)
        << text;
    EXPECT_TRUE(run.StillOpen());
    EXPECT_FALSE(QueryTestService().Exists);
}

TEST_F(ServiceDialogTest, BootStartShowsNoStartTypeAndOkAsksForOne)
{
    ASSERT_TRUE(CreateTestService(SERVICE_KERNEL_DRIVER, SERVICE_BOOT_START, nullptr,
                                  L"\\SystemRoot\\System32\\drivers\\VantrelDialogTest.sys"));
    TDialogRun run;
    ASSERT_NE(run.Dialog, nullptr);
    EXPECT_TRUE(Checked(run.Dialog));
    EXPECT_EQ(Selection(run.Dialog, IDC_SERVICE_START_TYPE), -1);
    Type(run.Dialog, IDC_SERVICE_COMMAND_LINE, L"/attach:D:");
    EXPECT_EQ(run.PressOk(), L"Error: Please, choose start type for the service");
    EXPECT_TRUE(run.StillOpen());
    // The failed OK cleared the changed flag: a second OK closes.
    ClickButton(run.Dialog, IDOK);
    EXPECT_EQ(run.Finish(), IDCANCEL);
    EXPECT_EQ(QueryTestService().StartType, static_cast<DWORD>(SERVICE_BOOT_START));
}

TEST_F(ServiceDialogTest, GroupsAreSelectedKeptSetAndRemoved)
{
    struct TCase {
        const wchar_t* Group;   // the service's group before
        int Shown;              // the selection the dialog shows
        int Chosen;             // the user's choice, -1 none
        const wchar_t* After;   // the group after OK
    };
    const TCase cases[] = {
        {L"fsfilter activity monitor", 2, -1, L"FSFilter Activity Monitor"},  // matched without regard to case
        {L"No Such Group", -1, -1, L"No Such Group"},                       // unknown: kept
        {L"TDI", 3, 4, L""},                                                // "<no group>" removes it
        {nullptr, 4, 1, L"Boot Bus Extender"},
    };
    for (const TCase& c : cases) {
        DeleteTestService();
        ASSERT_TRUE(CreateTestService(SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, c.Group, L"\"C:\\x.exe\" /a"));
        TDialogRun run;
        ASSERT_NE(run.Dialog, nullptr);
        EXPECT_EQ(Selection(run.Dialog, IDC_SERVICE_GROUP), c.Shown) << c.Shown;
        if (c.Chosen >= 0)
            Choose(run.Dialog, IDC_SERVICE_GROUP, c.Chosen);
        else
            Type(run.Dialog, IDC_SERVICE_COMMAND_LINE, L"/attach:C:");
        EXPECT_EQ(run.PressOk(), L"Information: The Vantrel service has been successfully set");
        EXPECT_EQ(run.Finish(), IDOK);
        EXPECT_EQ(QueryTestService().Group, c.After) << c.Shown;
    }
}

TEST_F(ServiceDialogTest, ClearingTheBoxDeletesTheServiceAndAMissingOneAllTheSame)
{
    for (bool exists : {true, false}) {
        DeleteTestService();
        if (exists) {
            ASSERT_TRUE(CreateTestService(SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, nullptr,
                                          L"\"C:\\x.exe\""));
        }
        TDialogRun run;
        ASSERT_NE(run.Dialog, nullptr);
        EXPECT_EQ(Checked(run.Dialog), exists);
        if (!exists)
            ClickAllow(run.Dialog);  // checked, then cleared again: a change
        ClickAllow(run.Dialog);
        EXPECT_FALSE(Checked(run.Dialog));
        EXPECT_EQ(run.PressOk(), L"Information: The Vantrel service has been deleted.") << exists;
        EXPECT_EQ(run.Finish(), IDOK);
        EXPECT_FALSE(QueryTestService().Exists);
    }
}

TEST_F(ServiceDialogTest, TheCommandLineIsWhatFollowsTheExecutable)
{
    struct TCase {
        const wchar_t* BinaryPath;
        const wchar_t* Shown;
    };
    const TCase cases[] = {
        {L"\"C:\\Program Files\\Vantrel Tools\\Vantrel.exe\" /attach:C: /winlogon", L"/attach:C: /winlogon"},
        {L"\"C:\\Program Files\\Vantrel.exe\"    /psoff", L"/psoff"},
        {L"\"C:\\Program Files\\Vantrel.exe\"", L""},
        {L"C:\\Vantrel\\Vantrel.exe  -attach:D:", L"-attach:D:"},
        {L"C:\\Vantrel\\Vantrel.exe", L""},
    };
    for (const TCase& c : cases) {
        DeleteTestService();
        ASSERT_TRUE(CreateTestService(SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, nullptr, c.BinaryPath));
        TDialogRun run;
        ASSERT_NE(run.Dialog, nullptr);
        EXPECT_EQ(ItemText(run.Dialog, IDC_SERVICE_COMMAND_LINE), c.Shown) << c.BinaryPath;
    }
}

TEST_F(ServiceDialogTest, ATypedCommandLineFollowsTheQuotedPathAndComesBackAsTyped)
{
    struct TCase {
        const wchar_t* Typed;
        const wchar_t* Stored;  // after the quoted path and one blank; null: nothing after the path
        const wchar_t* Shown;
    };
    const TCase cases[] = {
        {L"/attach:\"\\Device\\Some Volume\" /winlogon", L"/attach:\"\\Device\\Some Volume\" /winlogon",
         L"/attach:\"\\Device\\Some Volume\" /winlogon"},
        {L"   /psoff", L"/psoff", L"/psoff"},
        {L"", nullptr, L""},
    };
    for (const TCase& c : cases) {
        DeleteTestService();
        {
            TDialogRun run;
            ASSERT_NE(run.Dialog, nullptr);
            ClickAllow(run.Dialog);
            Type(run.Dialog, IDC_SERVICE_COMMAND_LINE, c.Typed);
            EXPECT_EQ(run.PressOk(), L"Information: The Vantrel service has been successfully set");
            EXPECT_EQ(run.Finish(), IDOK);
        }
        std::wstring quoted = L"\"" + ModulePath() + L"\"";
        EXPECT_EQ(QueryTestService().BinaryPath, c.Stored ? quoted + L" " + c.Stored : quoted) << c.Typed;
        TDialogRun again;
        ASSERT_NE(again.Dialog, nullptr);
        EXPECT_EQ(ItemText(again.Dialog, IDC_SERVICE_COMMAND_LINE), c.Shown) << c.Typed;
    }
}

}  // namespace
