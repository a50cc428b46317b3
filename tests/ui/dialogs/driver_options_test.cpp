// The driver option dialogs, run for real over a registry key of the test's own: the
// values they show, what OK writes, and which driver hears of it.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <thread>

#include "capture/create_capture_interface.h"
#include "drivers/driver_option_keys.h"
#include "drivers/registry_values.h"
#include "kernel/legacy/vant_protocol.h"
#include "kernel/minifilter/mspy_protocol.h"
#include "res/resource.h"
#include "support/dialog_finder.h"
#include "support/wait.h"
#include "ui/dialogs/boot_logging_dialog.h"
#include "ui/dialogs/mspy_options_dialog.h"
#include "ui/dialogs/vant_options_dialog.h"
#include "ui/options_capture.h"
#include "ui/toolkit/count_field.h"
#include "ui/toolkit/dialog_helpers.h"

namespace {

constexpr const wchar_t* TestRoot = L"Software\\VantrelTests\\DriverOptions";
constexpr const wchar_t* VantCaption = L"Vantrel driver options";
constexpr const wchar_t* MSpyCaption = L"MSpy driver options";
constexpr const wchar_t* BootCaption = L"FileTrace driver options";
constexpr const wchar_t* DrivesKey =
    L"System\\CurrentControlSet\\Control\\WMI\\AutoLogger\\FileTraceSession\\{127D46AF-4AD3-489F-9165-F00BA64D5467}";
constexpr const wchar_t* SessionKey = L"System\\CurrentControlSet\\Control\\WMI\\AutoLogger\\FileTraceSession";

std::wstring Text(uint32_t id)
{
    wchar_t text[512] = L"";
    LoadStringW(GetModuleHandleW(nullptr), id, text, 512);
    return text;
}

// Every test starts from an empty root key of its own, where the dialogs find the
// services' keys; no active back-end unless the test sets one.
class DriverOptions : public testing::Test {
protected:
    void SetUp() override
    {
        DeleteKeyTree(HKEY_CURRENT_USER, TestRoot);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, TestRoot, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Root, nullptr),
                  ERROR_SUCCESS);
        SetDriverOptionsRoot(Root);
        CaptureInterface = nullptr;
    }
    void TearDown() override
    {
        CaptureInterface = nullptr;
        SetDriverOptionsRoot(nullptr);
        RegCloseKey(Root);
        DeleteKeyTree(HKEY_CURRENT_USER, TestRoot);
    }

    void Set(const wchar_t* path, const wchar_t* name, DWORD value)
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(Root, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), ERROR_SUCCESS);
        WriteRegistryDword(key, name, value);
        RegCloseKey(key);
    }
    // The value, or `missing` when the key or the value is absent.
    DWORD Get(const wchar_t* path, const wchar_t* name, DWORD missing = 0xDEADBEEF)
    {
        HKEY key;
        if (RegOpenKeyExW(Root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return missing;
        DWORD value = ReadRegistryDword(key, name, missing);
        RegCloseKey(key);
        return value;
    }
    bool KeyExists(const wchar_t* path)
    {
        HKEY key;
        if (RegOpenKeyExW(Root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    HKEY Root = nullptr;
};

// Runs a modal dialog on this thread while `drive` works it from another one, as a
// user would; the result of the dialog.
INT_PTR RunDialog(const wchar_t* caption, const std::function<INT_PTR()>& show,
                  const std::function<void(HWND dialog, DWORD thread)>& drive)
{
    DWORD thread = GetCurrentThreadId();
    std::thread driver([&] {
        HWND dialog = WaitForThreadDialog(thread, caption, WaitLimitMs);
        if (!dialog) {
            ADD_FAILURE() << "no dialog";
            return;
        }
        drive(dialog, thread);
        // Whatever the test did, the dialog ends.
        if (IsWindow(dialog) && IsWindowVisible(dialog))
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    INT_PTR result = show();
    driver.join();
    return result;
}

// Presses a button and returns once its handler has run: for buttons that open no
// message box.
void Press(HWND dialog, int id)
{
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Presses a button whose handler shows a message box: answers the box and returns its
// text ("" when none came) once the handler has gone on past it.
std::wstring PressExpectingBox(HWND dialog, DWORD thread, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    HWND box = WaitForThreadDialog(thread, L"Error", WaitLimitMs);
    if (!box)
        return L"";
    std::wstring text = MessageBoxText(box);
    ClickButton(box, IDOK);
    WaitUntil([&] { return !IsWindow(box); });
    // Handled after the box's own loop has ended: the handler has returned by then.
    SendMessageW(dialog, WM_NULL, 0, 0);
    return text;
}

std::wstring ItemText(HWND dialog, int id)
{
    return WindowText(GetDlgItem(dialog, id));
}

HWND FocusOf(DWORD thread)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(thread, &info);
    return info.hwndFocus;
}

INT_PTR ShowVant()
{
    return ShowVantOptions(nullptr);
}

INT_PTR ShowMSpy()
{
    return ShowMSpyOptions(nullptr);
}

// ---- Legacy driver options -------------------------------------------------------

TEST_F(DriverOptions, AnEmptyVantKeyShowsWhatTheDriverWillDo)
{
    LRESULT start = -2, items = 0;
    std::wstring records, names;
    int radio = -2;
    UINT logging = 99;
    INT_PTR result = RunDialog(VantCaption, ShowVant, [&](HWND dialog, DWORD) {
        items = SendDlgItemMessageW(dialog, IDC_VANT_START, CB_GETCOUNT, 0, 0);
        start = SendDlgItemMessageW(dialog, IDC_VANT_START, CB_GETCURSEL, 0, 0);
        records = ItemText(dialog, IDC_MAX_RECORDS);
        names = ItemText(dialog, IDC_MAX_NAMES);
        radio = GetCheckedRadio(dialog, IDC_ATTACH_ON_DEMAND);
        logging = IsDlgButtonChecked(dialog, IDC_LOG_NEW_VOLUMES);
        Press(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(items, 4);
    EXPECT_EQ(start, 3);  // On demand
    EXPECT_EQ(records, L"10000");
    EXPECT_EQ(names, L"1000");
    // The driver attaches to every volume when the key names no mode.
    EXPECT_EQ(radio, 1);
    EXPECT_EQ(logging, static_cast<UINT>(BST_UNCHECKED));
    EXPECT_FALSE(KeyExists(VantOptionsKey));  // Cancel writes nothing
}

TEST_F(DriverOptions, StoredVantValuesShowAsTheDriverReadsThem)
{
    struct TCase {
        DWORD Start, AttachMode, LogNewVolumes;
        LRESULT Selection;
        int Radio;
        UINT Checked;
    };
    const TCase cases[] = {
        {0, 1, 1, 0, 0, BST_CHECKED},
        {2, 2, 0, 2, 1, BST_UNCHECKED},
        // Only mode 2 attaches by itself; any other is on demand.
        {1, 0, 5, 1, 0, BST_CHECKED},
        {3, 7, 0, 3, 0, BST_UNCHECKED},
        // A start type the list lacks selects nothing.
        {9, 2, 0, CB_ERR, 1, BST_UNCHECKED},
    };
    for (const TCase& c : cases) {
        Set(VantOptionsKey, L"Start", c.Start);
        Set(VantOptionsKey, L"AttachMode", c.AttachMode);
        Set(VantOptionsKey, L"LogNewVolumes", c.LogNewVolumes);
        Set(VantOptionsKey, L"MaxRecords", 20000000);
        LRESULT selection = -2;
        int radio = -2;
        UINT checked = 99;
        std::wstring records;
        RunDialog(VantCaption, ShowVant, [&](HWND dialog, DWORD) {
            selection = SendDlgItemMessageW(dialog, IDC_VANT_START, CB_GETCURSEL, 0, 0);
            radio = GetCheckedRadio(dialog, IDC_ATTACH_ON_DEMAND);
            checked = IsDlgButtonChecked(dialog, IDC_LOG_NEW_VOLUMES);
            records = ItemText(dialog, IDC_MAX_RECORDS);
        });
        EXPECT_EQ(selection, c.Selection) << c.Start;
        EXPECT_EQ(radio, c.Radio) << c.AttachMode;
        EXPECT_EQ(checked, c.Checked) << c.LogNewVolumes;
        EXPECT_EQ(records, L"20000000");  // shown as stored, beyond the up-down's range
    }
}

TEST_F(DriverOptions, ACountThatIsNoCountBeepsFocusesItsFieldAndWritesNothing)
{
    struct TCase {
        const wchar_t* Records;
        const wchar_t* Names;
        int Focus;
    };
    const TCase cases[] = {
        {L"12ab", L"1000", IDC_MAX_RECORDS},
        {L"abc", L"1000", IDC_MAX_RECORDS},
        {L"", L"1000", IDC_MAX_RECORDS},
        {L"0", L"1000", IDC_MAX_RECORDS},  // no record could be kept
        {L"-5", L"1000", IDC_MAX_RECORDS},
        {L"5000", L"x", IDC_MAX_NAMES},
        {L"5000", L"0", IDC_MAX_NAMES},
    };
    for (const TCase& c : cases) {
        bool open = false;
        HWND focus = nullptr, expected = nullptr;
        RunDialog(VantCaption, ShowVant, [&](HWND dialog, DWORD thread) {
            SetDlgItemTextW(dialog, IDC_MAX_RECORDS, c.Records);
            SetDlgItemTextW(dialog, IDC_MAX_NAMES, c.Names);
            Press(dialog, IDOK);
            open = IsWindowVisible(dialog) != FALSE;
            focus = FocusOf(thread);
            expected = GetDlgItem(dialog, c.Focus);
        });
        EXPECT_TRUE(open) << testing::PrintToString(std::wstring(c.Records));
        EXPECT_EQ(focus, expected) << testing::PrintToString(std::wstring(c.Records));
        EXPECT_FALSE(KeyExists(VantOptionsKey)) << testing::PrintToString(std::wstring(c.Records));
    }
}

TEST_F(DriverOptions, OkWritesTheVantValuesBoundedAsTheDriverBoundsThem)
{
    INT_PTR result = RunDialog(VantCaption, ShowVant, [&](HWND dialog, DWORD) {
        SendDlgItemMessageW(dialog, IDC_VANT_START, CB_SETCURSEL, 1, 0);
        SetDlgItemTextW(dialog, IDC_MAX_RECORDS, L"1000000");  // the most the driver keeps
        SetDlgItemTextW(dialog, IDC_MAX_NAMES, L" 500 ");
        CheckRadio(dialog, IDC_ATTACH_ON_DEMAND, 0);
        CheckDlgButton(dialog, IDC_LOG_NEW_VOLUMES, BST_CHECKED);
        Press(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Get(VantOptionsKey, L"Start"), 1u);
    EXPECT_EQ(Get(VantOptionsKey, L"MaxRecords"), 1000000u);
    EXPECT_EQ(Get(VantOptionsKey, L"MaxNames"), 500u);
    EXPECT_EQ(Get(VantOptionsKey, L"AttachMode"), 1u);
    EXPECT_EQ(Get(VantOptionsKey, L"LogNewVolumes"), 1u);

    result = RunDialog(VantCaption, ShowVant, [&](HWND dialog, DWORD) {
        CheckRadio(dialog, IDC_ATTACH_ON_DEMAND, 1);
        CheckDlgButton(dialog, IDC_LOG_NEW_VOLUMES, BST_UNCHECKED);
        Press(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Get(VantOptionsKey, L"AttachMode"), 2u);
    EXPECT_EQ(Get(VantOptionsKey, L"LogNewVolumes"), 0u);

    // One more than the driver accepts, records or names: refused with the largest
    // accepted value named, the field focused, nothing stored.
    for (int field : {IDC_MAX_RECORDS, IDC_MAX_NAMES}) {
        std::wstring box;
        HWND focus = nullptr, expected = nullptr;
        bool open = false;
        result = RunDialog(VantCaption, ShowVant, [&](HWND dialog, DWORD thread) {
            SetDlgItemTextW(dialog, IDC_MAX_RECORDS, field == IDC_MAX_RECORDS ? L"1000001" : L"999999");
            SetDlgItemTextW(dialog, IDC_MAX_NAMES, field == IDC_MAX_NAMES ? L"1000001" : L"999999");
            box = PressExpectingBox(dialog, thread, IDOK);
            open = IsWindowVisible(dialog) != FALSE;
            focus = FocusOf(thread);
            expected = GetDlgItem(dialog, field);
        });
        EXPECT_EQ(result, IDCANCEL) << field;
        EXPECT_TRUE(open) << field;
        EXPECT_EQ(focus, expected) << field;
        EXPECT_EQ(box, L"The driver accepts at most 1000000 here.\nEnter a count from 1 to 1000000.") << field;
        EXPECT_EQ(Get(VantOptionsKey, L"MaxRecords"), 1000000u) << field;
        EXPECT_EQ(Get(VantOptionsKey, L"MaxNames"), 500u) << field;
    }
}

// The counts are kept as typed; the dialog says how many records and names the driver
// really holds at once.
TEST_F(DriverOptions, TheVantDialogShowsTheDriversPoolCeiling)
{
    wchar_t text[256] = L"";
    RunDialog(VantCaption, ShowVant, [&](HWND dialog, DWORD) {
        GetDlgItemTextW(dialog, IDC_VANT_POOL_CEILING, text, 256);
        Press(dialog, IDCANCEL);
    });
    EXPECT_EQ(std::wstring(text), L"Whatever these counts say, the driver holds at most " +
                                      std::to_wstring(VANT_POOL_CEILING_ENTRIES) +
                                      L" records and file names together (64 MB of memory).");
}

// The minifilter keeps no more records than its pool ceiling: the largest count it holds
// is stored, one more is refused with that count named, never stored as another number.
TEST_F(DriverOptions, TheMSpyRecordCountStopsAtThePoolCeiling)
{
    const std::wstring largest = std::to_wstring(MSPY_MAX_RECORDS_LIMIT);
    INT_PTR result = RunDialog(MSpyCaption, ShowMSpy, [&](HWND dialog, DWORD) {
        SetDlgItemTextW(dialog, IDC_MAX_RECORDS, largest.c_str());
        Press(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Get(MSpyOptionsKey, L"MaxRecords"), MSPY_MAX_RECORDS_LIMIT);
    std::wstring box;
    result = RunDialog(MSpyCaption, ShowMSpy, [&](HWND dialog, DWORD thread) {
        SetDlgItemTextW(dialog, IDC_MAX_RECORDS, std::to_wstring(MSPY_MAX_RECORDS_LIMIT + 1).c_str());
        box = PressExpectingBox(dialog, thread, IDOK);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(box, L"The driver accepts at most " + largest + L" here.\nEnter a count from 1 to " + largest + L".");
    EXPECT_EQ(Get(MSpyOptionsKey, L"MaxRecords"), MSPY_MAX_RECORDS_LIMIT);
}

TEST_F(DriverOptions, WithoutAChoiceTheStoredStartTypeAndAttachModeStay)
{
    Set(VantOptionsKey, L"Start", 9);
    INT_PTR result = RunDialog(VantCaption, ShowVant, [&](HWND dialog, DWORD) {
        CheckRadio(dialog, IDC_ATTACH_ON_DEMAND, -1);
        Press(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Get(VantOptionsKey, L"Start"), 9u);  // never 0xFFFFFFFF
    EXPECT_EQ(Get(VantOptionsKey, L"AttachMode"), 0xDEADBEEFu);
    EXPECT_EQ(Get(VantOptionsKey, L"MaxRecords"), 10000u);
}

// The counts go to the running legacy driver only; any other driver finds them in the
// key at its next start.
TEST_F(DriverOptions, VantOptionsReachOnlyARunningLegacyDriver)
{
    struct TCase {
        const wchar_t* Service;
        bool Connected;
        const wchar_t* Call;  // null: none
    };
    const TCase cases[] = {
        {L"Vant", true, L"SetOptions(3000,200)"},
        {L"Vant", false, nullptr},
        {L"MSpy", true, nullptr},
        {L"FileTrace", true, nullptr},
    };
    for (const TCase& c : cases) {
        TOptionsCapture capture(c.Service, 0x7E, c.Connected);
        CaptureInterface = &capture;
        INT_PTR result = RunDialog(VantCaption, ShowVant, [&](HWND dialog, DWORD) {
            SetDlgItemTextW(dialog, IDC_MAX_RECORDS, L"3000");
            SetDlgItemTextW(dialog, IDC_MAX_NAMES, L"200");
            Press(dialog, IDOK);
        });
        CaptureInterface = nullptr;
        EXPECT_EQ(result, IDOK) << c.Service;
        if (c.Call) {
            ASSERT_EQ(capture.Calls.size(), 1u) << c.Service;
            EXPECT_EQ(capture.Calls[0], c.Call);
        } else {
            EXPECT_TRUE(capture.Calls.empty()) << c.Service;
        }
        EXPECT_EQ(Get(VantOptionsKey, L"MaxRecords"), 3000u) << c.Service;
    }
}

TEST_F(DriverOptions, ALegacyDriverThatRefusesTheCountsKeepsTheDialogOpen)
{
    TOptionsCapture capture(L"Vant", 0x7E, true);
    capture.OptionResult = ERROR_INVALID_PARAMETER;
    CaptureInterface = &capture;
    std::wstring box;
    bool open = false;
    INT_PTR result = RunDialog(VantCaption, ShowVant, [&](HWND dialog, DWORD thread) {
        SetDlgItemTextW(dialog, IDC_MAX_RECORDS, L"4000");
        box = PressExpectingBox(dialog, thread, IDOK);
        open = IsWindowVisible(dialog) != FALSE;
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(box, Text(IDS_OPTIONS_NOT_APPLIED));
    EXPECT_TRUE(open);
    EXPECT_EQ(Get(VantOptionsKey, L"MaxRecords"), 4000u);  // stored before the driver was asked
}

TEST(CountField, ParsesDecimalCountsOfTheUpDownsRange)
{
    struct TCase {
        const wchar_t* Text;
        bool Valid;
        uint32_t Value;
    };
    const TCase cases[] = {
        {L"1", true, 1},           {L"10000000", true, 10000000}, {L" 42 ", true, 42}, {L"007", true, 7},
        // Counts above a driver's limit are parsed: the field refuses them by name.
        {L"4294967295", true, 4294967295u},
        {L"0", false, 0},          {L"10000001", true, 10000001}, {L"", false, 0},     {L"  ", false, 0},
        {L"4294967297", false, 0}, {L"1 2", false, 0},            {L"+3", false, 0},   {L"3.5", false, 0},
    };
    for (const TCase& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(ParseCount(c.Text, &value), c.Valid) << testing::PrintToString(std::wstring(c.Text));
        if (c.Valid) {
            EXPECT_EQ(value, c.Value);
        }
    }
}

// ---- Minifilter options ------------------------------------------------------------

TEST_F(DriverOptions, TheNameQueryMethodSelectsItsItemAndDescribesItself)
{
    struct TCase {
        DWORD Method;  // 0xDEADBEEF: absent
        LRESULT Selection;
        uint32_t Description;
    };
    const TCase cases[] = {
        {0xDEADBEEF, 3, 107}, {0x400, 3, 107}, {0x100, 0, 104}, {0x200, 1, 105},
        {0x300, 2, 106},      {0, CB_ERR, 108}, {0x150, CB_ERR, 108}, {0x500, CB_ERR, 108},
    };
    for (const TCase& c : cases) {
        DeleteKeyTree(Root, MSpyOptionsKey);
        if (c.Method != 0xDEADBEEF)
            Set(MSpyOptionsKey, L"NameQueryMethod", c.Method);
        LRESULT selection = -2, items = 0;
        std::wstring description, records;
        RunDialog(MSpyCaption, ShowMSpy, [&](HWND dialog, DWORD) {
            items = SendDlgItemMessageW(dialog, IDC_NAME_QUERY_METHOD, CB_GETCOUNT, 0, 0);
            selection = SendDlgItemMessageW(dialog, IDC_NAME_QUERY_METHOD, CB_GETCURSEL, 0, 0);
            description = ItemText(dialog, IDC_NAME_QUERY_TEXT);
            records = ItemText(dialog, IDC_MAX_RECORDS);
        });
        EXPECT_EQ(items, 4);
        EXPECT_EQ(selection, c.Selection) << std::hex << c.Method;
        EXPECT_EQ(description, Text(c.Description)) << std::hex << c.Method;
        EXPECT_EQ(records, L"10000");
    }
    EXPECT_EQ(Text(108), L" ");
}

TEST_F(DriverOptions, ChoosingAMethodShowsItsDescriptionAtOnce)
{
    std::wstring second, fourth;
    RunDialog(MSpyCaption, ShowMSpy, [&](HWND dialog, DWORD) {
        HWND combo = GetDlgItem(dialog, IDC_NAME_QUERY_METHOD);
        SendMessageW(combo, CB_SETCURSEL, 1, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_NAME_QUERY_METHOD, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
        second = ItemText(dialog, IDC_NAME_QUERY_TEXT);
        SendMessageW(combo, CB_SETCURSEL, 3, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_NAME_QUERY_METHOD, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
        fourth = ItemText(dialog, IDC_NAME_QUERY_TEXT);
    });
    EXPECT_EQ(second, Text(105));
    EXPECT_EQ(fourth, Text(107));
    EXPECT_NE(second, fourth);
}

TEST_F(DriverOptions, MSpyOptionsAreStoredAndReachOnlyARunningMinifilter)
{
    struct TCase {
        const wchar_t* Service;
        int Selection;
        DWORD StoredMethod;  // what the key holds afterwards
        std::vector<std::wstring> Calls;
    };
    const TCase cases[] = {
        {L"MSpy", 2, 0x300, {L"SetOptions(7000,0)", L"SetNameQueryMethod(768)"}},
        // Without a selection the stored method stays, and none is sent.
        {L"MSpy", -1, 0, {L"SetOptions(7000,0)"}},
        {L"Vant", 0, 0x100, {}},
    };
    for (const TCase& c : cases) {
        Set(MSpyOptionsKey, L"NameQueryMethod", 0);
        TOptionsCapture capture(c.Service, 0x6F, true);
        CaptureInterface = &capture;
        INT_PTR result = RunDialog(MSpyCaption, ShowMSpy, [&](HWND dialog, DWORD) {
            SetDlgItemTextW(dialog, IDC_MAX_RECORDS, L"7000");
            SendDlgItemMessageW(dialog, IDC_NAME_QUERY_METHOD, CB_SETCURSEL, static_cast<WPARAM>(c.Selection), 0);
            Press(dialog, IDOK);
        });
        CaptureInterface = nullptr;
        EXPECT_EQ(result, IDOK) << c.Service;
        EXPECT_EQ(Get(MSpyOptionsKey, L"MaxRecords"), 7000u);
        EXPECT_EQ(Get(MSpyOptionsKey, L"NameQueryMethod"), c.StoredMethod) << c.Selection;
        EXPECT_EQ(capture.Calls, c.Calls) << c.Service << c.Selection;
    }
}

TEST_F(DriverOptions, AMinifilterThatRefusesTheOptionsKeepsTheDialogOpen)
{
    TOptionsCapture capture(L"MSpy", 0x6F, true);
    capture.OptionResult = 1003;
    CaptureInterface = &capture;
    std::wstring box;
    bool open = false;
    RunDialog(MSpyCaption, ShowMSpy, [&](HWND dialog, DWORD thread) {
        box = PressExpectingBox(dialog, thread, IDOK);
        open = IsWindowVisible(dialog) != FALSE;
    });
    EXPECT_EQ(box, Text(IDS_OPTIONS_NOT_APPLIED));
    EXPECT_TRUE(open);
    EXPECT_EQ(Get(MSpyOptionsKey, L"NameQueryMethod"), 0x400u);
}

TEST_F(DriverOptions, LettersAsTheMinifiltersCountWriteNothing)
{
    bool open = false;
    HWND focus = nullptr, edit = nullptr;
    RunDialog(MSpyCaption, ShowMSpy, [&](HWND dialog, DWORD thread) {
        SetDlgItemTextW(dialog, IDC_MAX_RECORDS, L"many");
        Press(dialog, IDOK);
        open = IsWindowVisible(dialog) != FALSE;
        focus = FocusOf(thread);
        edit = GetDlgItem(dialog, IDC_MAX_RECORDS);
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(focus, edit);
    EXPECT_FALSE(KeyExists(MSpyOptionsKey));
}

// ---- Boot logging ----------------------------------------------------------------

// Drives C (fixed), D (CD-ROM) and Z (network).
DWORD TestDrives()
{
    return (1u << 2) | (1u << 3) | (1u << 25);
}

UINT TestDriveType(const wchar_t* root)
{
    switch (root[0]) {
    case L'C':
        return DRIVE_FIXED;
    case L'D':
        return DRIVE_CDROM;
    case L'Z':
        return DRIVE_REMOTE;
    }
    return DRIVE_NO_ROOT_DIR;
}

const TDriveProbe TestProbe = {TestDrives, TestDriveType};

INT_PTR ShowBoot()
{
    return ShowBootLogging(nullptr, TestProbe);
}

struct TDriveRow {
    std::wstring Text;
    bool Checked;
};

std::vector<TDriveRow> DriveRows(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_BOOT_DRIVES);
    std::vector<TDriveRow> rows;
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        wchar_t text[16] = L"";
        LVITEMW item{};
        item.pszText = text;
        item.cchTextMax = 16;
        SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        rows.push_back({text, ListView_GetCheckState(list, row) != 0});
    }
    return rows;
}

void CheckDrive(HWND dialog, int row)
{
    ListView_SetCheckState(GetDlgItem(dialog, IDC_BOOT_DRIVES), row, TRUE);
}

TEST_F(DriverOptions, BootLoggingListsTheLocalDrivesOnly)
{
    std::vector<TDriveRow> rows;
    bool listEnabled = true, afterClick = false;
    UINT checked = 99;
    RunDialog(BootCaption, ShowBoot, [&](HWND dialog, DWORD) {
        rows = DriveRows(dialog);
        checked = IsDlgButtonChecked(dialog, IDC_BOOT_LOGGING);
        listEnabled = IsControlEnabled(dialog, IDC_BOOT_DRIVES);
        SendDlgItemMessageW(dialog, IDC_BOOT_LOGGING, BM_CLICK, 0, 0);
        afterClick = IsControlEnabled(dialog, IDC_BOOT_DRIVES);
    });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Text, L"C:\\");
    EXPECT_EQ(rows[1].Text, L"D:\\");
    EXPECT_FALSE(rows[0].Checked);
    EXPECT_EQ(checked, static_cast<UINT>(BST_UNCHECKED));
    EXPECT_FALSE(listEnabled);
    EXPECT_TRUE(afterClick);
}

TEST_F(DriverOptions, BootLoggingIsWrittenReadBackAndRemoved)
{
    Set(FiletraceServiceKey, L"Start", 3);
    INT_PTR result = RunDialog(BootCaption, ShowBoot, [&](HWND dialog, DWORD) {
        SendDlgItemMessageW(dialog, IDC_BOOT_LOGGING, BM_CLICK, 0, 0);
        CheckDrive(dialog, 0);
        CheckDrive(dialog, 1);
        Press(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Get(DrivesKey, L"EnableFlags"), 0xCu);
    EXPECT_EQ(Get(DrivesKey, L"Enabled"), 1u);
    EXPECT_EQ(Get(FiletraceServiceKey, L"Start"), 0u);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    struct TValue {
        const wchar_t* Name;
        DWORD Value;
    };
    const TValue session[] = {
        {L"BufferSize", 100},
        {L"ClockType", 1},
        {L"FlushTimer", 1},
        {L"LogFileMode", 0x100},
        {L"MinimumBuffers", system.dwNumberOfProcessors + 3},
        {L"MaximumBuffers", system.dwNumberOfProcessors + 23},
        {L"Start", 1},
    };
    for (const TValue& value : session)
        EXPECT_EQ(Get(SessionKey, value.Name), value.Value) << testing::PrintToString(std::wstring(value.Name));
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(Root, SessionKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    wchar_t guid[64] = L"";
    DWORD bytes = sizeof(guid), type = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Guid", nullptr, &type, reinterpret_cast<BYTE*>(guid), &bytes), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(guid, L"{F681E6CC-EC6C-4EE9-90A6-C0C4E83276C2}");
    EXPECT_EQ(bytes, 39u * sizeof(wchar_t));  // with its terminating zero
    const TValue providers[] = {
        {L"{D75D8303-6C21-4BDE-9C98-ECC6320F9291}", 0xFFFFFFFF},
        {L"{058DD951-7604-414D-A5D6-A56D35367A46}", 0xFFFFFFFF},
        {L"{7DA1385C-F8F5-41CC-B9D0-02FCA090F1EC}", 0x38},
    };
    for (const TValue& provider : providers) {
        std::wstring path = std::wstring(SessionKey) + L"\\" + provider.Name;
        EXPECT_EQ(Get(path.c_str(), L"EnableFlags"), provider.Value) << testing::PrintToString(path);
        EXPECT_EQ(Get(path.c_str(), L"Enabled"), 1u);
    }

    // Opened again, the dialog shows what it stored.
    UINT checked = 99;
    std::vector<TDriveRow> rows;
    bool listEnabled = false;
    RunDialog(BootCaption, ShowBoot, [&](HWND dialog, DWORD) {
        checked = IsDlgButtonChecked(dialog, IDC_BOOT_LOGGING);
        rows = DriveRows(dialog);
        listEnabled = IsControlEnabled(dialog, IDC_BOOT_DRIVES);
        // Switched off: the whole session goes, and FileTrace starts on demand again.
        SendDlgItemMessageW(dialog, IDC_BOOT_LOGGING, BM_CLICK, 0, 0);
        Press(dialog, IDOK);
    });
    EXPECT_EQ(checked, static_cast<UINT>(BST_CHECKED));
    EXPECT_TRUE(listEnabled);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].Checked);
    EXPECT_TRUE(rows[1].Checked);
    EXPECT_FALSE(KeyExists(SessionKey));
    EXPECT_EQ(Get(FiletraceServiceKey, L"Start"), 3u);

    // Nothing left to switch off: the user is told, and the dialog closes.
    std::wstring box;
    result = RunDialog(BootCaption, ShowBoot,
                       [&](HWND dialog, DWORD thread) { box = PressExpectingBox(dialog, thread, IDOK); });
    EXPECT_EQ(box, Text(IDS_OPTIONS_NOT_APPLIED));
    EXPECT_EQ(result, IDOK);
}

TEST_F(DriverOptions, BootLoggingWithoutTheFiletraceServiceSaysSo)
{
    std::wstring box;
    RunDialog(BootCaption, ShowBoot, [&](HWND dialog, DWORD thread) {
        SendDlgItemMessageW(dialog, IDC_BOOT_LOGGING, BM_CLICK, 0, 0);
        box = PressExpectingBox(dialog, thread, IDOK);
    });
    EXPECT_EQ(box, Text(IDS_OPTIONS_NOT_APPLIED));
    EXPECT_FALSE(KeyExists(SessionKey));
}

}  // namespace

// ---- Both drivers' stacks ---------------------------------------------------------

// "Capture stacks" shows the stored switch (on when absent, off only for 0) and OK
// stores it as the driver reads it, in each driver's own key.
TEST_F(DriverOptions, CaptureStacksIsShownAndStoredInEachDriversKey)
{
    struct TDriver {
        const wchar_t* Key;
        const wchar_t* Caption;
        INT_PTR (*Show)();
    } drivers[] = {{VantOptionsKey, VantCaption, ShowVant}, {MSpyOptionsKey, MSpyCaption, ShowMSpy}};
    for (const TDriver& driver : drivers) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(driver.Caption)));
        UINT shown = 99;
        RunDialog(driver.Caption, driver.Show, [&](HWND dialog, DWORD) {
            shown = IsDlgButtonChecked(dialog, IDC_CAPTURE_STACKS);
            Press(dialog, IDCANCEL);
        });
        EXPECT_EQ(shown, static_cast<UINT>(BST_CHECKED));
        for (DWORD stored : {0u, 7u}) {
            Set(driver.Key, L"CaptureStacks", stored);
            RunDialog(driver.Caption, driver.Show, [&](HWND dialog, DWORD) {
                shown = IsDlgButtonChecked(dialog, IDC_CAPTURE_STACKS);
                Press(dialog, IDCANCEL);
            });
            EXPECT_EQ(shown, static_cast<UINT>(stored ? BST_CHECKED : BST_UNCHECKED)) << stored;
        }
        for (UINT check : {BST_UNCHECKED, BST_CHECKED}) {
            INT_PTR result = RunDialog(driver.Caption, driver.Show, [&](HWND dialog, DWORD) {
                CheckDlgButton(dialog, IDC_CAPTURE_STACKS, check);
                Press(dialog, IDOK);
            });
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(Get(driver.Key, L"CaptureStacks"), check == BST_CHECKED ? 1u : 0u);
        }
    }
    // Each dialog writes only its own driver's key.
    Set(VantOptionsKey, L"CaptureStacks", 1);
    RunDialog(MSpyCaption, ShowMSpy, [&](HWND dialog, DWORD) {
        CheckDlgButton(dialog, IDC_CAPTURE_STACKS, BST_UNCHECKED);
        Press(dialog, IDOK);
    });
    EXPECT_EQ(Get(VantOptionsKey, L"CaptureStacks"), 1u);
    EXPECT_EQ(Get(MSpyOptionsKey, L"CaptureStacks"), 0u);

    // A running driver of the dialog's own is told of a change at once, and of nothing
    // when the box stays as it was.
    for (const TDriver& driver : drivers) {
        Set(driver.Key, L"CaptureStacks", 1);
        for (UINT check : {BST_UNCHECKED, BST_CHECKED}) {
            TOptionsCapture capture(driver.Key == VantOptionsKey ? L"Vant" : L"MSpy", 0x7E, true);
            CaptureInterface = &capture;
            RunDialog(driver.Caption, driver.Show, [&](HWND dialog, DWORD) {
                CheckDlgButton(dialog, IDC_CAPTURE_STACKS, check);
                Press(dialog, IDOK);
            });
            CaptureInterface = nullptr;
            ASSERT_FALSE(capture.Calls.empty());
            if (check == BST_UNCHECKED)
                EXPECT_EQ(capture.Calls.back(), L"SetCaptureStacks(0)");
            else
                EXPECT_EQ(capture.Calls.back().find(L"SetCaptureStacks"), std::wstring::npos);
            Set(driver.Key, L"CaptureStacks", 1);
        }
    }
}
