/*
 * Drives a live main window from a test thread and checks what its user would meet: menus, keys,
 * notices, dialogs, placement and the way it closes. A scripted back-end stands in for the driver,
 * records the calls made on it and answers with the results a test has set. The window runs on a
 * thread of its own, so a test posts a command, waits with Sync or WaitUntil, and then reads menu
 * state, the window's record, the settings or the recorded calls. Settings, switches and back-end
 * answers that matter at creation must be in place before the TMainWindowRun is built. The first
 * two tests need no window, as they compare the menu and accelerator resources with literal
 * tables.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/window_messages.h"
#include "capture/capture_interface.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "log/filter_settings.h"
#include "log/log_entry.h"
#include "log/log_list.h"
#include "res/resource.h"
#include "support/dialog_finder.h"
#include "support/wait.h"
#include "ui/log_list/log_cells.h"
#include "ui/log_list/log_list_view.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window/main_window_handle.h"
#include "ui/main_window_fixture.h"

namespace {

// Feature bits 0 to 6 set together, for tests in which no command should be greyed because the
// back-end lacks a feature.
constexpr uint32_t AllFeatures = 0x7F;

// One menu line reduced to what the tables compare, used both for expected lines and for those
// read from a menu.
struct TItem {
    UINT Command;  // 0 for a separator, -1 for a pop-up
    // Not owned: it points to a literal in an expected table, or into the static buffer of ItemsOf
    // in a list read from a menu.
    const wchar_t* Text;
};

// Reads a menu by position, so separators keep their place in the result. The returned texts hold
// only until the next call, which writes over the same buffer; a caller that needs them longer
// copies them.
std::vector<TItem> ItemsOf(HMENU menu)
{
    std::vector<TItem> items;
    // Static because the returned items point into it after the function has ended. It sets the
    // limits too: 64 items, and 127 characters of text plus the terminator.
    static wchar_t texts[64][128];
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count && i < 64; ++i) {
        // The slot may still hold a text from an earlier call. Emptying it first makes an item
        // that yields no text, such as a separator, read as an empty string.
        texts[i][0] = L'\0';
        GetMenuStringW(menu, static_cast<UINT>(i), texts[i], 128, MF_BYPOSITION);
        // A pop-up has no command id of its own, so -1 marks it; GetMenuItemID gives 0 for a
        // separator, which is what the expected tables write.
        UINT id = GetSubMenu(menu, i) ? static_cast<UINT>(-1) : GetMenuItemID(menu, i);
        items.push_back({id, texts[i]});
    }
    return items;
}

// Compares a menu with its table, line by line. The name goes into the failure text, because the
// same checks run for several menus.
void ExpectItems(HMENU menu, const std::vector<TItem>& expected, const char* name)
{
    std::vector<TItem> items = ItemsOf(menu);
    // A different count ends this helper before the loop, which would otherwise index past the
    // shorter list. The assertion returns from the helper alone, so the calling test goes on to
    // its next menu.
    ASSERT_EQ(items.size(), expected.size()) << name;
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].Command, expected[i].Command) << name << " item " << i;
        EXPECT_STREQ(items[i].Text, expected[i].Text) << name << " item " << i;
    }
}

// The marker ItemsOf gives for a pop-up, 0xFFFFFFFF once converted to UINT.
constexpr UINT Popup = static_cast<UINT>(-1);

// Pins ids, texts, shortcut hints and order of the menu resources. Other tests find submenus by
// position, so moving an item here can break them as well.
TEST(MainWindowResources, MenuBarHasEveryItemInOrder)
{
    // A null module name means the running executable, so the resources are looked up in the test
    // program itself.
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(104));
    ASSERT_NE(menu, nullptr);
    ExpectItems(menu,
                {{Popup, L"&File"}, {Popup, L"&Edit"}, {Popup, L"&Options"}, {Popup, L"&Volumes"},
                 {Popup, L"&Tools"}, {Popup, L"&Help"}},
                "bar");
    ExpectItems(GetSubMenu(menu, 0), {{40100, L"&Open ...\tCtrl+O"}, {40003, L"&Save as ...\tCtrl+S"}, {0, L""},
                  {49004, L"Save confi&guration ..."}, {49005, L"&Load configuration ..."}, {0, L""},
                  {40002, L"&Exit\tAlt+F4"}},
                "File");
    ExpectItems(GetSubMenu(menu, 1),
                {{57634, L"&Copy\tCtrl+C"}, {40007, L"&Delete\tDel"}, {46001, L"Select &all\tCtrl+A"},
                 {47100, L"P&roperties ...\tAlt+Enter"}, {0, L""}, {57636, L"&Find ...\tCtrl+F"},
                 {40045, L"Find &next\tF3"}, {0, L""}, {40029, L"&Include process"}, {40012, L"&Exclude Process"},
                 {40013, L"E&xclude Path"}, {Popup, L"&Highlight"}, {0, L""}, {49006, L"Toggle &bookmark\tCtrl+B"},
                 {49007, L"Next book&mark\tF2"}, {49008, L"Pre&vious bookmark\tShift+F2"}, {0, L""},
                 {40009, L"Explorer &Jump\tCtrl+J"},
                 {0, L""}, {40011, L"C&lear Display\tCtrl+X"}},
                "Edit");
    // Position 11 counts separators: Copy is 0, the first separator 4, Find 5, Include process 8,
    // and Highlight 11.
    ExpectItems(GetSubMenu(GetSubMenu(menu, 1), 11),
                {{40073, L"Selected Process"}, {40076, L"Selected Request"}, {40079, L"Selected FsContext"},
                 {40069, L"Selected Path"}, {0, L""}, {40074, L"Cancel highlighting"}},
                "Highlight");
    ExpectItems(GetSubMenu(menu, 2),
                {{40016, L"Fo&nt ..."}, {0, L""}, {40023, L"&I/O requests filter ..."},
                 {40018, L"&Process filter ...\tCtrl+P"}, {40015, L"P&ath filter ..."}, {40062, L"&Status filter ..."},
                 {40017, L"&Columns ..."}, {40031, L"&Log order ..."}, {40058, L"&Reset all filters"},
                 {40110, L"Apply &filters to the log\tCtrl+L"}, {40111, L"Show all ro&ws"},
                 {49003, L"Displa&y rules ...\tCtrl+R"}, {0, L""},
                 {40056, L"Configure Vantrel as service ..."}, {40030, L"&Vant driver options ..."},
                 {40052, L"&MSpy driver options ..."}, {40064, L"File&Trace boot logging ..."},
                 {40051, L"Choose &driver ..."}, {0, L""}, {40022, L"Capture &events\tCtrl+E"},
                 {40019, L"A&uto scroll\tCtrl+U"}, {40020, L"Always &On Top"}, {40200, L"Tool&bar"},
                 {46000, L"Status &bar"}},
                "Options");
    // These six lines, the closing separator included, are the fixed part of the menu. Volumes are
    // appended from position 6 on, which the volumes test relies on.
    ExpectItems(GetSubMenu(menu, 3),
                {{40037, L"&Control devices"}, {40032, L"&Newly mounted"}, {40021, L"&Attach to a device by name ..."},
                 {0, L""}, {40028, L"&Driver statistics..."}, {0, L""}},
                "Volumes");
    ExpectItems(GetSubMenu(menu, 4),
                {{40057, L"&Configure manual system crash ..."}, {40053, L"&Show minifilters ..."},
                 {40067, L"&Run Korbinex"}, {0, L""}, {47101, L"Process &tree ...\tCtrl+T"}, {48000, L"&File summary"}, {48001, L"&Process summary"},
                 {48002, L"Count by &value"}, {48003, L"&Activity over time"}},
                "Tools");
    ExpectItems(GetSubMenu(menu, 5), {{40054, L"Command line ..."}, {40001, L"&About ..."}}, "Help");
    // A menu that belongs to no window is not freed by the system. Destroying the bar destroys its
    // submenus with it.
    DestroyMenu(menu);

    HMENU context = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(118));
    ASSERT_NE(context, nullptr);
    // The context menu resource is a bar with a single pop-up; the lines to be shown are in that
    // pop-up, at position 0.
    ExpectItems(GetSubMenu(context, 0),
                {{57634, L"&Copy\tCtrl+C"}, {40007, L"&Delete\tDel"}, {47100, L"P&roperties ...\tAlt+Enter"},
                 {0, L""}, {40029, L"&Include process"},
                 {40012, L"&Exclude process"}, {40013, L"E&xclude path"}, {Popup, L"&Highlight"}, {0, L""},
                 {49006, L"Toggle &bookmark\tCtrl+B"}, {0, L""}, {57636, L"&Find text ...\tCtrl+F"}, {40045, L"Find next\tF3"}},
                "context");
    DestroyMenu(context);
}

// Compares the table in its stored order, including the entry for Ctrl+F that stands in it twice.
TEST(MainWindowResources, AcceleratorTable)
{
    HACCEL table = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(105));
    ASSERT_NE(table, nullptr);
    // Larger than the 21 entries expected, so that an added entry shows in the count instead of
    // being cut off by the copy.
    ACCEL entries[32];
    int count = CopyAcceleratorTableW(table, entries, 32);
    const ACCEL expected[] = {
        {FVIRTKEY | FCONTROL, 'X', 40011}, {FVIRTKEY | FCONTROL, 'C', 57634}, {FVIRTKEY, VK_DELETE, 40007},
        {FVIRTKEY | FCONTROL, 'J', 40009}, {FVIRTKEY | FCONTROL, 'F', 57636}, {FVIRTKEY | FCONTROL, 'F', 57636},
        {FVIRTKEY, VK_F3, 40045},          {FVIRTKEY | FALT, VK_F4, 40002},   {FVIRTKEY | FCONTROL, 'O', 40100},
        {FVIRTKEY | FCONTROL, 'S', 40003}, {FVIRTKEY | FCONTROL, 'E', 40022}, {FVIRTKEY | FCONTROL, 'P', 40018},
        {FVIRTKEY | FCONTROL, 'L', 40110}, {FVIRTKEY | FALT, VK_RETURN, 47100}, {FVIRTKEY | FCONTROL, 'T', 47101},
        {FVIRTKEY | FCONTROL, 'R', 49003}, {FVIRTKEY | FCONTROL, 'B', 49006},
        {FVIRTKEY, VK_F2, 49007},          {FVIRTKEY | FSHIFT, VK_F2, 49008}, {FVIRTKEY | FCONTROL, 'U', 40019},
        {FVIRTKEY | FCONTROL, 'A', 46001},
    };
    // Fatal, because the loop below indexes the expected table with this count.
    ASSERT_EQ(count, 21);
    for (int i = 0; i < count; ++i) {
        // FNOINVERT concerns the highlighting of the menu bar and not which key is meant, so it is
        // masked out before the comparison.
        EXPECT_EQ(entries[i].fVirt & ~FNOINVERT, expected[i].fVirt) << i;
        EXPECT_EQ(entries[i].key, expected[i].key) << i;
        EXPECT_EQ(entries[i].cmd, expected[i].cmd) << i;
    }
    DestroyAcceleratorTable(table);
}

// Owns one back-end and one window run at a time. Start is called by the test and not by SetUp, so
// that a test can first change settings or switches; tests that must prepare the back-end as well
// build both objects themselves.
class MainWindow : public testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override
    {
        // The run goes first, because its window and reader use the back-end until they have
        // ended. Both pointers may be null, when a test stopped early or cleaned up itself.
        delete Run;
        delete Capture;
    }
    // Overwrites both pointers, so a test that starts a second window must delete the first pair
    // beforehand. The assertion leaves Start only; the test body continues after it.
    void Start(uint32_t features)
    {
        Capture = new TScriptedCapture(features);
        Run = new TMainWindowRun(Capture);
        ASSERT_NE(Run->Window(), nullptr);
    }
    // Finds a command in submenus as well. For a command the menu does not contain, GetMenuState
    // answers -1, in which every bit is set, so the item reads as both greyed and checked.
    UINT State(UINT command) { return GetMenuState(GetMenu(Run->Window()), command, MF_BYCOMMAND); }
    // The window's own record, which is freed when the window goes. Fetch it anew for a new window
    // and do not keep it past Close.
    TMainWindowData* Data() { return GetMainWindowData(Run->Window()); }

    TScriptedCapture* Capture = nullptr;
    TMainWindowRun* Run = nullptr;
};

TEST_F(MainWindow, ShowsTheDriverInItsTitle)
{
    Start(AllFeatures);
    wchar_t title[128];
    GetWindowTextW(Run->Window(), title, 128);
    // The blank at the end belongs to the title, so the comparison must contain it.
    EXPECT_STREQ(title, L"Vantrel [using Scripted driver] ");
    wchar_t className[64];
    GetClassNameW(Run->Window(), className, 64);
    EXPECT_STREQ(className, L"VantrelGUIWindow");
    EXPECT_TRUE(IsWindowVisible(Run->Window()));
    EXPECT_EQ(Data()->Reader.MaxRecords, 10000u);
}

// An option the back-end lacks must be greyed and also unchecked, even if the back-end reports it
// as on. The case with features 0 shows this: both options are true there, yet neither item may
// carry a check mark.
TEST_F(MainWindow, FeatureBitsDecideTheVolumesOptions)
{
    struct TCase {
        uint32_t Features;
        bool ControlDevices, NewVolumes;
    };
    for (TCase c : {TCase{0, true, true}, TCase{AllFeatures, true, false}, TCase{FeatureNewVolumes, false, true},
                    TCase{FeatureControlDevices, true, true}}) {
        // Built by hand instead of through Start, because the two options have to be set on the
        // back-end before the window is created and reads them.
        Capture = new TScriptedCapture(c.Features);
        Capture->ControlDevices = c.ControlDevices;
        Capture->NewVolumes = c.NewVolumes;
        Run = new TMainWindowRun(Capture);
        ASSERT_NE(Run->Window(), nullptr);
        bool control = c.Features & FeatureControlDevices;
        bool fresh = c.Features & FeatureNewVolumes;
        EXPECT_EQ((State(IDM_CONTROL_DEVICES) & MF_GRAYED) != 0, !control) << c.Features;
        // The mark needs both the feature and the option. With AllFeatures, control devices are on
        // and checked, while new volumes are off: enabled, but without a mark.
        EXPECT_EQ((State(IDM_CONTROL_DEVICES) & MF_CHECKED) != 0, control && c.ControlDevices) << c.Features;
        EXPECT_EQ((State(IDM_NEWLY_MOUNTED) & MF_GRAYED) != 0, !fresh) << c.Features;
        EXPECT_EQ((State(IDM_NEWLY_MOUNTED) & MF_CHECKED) != 0, fresh && c.NewVolumes) << c.Features;
        EXPECT_EQ((State(IDM_ATTACH_BY_NAME) & MF_GRAYED) != 0, !(c.Features & FeatureAttachByName)) << c.Features;
        EXPECT_EQ((State(IDM_DRIVER_STATISTICS) & MF_GRAYED) != 0, !(c.Features & FeatureStatistics)) << c.Features;
        // Capture is on at start.
        EXPECT_TRUE(State(IDM_CAPTURE_EVENTS) & MF_CHECKED) << c.Features;
        // The process table is refreshed by the window only when the driver does not report processes.
        EXPECT_EQ(Data()->ProcessTimer != 0, !(c.Features & FeatureProcessEvents)) << c.Features;
        delete Run;
        delete Capture;
        // The next round builds a new pair, and TearDown deletes whatever the pointers hold after
        // the last one. Cleared pointers keep it from deleting the same objects twice.
        Run = nullptr;
        Capture = nullptr;
    }
}

// A command that has dropped out of the menu fails here too: its state is -1, which contains the
// greyed bit.
TEST_F(MainWindow, EveryCommandIsOfferedButTheDriversThisSystemLacks)
{
    Start(AllFeatures);
    // A driver's options are greyed when the system cannot run that driver (here only
    // the legacy one); the minifilters dialog explains itself instead.
    EXPECT_FALSE(State(IDM_VANT_OPTIONS) & MF_GRAYED);
    EXPECT_TRUE(State(IDM_MSPY_OPTIONS) & MF_GRAYED);
    EXPECT_TRUE(State(IDM_BOOT_LOGGING) & MF_GRAYED);
    EXPECT_FALSE(State(IDM_SHOW_MINIFILTERS) & MF_GRAYED);
    EXPECT_FALSE(State(IDM_DRIVER_STATISTICS) & MF_GRAYED);
    // The log-row commands: copy, save, delete, clear, Explorer jump, exclude path, font, find;
    // the tool dialogs: about, choose driver, command line, manual crash, run Korbinex, attach
    // by name; the service dialog.
    for (UINT command : {40002u, 40003u, 40007u, 40009u, 40011u, 40013u, 40016u, 40019u, 40020u, 40022u, 40045u,
                         40058u, 40069u, 40073u, 40074u, 40076u, 40079u, 57634u, 57636u, 40001u, 40051u, 40054u,
                         40057u, 40067u, 40021u, 40056u})
        EXPECT_FALSE(State(command) & MF_GRAYED) << command;
    // The filter and view dialogs, the processes window and the row commands acting through it.
    for (UINT command : {40012u, 40015u, 40017u, 40018u, 40023u, 40029u, 40031u, 40062u})
        EXPECT_FALSE(State(command) & MF_GRAYED) << command;
}

TEST_F(MainWindow, ServiceCommandOpensTheServiceDialogOwnedByTheWindow)
{
    // The name is a global of the program, so it is kept here and put back at the end for the
    // tests that follow.
    const wchar_t* savedName = OwnServiceName;
    OwnServiceName = L"VantrelMainWindowTest";  // read only, never a real registration
    Start(AllFeatures);
    // Posted and not sent: the command runs a modal dialog, and a sent message would not return
    // until that dialog had closed, leaving nobody to close it.
    PostMessageW(Run->Window(), WM_COMMAND, 40056, 0);
    HWND dialog = WaitForProcessDialog(GetCurrentProcessId(), L"Configure Vantrel as service", WaitLimitMs);
    ASSERT_NE(dialog, nullptr);
    // A caption alone could match a dialog from elsewhere in the process; thread and owner show
    // that it is the one this window opened.
    EXPECT_EQ(GetWindowThreadProcessId(dialog, nullptr), Run->ThreadId());
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), Run->Window());
    EXPECT_FALSE(IsWindowEnabled(Run->Window()));  // modal
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    Run->Sync();
    EXPECT_FALSE(IsWindow(dialog));
    OwnServiceName = savedName;
}

TEST_F(MainWindow, VolumesMenuListsTheLocalDrivesThenTheBackEndsDevices)
{
    // A drive letter whose target is no volume: not a network drive, so it is listed.
    ASSERT_TRUE(DefineDosDeviceW(DDD_RAW_TARGET_PATH, L"Y:", L"\\Device\\VantrelNoSuchVolume"));
    // The device must be known before the window is created, since the first fill of the menu
    // happens during creation.
    Capture = new TScriptedCapture(AllFeatures);
    Capture->Devices = {{L"\\Device\\Scripted Volume 1", true}};
    Run = new TMainWindowRun(Capture);
    ASSERT_NE(Run->Window(), nullptr);
    HMENU volumes = GetSubMenu(GetMenu(Run->Window()), 3);
    std::vector<TItem> items = ItemsOf(volumes);
    // Copies the texts into strings, because ItemsOf is called again further down and reuses its
    // buffer.
    std::vector<std::pair<UINT, std::wstring>> dynamic;
    // Positions 0 to 5 are the fixed lines from the resource; the volumes follow them.
    for (size_t i = 6; i < items.size(); ++i)
        dynamic.push_back({items[i].Command, items[i].Text});
    // Every drive but a network one, with the name of its type.
    const wchar_t* const typeNames[] = {L"DRIVE_UNKNOWN", L"DRIVE_NO_ROOT_DIR", L"DRIVE_REMOVABLE", L"DRIVE_FIXED",
                                        L"DRIVE_REMOTE",  L"DRIVE_CDROM",       L"DRIVE_RAMDISK"};
    // Built from the same system calls on the machine running the test, so the list fits whatever
    // drives exist there.
    std::vector<std::pair<UINT, std::wstring>> expected;
    DWORD drives = GetLogicalDrives();
    for (int letter = 0; letter < 26; ++letter) {
        // Bit 0 stands for A:, bit 1 for B: and so on up to bit 25 for Z:.
        if (!(drives & (1u << letter)))
            continue;
        // GetDriveTypeW wants the root with its backslash, while the menu text uses just the first
        // two characters. For letter 2 that is "C:\" against "C:", under command 41002.
        wchar_t root[4] = {static_cast<wchar_t>(L'A' + letter), L':', L'\\', 0};
        UINT type = GetDriveTypeW(root);
        if (type != DRIVE_REMOTE && type < 7)
            expected.push_back({41000u + letter, std::wstring(root, 2) + L" (" + typeNames[type] + L")"});
    }
    // The menu and the expected list have both been made by now, so the letter can go. Raw target
    // plus exact match removes this one definition and no other mapping of Y:.
    DefineDosDeviceW(DDD_RAW_TARGET_PATH | DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, L"Y:",
                     L"\\Device\\VantrelNoSuchVolume");
    // Fatal, because front() on an empty list is undefined.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected.front().second, L"C: (DRIVE_FIXED)");  // Wine's C: drive
    EXPECT_NE(std::find(expected.begin(), expected.end(),
                        std::pair<UINT, std::wstring>{41024u, L"Y: (DRIVE_NO_ROOT_DIR)"}),
              expected.end());
    // The 26 letters take ids 41000 to 41025 whether or not the drives exist, so the first device
    // name gets 41026 and the scripted one 41027.
    expected.push_back({41026u, L"\\Device\\LanmanRedirector"});
    expected.push_back({41027u, L"\\Device\\Scripted Volume 1"});
    EXPECT_EQ(dynamic, expected);
    EXPECT_TRUE(State(41027) & MF_CHECKED);
    // A burst of device changes rebuilds the menu once, a second later.
    int fills = Capture->VolumesMenuFills.load();
    // Added before the messages are posted, so that the delayed rebuild finds it.
    Capture->Devices.push_back({L"\\Device\\Late", false});
    PostMessageW(Run->Window(), WM_DEVICECHANGE, 7 /* DBT_DEVNODES_CHANGED */, 0);
    PostMessageW(Run->Window(), WM_DEVICECHANGE, 7, 0);
    Run->Sync();
    EXPECT_EQ(GetMenuItemCount(volumes), static_cast<int>(items.size()));
    // The counter is raised by the window's side while this thread polls it, hence the load.
    EXPECT_TRUE(WaitUntil([&] { return Capture->VolumesMenuFills.load() > fills; }));
    Run->Sync();
    EXPECT_EQ(Capture->VolumesMenuFills.load(), fills + 1);
    // The drive letter is gone by now: the rebuilt menu has the late device instead.
    EXPECT_EQ(GetMenuItemCount(volumes), static_cast<int>(items.size()));
    // One line went and one came, so the count alone cannot tell the new menu from the old; the
    // last text can.
    EXPECT_EQ(std::wstring(ItemsOf(volumes).back().Text), L"\\Device\\Late");
    // A marker: a refresh asked for now comes after any late second one of the burst.
    PostMessageW(Run->Window(), WMU_REFRESH_VOLUMES, 1, 0);
    EXPECT_TRUE(WaitUntil([&] { return Capture->VolumesMenuFills.load() >= fills + 2; }));
    Run->Sync();
    // One fill for the whole burst and one for the marker. Had the two device messages caused a
    // fill each, the count would stand at fills + 3.
    EXPECT_EQ(Capture->VolumesMenuFills.load(), fills + 2);
}

// The same command attaches a volume and, once it is attached, detaches it. The device name
// contains blanks, so a name cut at the first blank would show in the recorded calls.
TEST_F(MainWindow, VolumeItemsAttachToTheirWholeName)
{
    Capture = new TScriptedCapture(AllFeatures);
    Capture->Devices = {{L"\\Device\\Scripted Volume 1", false}};
    Run = new TMainWindowRun(Capture);
    ASSERT_NE(Run->Window(), nullptr);
    PostMessageW(Run->Window(), WM_COMMAND, 41027, 0);
    Run->Sync();
    EXPECT_TRUE(State(41027) & MF_CHECKED);
    PostMessageW(Run->Window(), WM_COMMAND, 41027, 0);
    PostMessageW(Run->Window(), WM_COMMAND, 41002, 0);  // C: (DRIVE_FIXED)
    Run->Sync();
    wchar_t target[MAX_PATH] = L"";
    // The back-end is expected to receive the device behind the letter, which differs between
    // machines. QueryDosDeviceW can return several strings; as a plain C string the buffer yields
    // the first, the current mapping.
    QueryDosDeviceW(L"C:", target, MAX_PATH);
    std::vector<std::wstring> calls = Capture->Calls();
    // Skips the first recorded call, which is Connect.
    std::vector<std::wstring> attaches(calls.begin() + 1, calls.end());
    // The recorded fields are call, drive letter and device. A volume chosen by its device name
    // has an empty letter, and a drive has both.
    EXPECT_EQ(attaches, (std::vector<std::wstring>{L"Attach||\\Device\\Scripted Volume 1",
                                                   L"Detach||\\Device\\Scripted Volume 1",
                                                   L"Attach|C:|" + std::wstring(target)}));
}

// Switches are taken with a slash or a dash and in either case, and an unrelated switch between
// them does not end the search. A drive letter is resolved to its device, while a device name is
// passed on as given, blank included.
TEST_F(MainWindow, AttachSwitchesAttachInTheOrderGiven)
{
    wchar_t program[] = L"Vantrel.exe";
    wchar_t first[] = L"/attach:C:";
    wchar_t other[] = L"/psoff";
    wchar_t second[] = L"-ATTACH:\\Device\\Some Device";
    wchar_t* arguments[] = {program, first, other, second};
    // The global now points to arrays on this test's stack, so it has to be cleared before the
    // test returns.
    ArgList = arguments;
    ArgCount = 4;
    Start(AllFeatures);
    // The switches are applied while the window is created, so they can be withdrawn as soon as
    // Start is back.
    ArgList = nullptr;
    ArgCount = 0;
    wchar_t target[MAX_PATH] = L"";
    QueryDosDeviceW(L"C:", target, MAX_PATH);
    std::vector<std::wstring> calls = Capture->Calls();
    // Fatal, because calls[2] is read below; calls[0] is the Connect that precedes the attaching.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1], L"Attach|C:|" + std::wstring(target));
    EXPECT_EQ(calls[2], L"Attach||\\Device\\Some Device");
}

TEST_F(MainWindow, AcceleratorsActOnlyInTheMainWindow)
{
    Start(AllFeatures);
    HWND list = Run->List();
    for (uint32_t i = 0; i < 5; ++i)
        InjectEntry(NewBareEntry(i));
    Run->Fill();
    HWND tool = nullptr, edit = nullptr;
    // Windows belong to the thread that creates them, and SetFocus works only for windows of the
    // calling thread's queue. Both therefore have to happen on the window's thread, where its
    // message loop also serves the new windows.
    Run->OnUi([&] {
        // With row 1 selected, a Delete wrongly taken as the main window's shortcut would remove
        // it, and the row count would show that.
        ListView_SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
        tool = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"tool", WS_POPUP | WS_VISIBLE, 10, 10, 200, 60,
                               Run->Window(), nullptr, GetModuleHandleW(nullptr), nullptr);
        edit = CreateWindowExW(0, L"EDIT", L"text", WS_CHILD | WS_VISIBLE, 0, 0, 150, 20, tool, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        SetFocus(edit);
    });
    // Delete in a tool window's edit field is the field's key.
    PostMessageW(edit, WM_KEYDOWN, VK_DELETE, 0x01530001);
    // Keys are posted because accelerators are translated in the message loop, which a sent
    // message bypasses. The parameter holds repeat count 1, scan code 0x53 and the extended-key
    // bit; a key-up also has the two top bits set.
    PostMessageW(edit, WM_KEYUP, VK_DELETE, static_cast<LPARAM>(0xC1530001));
    Run->Sync();
    EXPECT_EQ(RowCount(list), 5);
    // In the list it deletes the selected row.
    PostMessageW(list, WM_KEYDOWN, VK_DELETE, 0x01530001);
    PostMessageW(list, WM_KEYUP, VK_DELETE, static_cast<LPARAM>(0xC1530001));
    Run->Sync();
    EXPECT_EQ(RowCount(list), 4);
    // Only the thread that created a window can destroy it. The edit field goes with its parent.
    Run->OnUi([&] { DestroyWindow(tool); });
}

TEST_F(MainWindow, CloseStopsTheReaderBeforeItsStateIsFreed)
{
    Start(AllFeatures);
    Run->Close();
    std::vector<std::wstring> calls = Capture->Calls();
    // The close steps signal the reader, which may end at once; the destruction
    // detaches while the signals stand, and Disconnect returns after the reader has
    // ended. Only then is the window's record, which the reader reads, released.
    auto at = [&calls](const wchar_t* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    // Fatal for two reasons: calls[4] is read below, and a name that is not found gets the index
    // 5, which would let it pass as the later one of a pair.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], L"Connect");
    // The order of Disconnect and ReaderStopped is left open, because the reader is told to stop
    // earlier and may end before or after Disconnect is entered.
    EXPECT_LT(at(L"DetachAll(stopping)"), at(L"Disconnect"));
    EXPECT_LT(at(L"ReaderStopped"), at(L"Disconnected"));
    EXPECT_EQ(calls[4], L"Disconnected");
    // The placement is kept for the next start.
    EXPECT_EQ(Settings.MainWindowRight - Settings.MainWindowLeft, 900);
    EXPECT_EQ(Settings.MainWindowBottom - Settings.MainWindowTop, 600);
    EXPECT_EQ(Settings.MainWindowShowMode, SW_SHOWNORMAL);
}

// Any process can post WM_QUIT: the loop then ends with the window still there, and
// the caller would go on to free what the running reader uses.
TEST_F(MainWindow, QuitMessageClosesTheWindowBeforeTheLoopReturns)
{
    Start(AllFeatures);
    Run->Sync();  // the loop runs and has shown the window
    Settings.MainWindowShowMode = 0;  // the close steps write it again
    // Sent to the thread's queue without a window. GetMessage returns zero for it, so the loop
    // ends although no WM_CLOSE has arrived.
    ASSERT_TRUE(PostThreadMessageW(Run->ThreadId(), WM_QUIT, 0, 0));
    ASSERT_TRUE(Run->WaitForEnd());
    // The window must be gone by the time the loop hands control back, since its caller releases
    // what the window and the reader still use.
    EXPECT_FALSE(Run->WindowOutlivedLoop());
    std::vector<std::wstring> calls = Capture->Calls();
    auto at = [&calls](const wchar_t* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_LT(at(L"DetachAll(stopping)"), at(L"Disconnect"));
    EXPECT_LT(at(L"ReaderStopped"), at(L"Disconnected"));
    // Closed as by its close button: the close steps kept the placement.
    EXPECT_EQ(Settings.MainWindowShowMode, SW_SHOWNORMAL);
}

// An error box of an "/attach:" switch runs a message loop while the window is being
// created; a close that comes meanwhile frees the window's record, and the rest of
// the switches must not be applied through it.
TEST_F(MainWindow, CloseDuringAnAttachErrorEndsTheSwitches)
{
    wchar_t program[] = L"Vantrel.exe";
    wchar_t first[] = L"/attach:\\Device\\First";
    wchar_t second[] = L"/attach:\\Device\\Second";
    wchar_t* arguments[] = {program, first, second};
    ArgList = arguments;
    ArgCount = 3;
    Capture = new TScriptedCapture(AllFeatures);
    // Makes attaching fail, so that the first switch brings up an error box and creation stops
    // inside that box's message loop.
    Capture->AttachResult = ERROR_ACCESS_DENIED;
    Run = new TMainWindowRun(Capture);  // returns with the first error box up
    // Creation has not returned yet, so the run cannot hand out the window; the program's global
    // already holds its handle.
    HWND window = MainWindowHandle;
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    // The box goes with its owner; should one stay, it is answered.
    WaitUntil([&] {
        // A limit of 0 makes this a mere look at whether the run has ended, and WaitUntil does the
        // repeating.
        if (Run->WaitForEnd(0))
            return true;
        Run->AnswerMessageBox(IDOK, 0);
        return false;
    });
    ASSERT_TRUE(Run->WaitForEnd());
    ArgList = nullptr;
    ArgCount = 0;
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Run->Window(), nullptr);
    std::vector<std::wstring> calls = Capture->Calls();
    // Attach is the recorded name that starts with A; Connect, DetachAll, Disconnect and the
    // Reader call do not. The expected single call is the first switch's failed attempt.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::wstring& call) { return call[0] == L'A'; }), 1)
        << "the second switch was applied through a freed record";
    EXPECT_EQ(calls.back(), L"Disconnected");
}

// The saved rectangle is the placement's, in workspace coordinates: with the taskbar at
// the top or the left, giving it back as screen coordinates moves the window at every
// start.
TEST_F(MainWindow, PlacementComesBackWhereItWasSaved)
{
    RECT screenWork{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &screenWork, 0));
    RECT shifted = screenWork;
    shifted.left += 40;  // a taskbar at the top left
    shifted.top += 60;
    // The last argument 0 keeps the change out of the user profile and sends no broadcast to other
    // windows.
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &shifted, 0));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // Tells whether the monitor took over the shifted work area. Placement coordinates differ from
    // screen coordinates only if it did.
    bool workAreaMoved = monitor.rcWork.left != monitor.rcMonitor.left || monitor.rcWork.top != monitor.rcMonitor.top;
    Settings.MainWindowLeft = 30;
    Settings.MainWindowTop = 20;
    Settings.MainWindowRight = 830;
    Settings.MainWindowBottom = 620;
    Start(AllFeatures);
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement fails unless the structure's length has been set.
    placement.length = sizeof(placement);
    GetWindowPlacement(Run->Window(), &placement);
    RECT onScreen{};
    GetWindowRect(Run->Window(), &onScreen);
    Run->Close();
    // The work area is shared by the whole session, so it is put back as soon as the window is
    // closed and before the results are compared.
    SystemParametersInfoW(SPI_SETWORKAREA, 0, &screenWork, 0);
    EXPECT_EQ(placement.rcNormalPosition.left, 30);
    EXPECT_EQ(placement.rcNormalPosition.top, 20);
    EXPECT_EQ(placement.rcNormalPosition.right, 830);
    EXPECT_EQ(placement.rcNormalPosition.bottom, 620);
    // What the close saves is what came in: the window does not creep.
    EXPECT_EQ(Settings.MainWindowLeft, 30);
    EXPECT_EQ(Settings.MainWindowTop, 20);
    EXPECT_EQ(Settings.MainWindowRight, 830);
    EXPECT_EQ(Settings.MainWindowBottom, 620);
    // Wine keeps the monitor's work area where its display driver put it (and converts
    // nothing): the shift shows only where the work area moves.
    if (workAreaMoved) {
        // With a monitor at 0, 0 and a work area starting at 40, 60, the window stands at 70, 80
        // on the screen while its placement still says 30, 20.
        EXPECT_EQ(onScreen.left, 30 + monitor.rcWork.left - monitor.rcMonitor.left);
        EXPECT_EQ(onScreen.top, 20 + monitor.rcWork.top - monitor.rcMonitor.top);
    }
}

TEST_F(MainWindow, ExitCommandClosesLikeTheCloseButton)
{
    Start(AllFeatures);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_EXIT, 0);
    Run->Sync();
    // Under Xvfb without a window manager, Wine waits two seconds for a shown window to go.
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(Run->Window()); }));
    EXPECT_EQ(Capture->Calls().back(), L"Disconnected");
}

TEST_F(MainWindow, ConnectFailureLeavesAnIdleWindow)
{
    Capture = new TScriptedCapture(AllFeatures);
    Capture->ConnectResult = 1234;
    Run = new TMainWindowRun(Capture, false);
    EXPECT_EQ(Run->AnswerMessageBox(IDOK), L"Error connecting to the filter driver (Error code = 1234)");
    // The box comes up during creation, so there is no window to ask for until the answer lets
    // creation finish.
    EXPECT_TRUE(WaitUntil([&] { return Run->Window() != nullptr; }));
    ASSERT_NE(Run->Window(), nullptr);
    // No refresh timer: nothing ever takes the waiting entry into the list.
    EXPECT_EQ(Data()->RefreshTimer, 0u);
    // Put where records wait for the list. As it is still there after Sync, the test can take it
    // out again and recognise it by its sequence number 1.
    InjectEntry(NewBareEntry(1));
    Run->Sync();
    EXPECT_EQ(RowCount(Run->List()), 0);
    TLogEntry* waiting = LogList.TakeFirst();
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->Sequence, 1u);
    // Taking the entry removed it from the waiting list, so freeing it is now up to the test.
    FreeLogEntry(waiting);
    Run->Close();
}

// The connection itself succeeds and the version check then refuses it. It must still be closed
// again, and no window may be handed out.
TEST_F(MainWindow, IncompatibleDriverEndsCreationWithoutTouchingTheRecord)
{
    Capture = new TScriptedCapture(AllFeatures);
    Capture->VersionResult = 1;
    Run = new TMainWindowRun(Capture);
    EXPECT_EQ(Run->AnswerMessageBox(IDOK),
              L"The driver which has been loaded is incompatible with the Vantrel GUI application.\n"
              L"Vantrel will not continue.");
    // The clean-up runs on the window's thread after the box has been answered, so its last call
    // is waited for.
    EXPECT_TRUE(WaitUntil([&] { return Capture->Calls().back() == L"Disconnected"; }));
    EXPECT_EQ(Run->Window(), nullptr);
    std::vector<std::wstring> calls = Capture->Calls();
    EXPECT_EQ(calls.front(), L"Connect");
    EXPECT_EQ(calls.back(), L"Disconnected");
}

// Reads the colour a row is really painted with, from the screen, so the list has to be visible
// and the row scrolled into view.
COLORREF CellBackground(TMainWindowRun* run, int row)
{
    HWND list = run->List();
    // Paints whatever is still pending; otherwise the pixel could show the row as it was before
    // the last command.
    run->OnUi([&] { UpdateWindow(list); });
    RECT cell = {};
    // LVM_GETSUBITEMRECT uses the rectangle in both directions: on entry top holds the column and
    // left the kind of rectangle wanted, on return it holds the cell's bounds.
    cell.top = 2;  // "Dur.", which lies on the screen
    cell.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
    HDC dc = GetDC(list);
    // A point 4 pixels from the right edge at half height, meant to hit the background and not the
    // text.
    COLORREF colour = GetPixel(dc, cell.right - 4, (cell.top + cell.bottom) / 2);
    ReleaseDC(list, dc);
    return colour;
}

TEST_F(MainWindow, ProcessHighlightColoursRowsWithoutPaths)
{
    Start(AllFeatures);
    HWND list = Run->List();
    // Rows 0 and 2 share process 100, so highlighting from row 0 must colour exactly these two and
    // leave 200 and 300 plain.
    const uint64_t processes[] = {100, 200, 100, 300};
    for (uint64_t process : processes) {
        TLogEntry* entry = NewBareEntry(1);
        entry->ProcessId = process;
        InjectEntry(entry);
    }
    Run->Fill();
    // Focused but not selected: the command takes its key from the focused row, and the selection
    // colour would hide the background to be measured.
    Run->OnUi([&] { ListView_SetItemState(list, 0, LVIS_FOCUSED, LVIS_FOCUSED); });
    COLORREF plain = CellBackground(Run, 1);
    // If the plain colour equalled the highlight colour, the comparisons below would prove
    // nothing.
    EXPECT_NE(plain, HighlightColor);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_HIGHLIGHT_PROCESS, 0);
    Run->Sync();
    EXPECT_EQ(Data()->HighlightMode, static_cast<uint32_t>(IDM_HIGHLIGHT_PROCESS));
    EXPECT_EQ(CellBackground(Run, 0), HighlightColor);
    EXPECT_EQ(CellBackground(Run, 1), plain);
    EXPECT_EQ(CellBackground(Run, 2), HighlightColor);
    EXPECT_EQ(CellBackground(Run, 3), plain);
    // A path highlight on a row without a path switches highlighting off.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_HIGHLIGHT_PATH, 0);
    Run->Sync();
    EXPECT_EQ(Data()->HighlightMode, 0u);
    EXPECT_EQ(CellBackground(Run, 2), plain);
}

// The list is empty, so no row has the focus. Cancelling must raise no box, as the one answered
// below belongs to the request command.
TEST_F(MainWindow, HighlightNeedsAFocusedRowButCancelDoesNot)
{
    Start(AllFeatures);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_HIGHLIGHT_CANCEL, 0);
    Run->Sync();
    PostMessageW(Run->Window(), WM_COMMAND, IDM_HIGHLIGHT_REQUEST, 0);
    EXPECT_EQ(Run->AnswerMessageBox(IDOK), L"No item is selected.\nSelect an item and repeat the action.");
    EXPECT_EQ(Data()->HighlightMode, 0u);
}

// Calls the matching function directly, without a window. The meaning of the 64-bit key depends on
// the mode: an address for paths, a plain number for the others.
TEST(LogHighlight, KeysOfEachMode)
{
    TLogEntry* upper = NewBareEntry(1, L"C:\\Dir\\File\xC4.txt");
    TLogEntry* lower = NewBareEntry(2, L"c:\\dir\\file\xC4.TXT");
    TLogEntry* other = NewBareEntry(3, L"c:\\dir\\file\xE4.txt");  // differs outside A-Z only
    TLogEntry* empty = NewBareEntry(4, L"");
    const wchar_t* key = L"C:\\DIR\\FILE\xC4.TXT";
    // The key is the address of an upper-case path, so that text has to live as long as the key is
    // in use.
    auto pathKey = reinterpret_cast<uint64_t>(key);
    EXPECT_TRUE(HighlightMatches(IDM_HIGHLIGHT_PATH, pathKey, *upper));
    EXPECT_TRUE(HighlightMatches(IDM_HIGHLIGHT_PATH, pathKey, *lower));
    EXPECT_FALSE(HighlightMatches(IDM_HIGHLIGHT_PATH, pathKey, *other));
    // An empty path matches nothing, not even an empty key; otherwise a path highlight could
    // colour the rows that have no path.
    auto emptyKey = reinterpret_cast<uint64_t>(L"");
    EXPECT_FALSE(HighlightMatches(IDM_HIGHLIGHT_PATH, emptyKey, *empty));
    // Request key: kind << 16 | major.
    empty->Kind = 2;
    // Kind 2 and major 3 give 2 << 16 | 3 = 0x20003. The key 0x10003 has the same major but kind
    // 1, and so must not match.
    empty->MajorFunction = 3;
    empty->FsContext = 0x1234;
    empty->ProcessId = 44;
    EXPECT_TRUE(HighlightMatches(IDM_HIGHLIGHT_REQUEST, 0x20003, *empty));
    EXPECT_FALSE(HighlightMatches(IDM_HIGHLIGHT_REQUEST, 0x10003, *empty));
    EXPECT_TRUE(HighlightMatches(IDM_HIGHLIGHT_FSCONTEXT, 0x1234, *empty));
    EXPECT_TRUE(HighlightMatches(IDM_HIGHLIGHT_PROCESS, 44, *empty));
    // Mode 0 means highlighting is off, so even the right process id does not match.
    EXPECT_FALSE(HighlightMatches(0, 44, *empty));
    for (TLogEntry* entry : {upper, lower, other, empty})
        FreeLogEntry(entry);
}

// The balloon's text as the tooltip holds it. (Wine's tooltip does not give its title
// back: TTM_GETTITLE answers an empty text.)
std::wstring ShownBalloonText(TMainWindowRun* run, HWND balloon)
{
    std::wstring texts;
    run->OnUi([&] {
        wchar_t text[512] = L"";
        TTTOOLINFOW info = {};
        // The tooltip control uses the size to tell versions of the structure apart, so it is set
        // before the first message.
        info.cbSize = sizeof(info);
        if (SendMessageW(balloon, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&info))) {
            // Set after the enumeration, which fills the structure and with it identifies the tool
            // whose text is wanted. Without a tool the result stays empty.
            info.lpszText = text;
            SendMessageW(balloon, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&info));
        }
        texts = text;
    });
    return texts;
}

TEST_F(MainWindow, DriverNoticesAppearOncePerWindow)
{
    Start(AllFeatures);
    HWND balloon = Data()->Balloon;
    ASSERT_NE(balloon, nullptr);
    PostMessageW(Run->Window(), WMU_DRIVER_OUT_OF_MEMORY, 0, 0);
    Run->Sync();
    EXPECT_TRUE(IsWindowVisible(balloon));
    EXPECT_EQ(Data()->OutOfMemoryWarned, 1u);
    EXPECT_EQ(ShownBalloonText(Run, balloon),
              L"The filter driver is out of memory. Information about some I/O requests has been probably lost.");
    // It leaves the status bar readable.
    RECT shown{}, status{}, overlap{};
    GetWindowRect(balloon, &shown);
    ASSERT_NE(Data()->StatusBar, nullptr);
    GetWindowRect(Data()->StatusBar, &status);
    // IntersectRect returns zero when the rectangles have no area in common.
    EXPECT_FALSE(IntersectRect(&overlap, &shown, &status))
        << shown.top << ".." << shown.bottom << " over " << status.top << ".." << status.bottom;
    // Hidden by hand, so that a second notice of the same kind would be seen if it came up again.
    Run->OnUi([&] { ShowWindow(balloon, SW_HIDE); });
    PostMessageW(Run->Window(), WMU_DRIVER_OUT_OF_MEMORY, 0, 0);
    Run->Sync();
    EXPECT_FALSE(IsWindowVisible(balloon));
    // The two notices are remembered separately: having warned about memory does not suppress the
    // one about the allowance.
    PostMessageW(Run->Window(), WMU_ALLOWANCE_EXCEEDED, 0, 0);
    Run->Sync();
    EXPECT_TRUE(IsWindowVisible(balloon));
    EXPECT_EQ(ShownBalloonText(Run, balloon),
              L"The driver exceeded its memory allowance. Information about some I/O requests has been probably lost.");
}

// The program's own messages act only when the program sends or posts them itself: a
// message sent by another thread (another process, for all the window can tell) is
// ignored, and the cell-tip request's address is read only when it is the tooltip's own.
TEST_F(MainWindow, ProgramMessagesFromElsewhereAreNotActedOn)
{
    Start(AllFeatures);
    // A zeroed block of the size of a log entry, so that a wrongly accepted request would have
    // readable memory to work on and would show as a changed text, not as a crash.
    std::vector<uint8_t> entry(sizeof(TLogEntry), 0);
    wchar_t text[256] = L"untouched";
    LVITEMW cell{};
    cell.iSubItem = ColumnProcess;
    cell.lParam = reinterpret_cast<LPARAM>(entry.data());
    cell.pszText = text;
    cell.cchTextMax = 256;
    // This test's thread is not the window's.
    EXPECT_EQ(SendMessageW(Run->Window(), WMU_GET_CELL_TIP, 0, reinterpret_cast<LPARAM>(&cell)), 0);
    EXPECT_STREQ(text, L"untouched");
    PostMessageW(Run->Window(), WMU_GET_CELL_TIP, 0, reinterpret_cast<LPARAM>(&cell));
    // The posted message carries addresses of local variables, so the test waits for it to be
    // handled while they still exist.
    Run->Sync();
    EXPECT_STREQ(text, L"untouched");
    SendMessageW(Run->Window(), WMU_DRIVER_OUT_OF_MEMORY, 0, 0);
    EXPECT_EQ(Data()->OutOfMemoryWarned, 0u);
    // Posted, as the capture threads do, it still works.
    PostMessageW(Run->Window(), WMU_DRIVER_OUT_OF_MEMORY, 0, 0);
    Run->Sync();
    EXPECT_EQ(Data()->OutOfMemoryWarned, 1u);
}

// With every filter at its default the window says nothing; otherwise its balloon lists
// each active filter in order, one line each, under the opening line.
TEST_F(MainWindow, TheActiveFiltersNoticeListsEachActiveFilter)
{
    Start(AllFeatures);
    Run->Sync();
    EXPECT_FALSE(IsWindowVisible(Data()->Balloon));
    // The filter state is announced when a window starts, so the second half needs a new window
    // created after the filters have changed.
    delete Run;
    delete Capture;
    Run = nullptr;
    Capture = nullptr;

    FilterSettings.IncludeFastIo = 0;
    // Taking a single request out of the mask is enough for the line saying that not all I/O
    // requests are included.
    FilterSettings.IrpFilter2 &= ~0x2u;
    FilterSettings.StatusFilter &= ~StatusBitAccessDenied;
    // Each list is a run of strings ended by an empty one: the written \0 ends the pattern and the
    // literal's own terminator ends the list. All paths are included and *.tmp is excluded, so
    // only the exclusion is reported.
    ASSERT_EQ(SetPathLists(L"*\0", L"*.tmp\0"), 0u);
    Start(AllFeatures);
    Run->Sync();
    EXPECT_TRUE(IsWindowVisible(Data()->Balloon));
    EXPECT_EQ(ShownBalloonText(Run, Data()->Balloon),
              L"\nSome requests will be filtered out because there are request filters active:     \r\n"
              L" - Logging of Fast I/O requests is turned off\r\n"
              L" - Not all I/O requests are included\r\n"
              L" - One or more paths are excluded\r\n"
              L" - One or more status values are excluded\r\n");
}

// The check mark follows what the back-end accepted and not the click. Two error codes have a text
// of their own; other codes, such as 5 and 6 here, get a general one containing the number.
TEST_F(MainWindow, RefusedAttachOptionKeepsItsCheckMark)
{
    struct TCase {
        DWORD Result;
        UINT Command;
        const wchar_t* Text;
    };
    const TCase cases[] = {
        {ErrorAttachOptionRefused, IDM_CONTROL_DEVICES,
         L"Attaching to all volumes is currently disabled.\nGo to \"Options\\Vant driver options\" and choose "
         L"attaching to all volumes.\nThen reboot the computer."},
        {ERROR_NOT_SUPPORTED, IDM_NEWLY_MOUNTED, L"Currently loaded driver does not support this feature"},
        {5, IDM_CONTROL_DEVICES, L"Error applying attaching to control devices (Error code: 5)"},
        {6, IDM_NEWLY_MOUNTED, L"Error applying attaching to new volumes (Error code: 6)"},
    };
    Start(AllFeatures);
    for (const TCase& c : cases) {
        // Set before the command is posted, because the window's thread asks the back-end as soon
        // as it handles the command.
        Capture->OptionResult = c.Result;
        PostMessageW(Run->Window(), WM_COMMAND, c.Command, 0);
        EXPECT_EQ(Run->AnswerMessageBox(IDOK), c.Text);
        Run->Sync();
        EXPECT_FALSE(State(c.Command) & MF_CHECKED) << c.Command;
    }
    // The same command goes through once the back-end accepts it, which shows that the refusals
    // left the option usable.
    Capture->OptionResult = 0;
    PostMessageW(Run->Window(), WM_COMMAND, IDM_CONTROL_DEVICES, 0);
    Run->Sync();
    EXPECT_TRUE(State(IDM_CONTROL_DEVICES) & MF_CHECKED);
    EXPECT_TRUE(Capture->ControlDevices);
}

// Setting and check mark have to change together. Capturing starts on and goes off; on-top starts
// off, goes on, and a second command takes it off again.
TEST_F(MainWindow, CaptureAndOnTopTogglesFollowTheirSettings)
{
    Start(AllFeatures);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_CAPTURE_EVENTS, 0);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_ALWAYS_ON_TOP, 0);
    Run->Sync();
    EXPECT_EQ(FilterSettings.CaptureEvents, 0u);
    EXPECT_FALSE(State(IDM_CAPTURE_EVENTS) & MF_CHECKED);
    EXPECT_EQ(Settings.StayOnTop, 1u);
    EXPECT_TRUE(State(IDM_ALWAYS_ON_TOP) & MF_CHECKED);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_ALWAYS_ON_TOP, 0);
    Run->Sync();
    EXPECT_EQ(Settings.StayOnTop, 0u);
    EXPECT_FALSE(State(IDM_ALWAYS_ON_TOP) & MF_CHECKED);
}

}  // namespace

namespace {

std::wstring ClipboardUnicode(HWND owner)
{
    std::wstring text;
    // One window at a time can have the clipboard open. The marker text keeps a failed opening
    // apart from an empty clipboard in the failure message.
    if (!OpenClipboard(owner))
        return L"<no clipboard>";
    // The handle stays the clipboard's property and must not be freed here; the text is copied out
    // before the clipboard is closed.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

// ---- Driver options, statistics and minifilters ----------------------------------

TEST_F(MainWindow, TheStatisticsWindowComesWithTheWindowAndFollowsItsCommand)
{
    // A saved place with Left 0 is not applied, but Visible still opens the window.
    Settings.StatisticsWindow.Left = 0;
    Settings.StatisticsWindow.Top = 200;
    Settings.StatisticsWindow.Visible = 1;
    Start(AllFeatures);
    Run->Sync();
    HWND statistics = Data()->StatisticsWnd;
    ASSERT_NE(statistics, nullptr);
    EXPECT_EQ(GetWindow(statistics, GW_OWNER), Run->Window());
    EXPECT_TRUE(IsWindowVisible(statistics));
    EXPECT_TRUE(State(IDM_DRIVER_STATISTICS) & MF_CHECKED);
    // As the saved place was not applied, this is where the window's template puts it, and it
    // serves as the reference for everything below.
    RECT templatePlace;
    GetWindowRect(statistics, &templatePlace);

    PostMessageW(Run->Window(), WM_COMMAND, IDM_DRIVER_STATISTICS, 0);
    Run->Sync();
    EXPECT_FALSE(IsWindowVisible(statistics));
    EXPECT_FALSE(State(IDM_DRIVER_STATISTICS) & MF_CHECKED);
    // Its own Close asks the main window, which shows it again on the next command.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_DRIVER_STATISTICS, 0);
    Run->Sync();
    PostMessageW(statistics, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    Run->Sync();
    // The button's message makes the statistics window ask the main window in turn, so a second
    // round is waited for before looking.
    Run->Sync();
    EXPECT_FALSE(IsWindowVisible(statistics));
    EXPECT_FALSE(State(IDM_DRIVER_STATISTICS) & MF_CHECKED);
    Run->Close();
    EXPECT_EQ(Settings.StatisticsWindow.Visible, 0u);
    // The close writes back the real position, which replaces the 0 and 200 set above, even though
    // the window is hidden at that moment.
    EXPECT_EQ(Settings.StatisticsWindow.Left, templatePlace.left);
    EXPECT_EQ(Settings.StatisticsWindow.Top, templatePlace.top);
    delete Run;
    Run = nullptr;
    delete Capture;
    Capture = nullptr;

    // A saved place is applied, size unchanged, and the window stays hidden.
    Settings.StatisticsWindow.Left = templatePlace.left + 150;
    // Moved by 150 and 120 from the template's place, so that an ignored setting cannot pass for
    // an applied one.
    Settings.StatisticsWindow.Top = templatePlace.top + 120;
    Start(AllFeatures);
    Run->Sync();
    RECT moved;
    GetWindowRect(Data()->StatisticsWnd, &moved);
    EXPECT_EQ(moved.left, templatePlace.left + 150);
    EXPECT_EQ(moved.top, templatePlace.top + 120);
    EXPECT_EQ(moved.right - moved.left, templatePlace.right - templatePlace.left);
    EXPECT_FALSE(IsWindowVisible(Data()->StatisticsWnd));
}

// Bit 0 stands for the Vant driver, bit 1 for MSpy and bit 2 for FileTrace, independently of each
// other: 0x5 enables the first and the third and leaves MSpy greyed.
TEST_F(MainWindow, DriverOptionsAreGreyedByTheDriversTheSystemCanRun)
{
    struct TCase {
        uint32_t Available;
        bool Vant, MSpy, FileTrace;
    };
    const TCase cases[] = {{0x1, true, false, false}, {0x3, true, true, false}, {0x7, true, true, true},
                           {0x5, true, false, true}};
    for (const TCase& c : cases) {
        // Has to be set before the window is created, as the menu state is read straight after the
        // start.
        AvailableDrivers = c.Available;
        Start(AllFeatures);
        EXPECT_EQ((State(IDM_VANT_OPTIONS) & MF_GRAYED) == 0, c.Vant) << c.Available;
        EXPECT_EQ((State(IDM_MSPY_OPTIONS) & MF_GRAYED) == 0, c.MSpy) << c.Available;
        EXPECT_EQ((State(IDM_BOOT_LOGGING) & MF_GRAYED) == 0, c.FileTrace) << c.Available;
        delete Run;
        delete Capture;
        Run = nullptr;
        Capture = nullptr;
    }
    // Back to the legacy driver alone, the state the other menu tests expect.
    AvailableDrivers = 1;
}

TEST_F(MainWindow, TheMinifiltersCommandExplainsAMissingFilterManager)
{
    Start(AllFeatures);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_SHOW_MINIFILTERS, 0);
    EXPECT_EQ(Run->AnswerMessageBox(IDOK), L"Filter manager is not supported on this operating system.");
}

}  // namespace

// Takes the commands through copy, find and find next on three rows, each step starting from the
// row the previous one left focused.
TEST_F(MainWindow, RowCommandsWorkThroughTheWindowsCommands)
{
    Start(AllFeatures);
    HWND list = Run->List();
    // The name holds a character outside the Latin code pages, so a copy that went through an ANSI
    // conversion would lose it.
    InjectEntry(NewBareEntry(0, L"C:\\alpha\\\u6587.txt"));
    InjectEntry(NewBareEntry(1, L"C:\\beta\\needle.txt"));
    InjectEntry(NewBareEntry(2, L"C:\\gamma\\other.txt"));
    Run->Fill();
    ASSERT_EQ(RowCount(list), 3);

    // Ctrl+C's command copies the selected row's visible cells, with the path whole.
    Run->OnUi([&] { ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); });
    PostMessageW(Run->Window(), WM_COMMAND, IDM_COPY, 0);
    Run->Sync();
    std::wstring copied = ClipboardUnicode(Run->Window());
    // A tab on both sides shows that the path is one whole cell between other visible columns.
    EXPECT_NE(copied.find(L"\tC:\\alpha\\\u6587.txt\t"), std::wstring::npos) << copied;
    EXPECT_EQ(copied.substr(copied.size() - 2), L"\r\n");

    // The first Find shows the find window instead of searching; Find next then finds.
    HWND find = nullptr;
    PostMessageW(Run->Window(), WM_COMMAND, IDM_FIND, 0);
    Run->Sync();
    // The window's record is read on the window's own thread, which is the one that changes it.
    Run->OnUi([&] { find = GetMainWindowData(Run->Window())->FindTextWnd; });
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(IsWindowVisible(find));
    // Written in capitals while the path has small letters, so the search has to ignore case to
    // find row 1.
    SetDlgItemTextW(find, IDC_FIND_TEXT, L"NEEDLE");
    PostMessageW(Run->Window(), WM_COMMAND, IDM_FIND_NEXT, 0);
    Run->Sync();
    int focused = -1;
    Run->OnUi([&] { focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED); });
    EXPECT_EQ(focused, 1);
    // Nothing later: the not-found message, and the focus stays. (The find window is
    // hidden first, as its Close button would, so that only the message box is a dialog.)
    Run->OnUi([&] { ShowWindow(find, SW_HIDE); });
    // The search goes on from row 1 and does not wrap around: row 2 has no match, so the message
    // appears although row 1 itself still contains the text.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_FIND_NEXT, 0);
    EXPECT_EQ(Run->AnswerMessageBox(IDOK), L"The specified text was not found");
    Run->OnUi([&] { focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED); });
    EXPECT_EQ(focused, 1);
}
