// The tool dialogs on their real templates, driven from a second thread as a user
// would: help text, about box, attach by name, driver choice and manual crash.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_interface.h"
#include "capture/create_capture_interface.h"
#include "capture/optional_functions.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "res/resource.h"
#include "support/dialog_finder.h"
#include "support/file_bytes.h"
#include "support/wait.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/attach_by_name_dialog.h"
#include "ui/dialogs/choose_driver_dialog.h"
#include "ui/dialogs/command_line_help_dialog.h"
#include "ui/dialogs/manual_crash_dialog.h"
#include "ui/toolkit/hyperlinks.h"

namespace {

constexpr DWORD DialogTimeoutMs = WaitLimitMs;

// Runs `show` (which opens a modal dialog on this thread) while `drive` works the
// dialog captioned `caption` from another thread. Returns what `show` returned.
INT_PTR RunDialog(const wchar_t* caption, const std::function<INT_PTR()>& show,
                  const std::function<void(HWND)>& drive)
{
    DWORD thread = GetCurrentThreadId();
    std::thread driver([&] {
        HWND dialog = WaitForThreadDialog(thread, caption, DialogTimeoutMs);
        EXPECT_NE(dialog, nullptr) << "no dialog";
        if (!dialog)
            return;
        drive(dialog);
    });
    INT_PTR result = show();
    driver.join();
    return result;
}

// A click handled before the call returns; only for clicks that open no modal window.
void ClickNow(HWND dialog, int id)
{
    SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

bool Checked(HWND dialog, int id)
{
    return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Answers the message box that `dialog`'s thread shows; returns its text.
std::wstring AnswerBox(HWND dialog, const wchar_t* caption, int button)
{
    HWND box = WaitForThreadDialog(GetWindowThreadProcessId(dialog, nullptr), caption, DialogTimeoutMs);
    if (!box)
        return L"<no box>";
    std::wstring text = MessageBoxText(box);
    ClickButton(box, button);
    WaitUntil([box] { return !IsWindow(box); });
    return text;
}

// ---- Command-line help -------------------------------------------------------------

// The help text as the user is to read it, line by line.
const char* const HelpLines[] = {
    "",
    " Vantrel command line options",
    " ============================",
    "",
    " Note that you can create a file \"Vantrel.cmd\" with the command line.",
    " If there are no command line options and this file is within the same folder",
    " as Vantrel.exe, the command line arguments will be loaded from Vantrel.cmd.",
    "",
    " /attach:DriveLetter",
    "",
    " Vantrel attaches to a volume with given DOS drive letter",
    " Examples: /attach:C /Attach:D:",
    "",
    " /attach:VolumeName",
    "",
    " Vantrel attaches to a volume with given native volume name",
    " Examples: /attach:\\Device\\LanmanRedirector",
    "",
    " /winlogon",
    "",
    " Vantrel can show itself on Winlogon desktop. Works only if runs",
    " as service. Does not work under Vista or newer. With combination",
    " of /winlogon and automatic running service, you can achieve watch",
    " action even before user logon. Use with caution, because this combination",
    " bypasses system logon and exposes your PC to everyone who turns your PC on.",
    "",
    " /psoff",
    "",
    " Only newly created processes (after Vantrel is launched) will",
    " be monitored.",
};

// The unattended-capture switches and opening a log file, after the thirty lines.
const char* const UnattendedHelpLines[] = {
    "",
    " /runtime:Seconds",
    "",
    " Vantrel captures for the given number of seconds (1 to 2147483), then",
    " closes itself as its close button would. No message box waits for a user:",
    " what it would have said is written to the file of /saveas with \".error.txt\"",
    " added to its name. The exit code is 0 when the log was saved, otherwise",
    " the error code of what failed.",
    "",
    " /saveas:FileName",
    "",
    " Vantrel saves the log to the file when it closes, without asking:",
    " as CSV (comma-separated values) when the name ends in .csv, as a",
    " Vantrel log file (every field, for Open ...) when it ends in .vlog,",
    " otherwise as text. The file's folder must exist.",
    "",
    " /minimized",
    "",
    " Vantrel starts with its main window minimized.",
    "",
    " Example of a capture nobody attends:",
    " Vantrel.exe /attach:C: /runtime:60 /saveas:C:\\Logs\\capture.csv /minimized",
    "",
    " /open:FileName (or the name of a .vlog file alone)",
    "",
    " Vantrel opens the log file and shows its rows. Started this way it",
    " installs no filter driver and captures nothing.",
    "",
    " /config:FileName",
    "",
    " Vantrel loads the saved configuration (a \".vconfig\" file written by",
    " File / Save configuration) before it starts to capture: its request,",
    " status and path filters, its columns and its display rules. A file",
    " that cannot be read is refused with the number of its line, and",
    " Vantrel ends without capturing.",
    " Example: /config:C:\\Traces\\dlls.vconfig /runtime:600 /saveas:C:\\Traces\\y.vlog",
};

std::string JoinLines(const char* const* lines, size_t count)
{
    std::string text;
    for (size_t line = 0; line < count; ++line)
        text += std::string(lines[line]) + "\r\n";
    return text;
}

std::string ExpectedHelpText()
{
    return JoinLines(HelpLines, std::size(HelpLines)) + JoinLines(UnattendedHelpLines, std::size(UnattendedHelpLines));
}

TEST(CommandLineHelp, ResourceHoldsTheThirtyLinesByteForByteThenTheUnattendedSwitches)
{
    static_assert(sizeof(HelpLines) / sizeof(HelpLines[0]) == 30);
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), L"RT_HELP_TEXT");
    ASSERT_NE(found, nullptr);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    std::string resource(bytes, SizeofResource(module, found));
    std::string thirty = JoinLines(HelpLines, std::size(HelpLines));
    EXPECT_EQ(resource.substr(0, thirty.size()), thirty);
    EXPECT_EQ(resource, ExpectedHelpText());
}

TEST(CommandLineHelp, DialogShowsTheTextReadOnly)
{
    std::string shown;
    LONG style = 0;
    HWND owner = nullptr;
    RunDialog(L"Vantrel command line switches",
              [] {
                  ShowCommandLineHelpDialog(nullptr);
                  return 0;
              },
              [&](HWND dialog) {
                  HWND edit = GetDlgItem(dialog, IDC_HELP_TEXT);
                  std::vector<char> text(4096);
                  GetWindowTextA(edit, text.data(), static_cast<int>(text.size()));
                  shown = text.data();
                  style = GetWindowLongW(edit, GWL_STYLE);
                  owner = GetWindow(dialog, GW_OWNER);
                  // "Close" ends it.
                  ClickButton(dialog, IDOK);
              });
    EXPECT_EQ(shown, ExpectedHelpText());
    EXPECT_TRUE(style & ES_MULTILINE);
    EXPECT_TRUE(style & ES_READONLY);
    EXPECT_TRUE(style & ES_AUTOHSCROLL);
    EXPECT_EQ(owner, nullptr);
}

// ---- About -------------------------------------------------------------------------

// A back-end that only names its driver's service, which is what the about box reads.
class TNamedCapture : public TXSpyInterface {
public:
    explicit TNamedCapture(const wchar_t* service) { ServiceName = service; }
    DWORD Connect(TReaderControl&) override { return ERROR_NOT_SUPPORTED; }
    DWORD DetachAll() override { return 0; }
    DWORD CheckVersion() override { return 0; }
    DWORD SetOptions(uint32_t, uint32_t) override { return 0; }
    DWORD SetNameQueryMethod(uint32_t) override { return 0; }
    bool GetControlDevices() override { return false; }
    DWORD SetControlDevices(bool) override { return 0; }
    bool GetNewVolumes() override { return false; }
    DWORD SetNewVolumes(bool) override { return 0; }
    DWORD FillVolumesMenu(HMENU) override { return 0; }
    DWORD AttachByName(const wchar_t*, const wchar_t*, bool) override { return 0; }
    DWORD GetStatistics(TDriverStatistics&) override { return ERROR_NOT_SUPPORTED; }
    DWORD ResetStatistics() override { return ERROR_NOT_SUPPORTED; }
    void FormatMoreInfo(const TLogEntry&, wchar_t* buffer, size_t, bool) override { buffer[0] = L'\0'; }
};

std::wstring DriversFolder()
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\Drivers\\";
}

// The version text that a file's own string table states ("1.6000.x.y"), a part of
// the version resource apart from the fixed numbers that the about box reads.
std::wstring StatedFileVersion(const std::wstring& file)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    std::vector<BYTE> block(size);
    wchar_t* text = nullptr;
    UINT length = 0;
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\FileVersion", reinterpret_cast<void**>(&text),
                        &length))
        return L"<none>";
    return text;
}

std::wstring AboutVersionLine()
{
    std::wstring line;
    RunDialog(L"About Vantrel",
              [] {
                  ShowAboutDialog(nullptr);
                  return 0;
              },
              [&](HWND dialog) {
                  line = WindowText(GetDlgItem(dialog, IDC_ABOUT_VERSIONS));
                  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);  // Escape ends it too
              });
    return line;
}

TEST(AboutDialog, ShowsTheProgramsAndTheActiveDriversVersions)
{
    struct TCase {
        const char* Name;
        std::wstring DriverSource;  // empty: no file; "<text>": a file without a version
        std::wstring DriverVersion;
    };
    std::wstring builtDriver = VANTREL_TEST_DRIVER;
    std::wstring stated = StatedFileVersion(builtDriver);
    ASSERT_EQ(stated.rfind(L"1.6000.", 0), 0u) << stated;
    const TCase cases[] = {
        {"driver with a version resource", builtDriver, stated},
        {"driver file without a version resource", L"<text>", L"0.0.0.0"},
        {"driver file missing", L"", L"0.0.0.0"},
    };
    TNamedCapture capture(L"VantrelAboutTest");
    CaptureInterface = &capture;
    std::wstring driverFile = DriversFolder() + L"VantrelAboutTest.sys";
    for (const TCase& c : cases) {
        DeleteFileW(driverFile.c_str());
        if (c.DriverSource == L"<text>") {
            HANDLE file = CreateFileW(driverFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            WriteFile(file, "not an image", 12, &written, nullptr);
            CloseHandle(file);
        } else if (!c.DriverSource.empty()) {
            ASSERT_TRUE(CopyFileW(c.DriverSource.c_str(), driverFile.c_str(), FALSE)) << c.Name;
        }
        // The program's version is the one its version resource gives: 1.0.0.0.
        EXPECT_EQ(AboutVersionLine(), L"Vantrel (GUI version 1.0.0.0, driver version " + c.DriverVersion + L")")
            << c.Name;
    }
    DeleteFileW(driverFile.c_str());
    CaptureInterface = nullptr;
    EXPECT_EQ(AboutVersionLine(), L"Vantrel (GUI version 1.0.0.0, driver version 0.0.0.0)") << "no back-end";
}

TEST(AboutDialog, LinksAreOwnerDrawnAddressesThatOpen)
{
    std::wstring texts[2];
    bool links[2] = {};
    HICON icon = nullptr;
    RunDialog(L"About Vantrel",
              [] {
                  ShowAboutDialog(nullptr);
                  return 0;
              },
              [&](HWND dialog) {
                  int ids[2] = {IDC_ABOUT_DOCUMENTATION_LINK, IDC_ABOUT_DRIVER_KIT_LINK};
                  for (int i = 0; i < 2; ++i) {
                      texts[i] = WindowText(GetDlgItem(dialog, ids[i]));
                      links[i] = QualifiesAsHyperlink(GetDlgItem(dialog, ids[i]));
                  }
                  icon = reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0));
                  ClickButton(dialog, IDOK);
              });
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(links[i]) << i;
        // A click opens only what the link helper can open: an "http://" address here.
        wchar_t target[256];
        HyperlinkTarget(texts[i].c_str(), target, 256);
        EXPECT_EQ(std::wstring(target), texts[i]) << i;
        EXPECT_EQ(texts[i].rfind(L"http://", 0), 0u) << i;
    }
    EXPECT_NE(texts[1].find(L"/windows-hardware/drivers/"), std::wstring::npos) << texts[1];
    EXPECT_NE(icon, nullptr);
}

// ---- Attach by name ----------------------------------------------------------------

class AttachByNameDialog : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t path[MAX_PATH + 16];
        ASSERT_TRUE(GetSettingsPath(path, MAX_PATH + 16));
        IniPath = path;
        DeleteFileW(IniPath.c_str());
    }
    void TearDown() override { DeleteFileW(IniPath.c_str()); }
    void WriteIni(const std::string& bytes) { ASSERT_TRUE(WriteFileBytes(IniPath, bytes)); }
    std::string ReadIni() { return ReadFileBytes(IniPath); }
    // The saved list as the system's own profile reader sees it.
    std::vector<std::wstring> SavedList()
    {
        std::vector<std::wstring> items;
        UINT count = GetPrivateProfileIntW(L"AttachByNameMRU", L"NumberOfItems", 0, IniPath.c_str());
        for (UINT i = 0; i < count && i < 100; ++i) {
            wchar_t item[300] = L"";
            GetPrivateProfileStringW(L"AttachByNameMRU", (L"Item" + std::to_wstring(i)).c_str(), L"", item, 300,
                                     IniPath.c_str());
            items.push_back(item);
        }
        return items;
    }
    static std::vector<std::wstring> Items(HWND dialog)
    {
        std::vector<std::wstring> items;
        HWND combo = GetDlgItem(dialog, IDC_ATTACH_NAME);
        LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t item[300] = L"";
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
            items.push_back(item);
        }
        return items;
    }
    // Opens the dialog; `drive` works it. Returns the result; the name lands in Name.
    INT_PTR Run(const std::function<void(HWND)>& drive)
    {
        return RunDialog(L"Attach to a device by name", [&] { return ShowAttachByNameDialog(nullptr, Name); }, drive);
    }
    std::wstring IniPath;
    wchar_t Name[AttachNameCapacity] = L"unchanged";
};

const std::vector<std::wstring> DefaultNames = {L"\\Device\\LanmanRedirector", L"\\Device\\WebDavRedirector",
                                                L"\\Device\\NetwareRedirector", L"\\Device\\NamedPipe",
                                                L"\\Device\\Mailslot"};

TEST_F(AttachByNameDialog, WithoutASavedListOffersTheFiveDeviceNames)
{
    std::vector<std::wstring> items;
    std::wstring selected;
    INT_PTR result = Run([&](HWND dialog) {
        items = Items(dialog);
        selected = WindowText(GetDlgItem(dialog, IDC_ATTACH_NAME));
        ClickButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(items, DefaultNames);
    EXPECT_EQ(selected, DefaultNames[0]);
    EXPECT_EQ(ReadIni(), "<missing>");  // Cancel saves nothing
}

TEST_F(AttachByNameDialog, ResetListThenOkSavesTheNameAndTheFive)
{
    WriteIni("[AttachByNameMRU]\r\nItem0=X:\r\nItem1=\\Device\\Old\r\nNumberOfItems=2\r\n");
    std::vector<std::wstring> before, after;
    INT_PTR result = Run([&](HWND dialog) {
        before = Items(dialog);
        ClickNow(dialog, IDC_ATTACH_RESET_LIST);
        after = Items(dialog);
        SetWindowTextW(GetDlgItem(dialog, IDC_ATTACH_NAME), L"C:");
        ClickButton(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(before, (std::vector<std::wstring>{L"X:", L"\\Device\\Old"}));
    EXPECT_EQ(after, DefaultNames);
    EXPECT_STREQ(Name, L"C:");
    std::vector<std::wstring> expected = {L"C:"};
    expected.insert(expected.end(), DefaultNames.begin(), DefaultNames.end());
    EXPECT_EQ(SavedList(), expected);
}

TEST_F(AttachByNameDialog, ResetListAloneSavesNothing)
{
    WriteIni("[AttachByNameMRU]\r\nItem0=X:\r\nNumberOfItems=1\r\n");
    std::string before = ReadIni();
    INT_PTR result = Run([&](HWND dialog) {
        ClickNow(dialog, IDC_ATTACH_RESET_LIST);
        ClickButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(ReadIni(), before);
}

// ---- Choose driver -----------------------------------------------------------------

class ChooseDriverDialog : public testing::Test {
protected:
    void SetUp() override
    {
        SavedAvailable = AvailableDrivers;
        RestartRequested = false;
    }
    void TearDown() override
    {
        AvailableDrivers = SavedAvailable;
        RestartRequested = false;
        Settings.FilterType = 1;
    }
    uint32_t SavedAvailable = 0;
};

constexpr int Radios[3] = {IDC_DRIVER_LEGACY, IDC_DRIVER_MINIFILTER, IDC_DRIVER_FILETRACE};
constexpr int Descriptions[3] = {IDC_DRIVER_LEGACY_TEXT, IDC_DRIVER_MINIFILTER_TEXT, IDC_DRIVER_FILETRACE_TEXT};

struct TDriverView {
    bool Enabled[3];
    bool DescriptionEnabled[3];
    bool Checked[3];
    bool Bold[3];
    std::wstring Current;
};

TDriverView ReadView(HWND dialog)
{
    TDriverView view{};
    for (int i = 0; i < 3; ++i) {
        view.Enabled[i] = IsControlEnabled(dialog, Radios[i]);
        view.DescriptionEnabled[i] = IsControlEnabled(dialog, Descriptions[i]);
        view.Checked[i] = Checked(dialog, Radios[i]);
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, Radios[i], WM_GETFONT, 0, 0)), sizeof(font),
                   &font);
        view.Bold[i] = font.lfWeight == FW_BOLD && font.lfHeight == 13;
    }
    view.Current = WindowText(GetDlgItem(dialog, IDC_DRIVER_CURRENT));
    return view;
}

TEST_F(ChooseDriverDialog, AvailabilityAndTheCurrentDriverShape)
{
    struct TCase {
        uint32_t Available;
        int32_t FilterType;
        bool Enabled[3];
        int Checked;  // index, -1 none
        const wchar_t* Name;
    };
    const TCase cases[] = {
        {0x7, 1, {true, true, true}, 0, L"Vantrel"},
        {0x7, 2, {true, true, true}, 1, L"MSpy"},
        {0x5, 3, {true, false, true}, 2, L"FileTrace"},
        // The current driver's choice disabled: nothing is checked.
        {0x1, 2, {true, false, false}, -1, L"MSpy"},
        {0x3, 0, {true, true, false}, -1, L"no"},
    };
    for (const TCase& c : cases) {
        AvailableDrivers = c.Available;
        Settings.FilterType = c.FilterType;
        TDriverView view{};
        INT_PTR result = RunDialog(L"Choose driver", [] { return ShowChooseDriverDialog(nullptr); },
                                   [&](HWND dialog) {
                                       view = ReadView(dialog);
                                       ClickButton(dialog, IDCANCEL);
                                   });
        EXPECT_EQ(result, IDCANCEL);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(view.Enabled[i], c.Enabled[i]) << c.Available << " radio " << i;
            EXPECT_EQ(view.DescriptionEnabled[i], c.Enabled[i]) << c.Available << " label " << i;
            EXPECT_EQ(view.Checked[i], c.Checked == i) << c.Available << "/" << c.FilterType << " radio " << i;
            EXPECT_TRUE(view.Bold[i]) << i;
        }
        EXPECT_EQ(view.Current, std::wstring(L"Currently, ") + c.Name +
                                    L" driver is used.\nChanging driver requires restart of Vantrel application.");
        EXPECT_EQ(Settings.FilterType, c.FilterType) << "Cancel changes nothing";
        EXPECT_FALSE(RestartRequested);
    }
}

TEST_F(ChooseDriverDialog, WithoutTheFilterManagerMSpyIsDisabled)
{
    // This prefix has no running filter manager service: what start-up works out.
    LoadOptionalFunctions();
    AvailableDrivers = DetermineAvailableDrivers();
    FreeOptionalFunctions();
    ASSERT_EQ(AvailableDrivers & AvailableMinifilter, 0u);
    Settings.FilterType = 1;
    TDriverView view{};
    RunDialog(L"Choose driver", [] { return ShowChooseDriverDialog(nullptr); },
              [&](HWND dialog) {
                  view = ReadView(dialog);
                  ClickButton(dialog, IDCANCEL);
              });
    EXPECT_FALSE(view.Enabled[1]);
    EXPECT_FALSE(view.DescriptionEnabled[1]);
    EXPECT_TRUE(view.Enabled[0]);
    EXPECT_TRUE(view.Checked[0]);
}

TEST_F(ChooseDriverDialog, OkStoresTheChoiceAndAsksOnlyOnAChange)
{
    struct TCase {
        const char* Name;
        int32_t Before;
        int Click;       // radio to click, 0 for none
        int Answer;      // button for the question, 0 when none is to come
        int32_t After;
        bool Restart;
    };
    const TCase cases[] = {
        {"same driver again", 1, IDC_DRIVER_LEGACY, 0, 1, false},
        {"another, Yes", 1, IDC_DRIVER_MINIFILTER, IDYES, 2, true},
        {"another, No: applies next start", 1, IDC_DRIVER_FILETRACE, IDNO, 3, false},
        {"none checked stores 0", 2, 0, IDYES, 0, true},
    };
    for (const TCase& c : cases) {
        AvailableDrivers = c.Before == 2 ? 0x5 : 0x7;  // the "none" case: MSpy unavailable
        Settings.FilterType = c.Before;
        RestartRequested = false;
        std::wstring question;
        INT_PTR result = RunDialog(L"Choose driver", [] { return ShowChooseDriverDialog(nullptr); },
                                   [&](HWND dialog) {
                                       if (c.Click)
                                           ClickNow(dialog, c.Click);
                                       ClickButton(dialog, IDOK);
                                       if (c.Answer)
                                           question = AnswerBox(dialog, L"Question", c.Answer);
                                   });
        // Without an expected question the dialog has ended on its own: no box held it.
        EXPECT_EQ(result, IDOK) << c.Name;
        EXPECT_EQ(Settings.FilterType, c.After) << c.Name;
        EXPECT_EQ(RestartRequested, c.Restart) << c.Name;
        if (c.Answer) {
            EXPECT_EQ(question,
                      L"To apply changes, Vantrel applicaton needs to be restarted. Do you want to restart Vantrel ?")
                << c.Name;
        }
    }
}

// ---- Manual crash ------------------------------------------------------------------

class ManualCrashDialog : public testing::Test {
protected:
    void SetUp() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\i8042prt"); }
    void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\i8042prt"); }
    static void CreateKey()
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, ManualCrashKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetValue(DWORD value)
    {
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, ManualCrashKey, ManualCrashValue, REG_DWORD, &value,
                                  sizeof(value)),
                  ERROR_SUCCESS);
    }
    // The stored value: "missing", or its type and number.
    static std::string Stored()
    {
        DWORD value = 0, type = 0, bytes = sizeof(value);
        if (RegGetValueW(HKEY_LOCAL_MACHINE, ManualCrashKey, ManualCrashValue, RRF_RT_ANY, &type, &value, &bytes) !=
            ERROR_SUCCESS)
            return "missing";
        return (type == REG_DWORD ? "dword " : "other ") + std::to_string(value);
    }
};

TEST_F(ManualCrashDialog, ShowsTheStoredStateAndWritesTheChoice)
{
    struct TCase {
        const char* Name;
        int Before;  // -1 missing
        bool ShownEnabled;
        int Click;
        std::string After;
    };
    const TCase cases[] = {
        {"missing value counts as off; enable writes 1", -1, false, IDC_CRASH_ENABLE, "dword 1"},
        {"enabled; disabling writes 0, not a deletion", 1, true, IDC_CRASH_DISABLE, "dword 0"},
        {"off stays 0", 0, false, 0, "dword 0"},
        {"any non-zero is on", 7, true, 0, "dword 1"},
    };
    for (const TCase& c : cases) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\i8042prt");
        CreateKey();
        if (c.Before >= 0)
            SetValue(static_cast<DWORD>(c.Before));
        bool enabled = false, disabled = false, bold = false;
        INT_PTR result = RunDialog(L"Configure manual system crash", [] { return ShowManualCrashDialog(nullptr); },
                                   [&](HWND dialog) {
                                       enabled = Checked(dialog, IDC_CRASH_ENABLE);
                                       disabled = Checked(dialog, IDC_CRASH_DISABLE);
                                       LOGFONTW font{};
                                       GetObjectW(reinterpret_cast<HFONT>(SendDlgItemMessageW(
                                                      dialog, IDC_CRASH_ENABLE, WM_GETFONT, 0, 0)),
                                                  sizeof(font), &font);
                                       bold = font.lfWeight == FW_BOLD;
                                       if (c.Click)
                                           ClickNow(dialog, c.Click);
                                       ClickButton(dialog, IDOK);
                                   });
        EXPECT_EQ(result, IDOK) << c.Name;
        EXPECT_EQ(enabled, c.ShownEnabled) << c.Name;
        EXPECT_EQ(disabled, !c.ShownEnabled) << c.Name;
        EXPECT_TRUE(bold) << c.Name;
        EXPECT_EQ(Stored(), c.After) << c.Name;
    }
}

TEST_F(ManualCrashDialog, CancelWritesNothing)
{
    CreateKey();
    RunDialog(L"Configure manual system crash", [] { return ShowManualCrashDialog(nullptr); },
              [&](HWND dialog) {
                  ClickNow(dialog, IDC_CRASH_ENABLE);
                  ClickButton(dialog, IDCANCEL);
              });
    EXPECT_EQ(Stored(), "missing");
}

TEST_F(ManualCrashDialog, AFailedWriteIsShownAndTheDialogStays)
{
    // Without the keyboard driver's key the value cannot be written.
    std::wstring text;
    bool stillOpen = false;
    INT_PTR result = RunDialog(L"Configure manual system crash", [] { return ShowManualCrashDialog(nullptr); },
                               [&](HWND dialog) {
                                   ClickNow(dialog, IDC_CRASH_ENABLE);
                                   ClickButton(dialog, IDOK);
                                   text = AnswerBox(dialog, L"Error", IDOK);
                                   // Handled once the OK handling that showed the box has returned.
                                   SendMessageW(dialog, WM_NULL, 0, 0);
                                   stillOpen = IsWindowVisible(dialog) != FALSE;
                                   ClickButton(dialog, IDCANCEL);
                               });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(stillOpen);
    wchar_t system[512] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_FILE_NOT_FOUND, 0,
                   system, 512, nullptr);
    std::wstring systemText = system;
    while (!systemText.empty() && (systemText.back() == L'\n' || systemText.back() == L'\r'))
        systemText.pop_back();
    EXPECT_EQ(text, L"Cannot save the manual crash setting\n" + systemText);
    EXPECT_EQ(Stored(), "missing");
}

}  // namespace
