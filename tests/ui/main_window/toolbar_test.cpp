// The main window's toolbar as a user meets it: the buttons of the commands used most,
// pressed while capture and auto scroll are on whichever way they were switched,
// greyed with their command, tooltips with the commands' keys, and a hidden toolbar
// kept in the settings with the list taking its room.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "log/filter_settings.h"
#include "res/resource.h"
#include "support/file_bytes.h"
#include "support/wait.h"
#include "ui/main_window/command_names.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window/toolbar.h"
#include "ui/main_window_fixture.h"
#include "ui/toolkit/screen_scale.h"

namespace {

class Toolbar : public testing::Test {
protected:
    void SetUp() override { ResetProgramState(); }
    void TearDown() override { Stop(); }
    void Start()
    {
        Capture = new TScriptedCapture(0x7F);
        Run = new TMainWindowRun(Capture);
        ASSERT_NE(Run->Window(), nullptr);
        Run->Sync();
        ASSERT_NE(Bar(), nullptr);
    }
    void Stop()
    {
        delete Run;
        delete Capture;
        Run = nullptr;
        Capture = nullptr;
    }
    TMainWindowData* Data() { return GetMainWindowData(Run->Window()); }
    HWND Bar() { return Data()->Toolbar; }
    bool Checked(UINT command) { return SendMessageW(Bar(), TB_ISBUTTONCHECKED, command, 0) != 0; }
    bool Enabled(UINT command) { return SendMessageW(Bar(), TB_ISBUTTONENABLED, command, 0) != 0; }
    bool MenuChecked(UINT command)
    {
        return (GetMenuState(GetMenu(Run->Window()), command, MF_BYCOMMAND) & MF_CHECKED) != 0;
    }
    // The list's place in the main window's client area.
    RECT ListPlace()
    {
        RECT rect;
        GetWindowRect(Run->List(), &rect);
        MapWindowPoints(nullptr, Run->Window(), reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    int StatusBarHeight()
    {
        RECT rect;
        GetWindowRect(Data()->StatusBar, &rect);
        return rect.bottom - rect.top;
    }
    // A click of the mouse on a button, as the toolbar gets it.
    void Click(UINT command)
    {
        RECT button{};
        ASSERT_TRUE(SendMessageW(Bar(), TB_GETRECT, command, reinterpret_cast<LPARAM>(&button)));
        LPARAM at = MAKELPARAM((button.left + button.right) / 2, (button.top + button.bottom) / 2);
        PostMessageW(Bar(), WM_MOUSEMOVE, 0, at);
        PostMessageW(Bar(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(Bar(), WM_LBUTTONUP, 0, at);
        Run->Sync();
        Run->Sync();
    }
    HWND Focus()
    {
        HWND focus = nullptr;
        Run->OnUi([&] { focus = GetFocus(); });
        return focus;
    }
    std::wstring TipText(UINT command)
    {
        wchar_t text[256] = L"";
        HWND tip = reinterpret_cast<HWND>(SendMessageW(Bar(), TB_GETTOOLTIPS, 0, 0));
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.hwnd = Bar();
        tool.uId = command;
        tool.lpszText = text;
        Run->OnUi([&] { SendMessageW(tip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool)); });
        return text;
    }

    TScriptedCapture* Capture = nullptr;
    TMainWindowRun* Run = nullptr;
};

TEST_F(Toolbar, ButtonsCarryTheMostUsedCommandsWithTheirKeysInTheirTips)
{
    Start();
    EXPECT_TRUE(IsWindowVisible(Bar()));
    EXPECT_TRUE(MenuChecked(IDM_TOOLBAR));
    // Under the menu, above the list.
    RECT bar;
    GetWindowRect(Bar(), &bar);
    MapWindowPoints(nullptr, Run->Window(), reinterpret_cast<POINT*>(&bar), 2);
    EXPECT_EQ(bar.top, 0);
    EXPECT_GT(bar.bottom, 16);
    EXPECT_EQ(ListPlace().top, bar.bottom);

    std::vector<UINT> commands;
    int count = static_cast<int>(SendMessageW(Bar(), TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        TBBUTTON button{};
        SendMessageW(Bar(), TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button));
        if (!(button.fsStyle & BTNS_SEP))
            commands.push_back(static_cast<UINT>(button.idCommand));
    }
    const std::vector<UINT> expected = {IDM_OPEN,  IDM_SAVE_AS,        IDM_CAPTURE_EVENTS,       IDM_AUTO_SCROLL,
                                        IDM_CLEAR_DISPLAY, IDM_FIND, IDM_REQUEST_FILTER, IDM_APPLY_FILTERS_TO_LOG,
                                        IDM_TOOLBAR_HIGHLIGHT};
    EXPECT_EQ(commands, expected);

    // Its ground beside the buttons is the buttons' face, not the main window's unpainted one.
    RECT last{};
    SendMessageW(Bar(), TB_GETRECT, IDM_TOOLBAR_HIGHLIGHT, reinterpret_cast<LPARAM>(&last));
    COLORREF ground = CLR_INVALID;
    Run->OnUi([&] {
        RedrawWindow(Bar(), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW);
        HDC dc = GetDC(Bar());
        ground = GetPixel(dc, last.right + 20, (last.top + last.bottom) / 2);
        ReleaseDC(Bar(), dc);
    });
    EXPECT_EQ(ground, GetSysColor(COLOR_BTNFACE));

    // The images of the window's DPI, one a button, normal and greyed.
    int size = ToolbarImageSize(WindowDpi(Run->Window()));
    for (UINT message : {TB_GETIMAGELIST, TB_GETDISABLEDIMAGELIST}) {
        auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(Bar(), message, 0, 0));
        ASSERT_NE(images, nullptr) << message;
        int cx = 0, cy = 0;
        ImageList_GetIconSize(images, &cx, &cy);
        EXPECT_EQ(cx, size);
        EXPECT_EQ(cy, size);
        EXPECT_EQ(ImageList_GetImageCount(images), 9);
    }

    // Each tip names the command as the menu does, with the key the accelerators give it.
    struct {
        UINT Command;
        const wchar_t* Tip;
    } const tips[] = {
        {IDM_OPEN, L"Open (Ctrl+O)"},
        {IDM_SAVE_AS, L"Save as (Ctrl+S)"},
        {IDM_CAPTURE_EVENTS, L"Capture events (Ctrl+E)"},
        {IDM_AUTO_SCROLL, L"Auto scroll (Ctrl+U)"},
        {IDM_CLEAR_DISPLAY, L"Clear Display (Ctrl+X)"},
        {IDM_FIND, L"Find (Ctrl+F)"},
        {IDM_REQUEST_FILTER, L"I/O requests filter"},
        {IDM_APPLY_FILTERS_TO_LOG, L"Apply filters to the log (Ctrl+L)"},
        {IDM_TOOLBAR_HIGHLIGHT, L"Highlight"},
    };
    for (const auto& tip : tips)
        EXPECT_EQ(TipText(tip.Command), tip.Tip) << tip.Command;
}

TEST_F(Toolbar, PressedButtonsFollowCaptureAndAutoScrollWhereverTheyAreSwitched)
{
    Start();
    EXPECT_TRUE(Checked(IDM_CAPTURE_EVENTS));
    EXPECT_FALSE(Checked(IDM_AUTO_SCROLL));

    // By the menu.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_CAPTURE_EVENTS, 0);
    Run->Sync();
    EXPECT_EQ(FilterSettings.CaptureEvents, 0u);
    EXPECT_FALSE(Checked(IDM_CAPTURE_EVENTS));
    EXPECT_FALSE(MenuChecked(IDM_CAPTURE_EVENTS));

    // By the keyboard: Ctrl+U in the list, through the accelerator table.
    HWND window = Run->Window();
    HWND list = Run->List();
    Run->OnUi([&] {
        SetForegroundWindow(window);
        SetFocus(list);
    });
    INPUT keys[4] = {};
    for (INPUT& key : keys)
        key.type = INPUT_KEYBOARD;
    keys[0].ki.wVk = VK_CONTROL;
    keys[1].ki.wVk = 'U';
    keys[2].ki.wVk = 'U';
    keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
    keys[3].ki.wVk = VK_CONTROL;
    keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(4, keys, sizeof(INPUT));
    EXPECT_TRUE(WaitUntil([&] { return Settings.AutoScroll != 0; }));
    Run->Sync();
    EXPECT_TRUE(Checked(IDM_AUTO_SCROLL));
    EXPECT_TRUE(MenuChecked(IDM_AUTO_SCROLL));

    // By the button itself: the command runs, and the keyboard's focus stays in the list.
    Click(IDM_CAPTURE_EVENTS);
    EXPECT_EQ(FilterSettings.CaptureEvents, 1u);
    EXPECT_TRUE(Checked(IDM_CAPTURE_EVENTS));
    EXPECT_TRUE(MenuChecked(IDM_CAPTURE_EVENTS));
    Click(IDM_AUTO_SCROLL);
    EXPECT_EQ(Settings.AutoScroll, 0u);
    EXPECT_FALSE(Checked(IDM_AUTO_SCROLL));
    EXPECT_FALSE(MenuChecked(IDM_AUTO_SCROLL));
    EXPECT_EQ(Focus(), list);
}

TEST_F(Toolbar, HighlightIsGreyedWhileItsPopupHasNothingToDo)
{
    Start();
    HMENU menu = GetMenu(Run->Window());
    auto menuGreyed = [&] {
        HMENU edit = GetSubMenu(menu, 1);
        SendMessageW(Run->Window(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(edit), 1);
        return (GetMenuState(edit, IDM_HIGHLIGHT_PROCESS, MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    // No row: the menu's highlights are greyed, and so is the button.
    EXPECT_TRUE(menuGreyed());
    EXPECT_FALSE(Enabled(IDM_TOOLBAR_HIGHLIGHT));
    for (UINT command : {IDM_OPEN, IDM_SAVE_AS, IDM_CAPTURE_EVENTS, IDM_AUTO_SCROLL, IDM_CLEAR_DISPLAY, IDM_FIND,
                         IDM_REQUEST_FILTER, IDM_APPLY_FILTERS_TO_LOG})
        EXPECT_TRUE(Enabled(command)) << command;

    for (uint32_t i = 0; i < 3; ++i)
        InjectEntry(NewBareEntry(i, L"C:\\row.txt"));
    Run->Fill();
    HWND list = Run->List();
    auto focusRow = [&](int row) {
        Run->OnUi([&] {
            ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
            if (row >= 0)
                ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        });
    };
    // A focused row: both available at once, without waiting for a tick.
    focusRow(1);
    EXPECT_FALSE(menuGreyed());
    EXPECT_TRUE(Enabled(IDM_TOOLBAR_HIGHLIGHT));

    // Highlighting on: its end stays to be chosen after the row lost the focus.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_HIGHLIGHT_PROCESS, 0);
    Run->Sync();
    ASSERT_EQ(Data()->HighlightMode, static_cast<uint32_t>(IDM_HIGHLIGHT_PROCESS));
    focusRow(-1);
    EXPECT_TRUE(menuGreyed());
    EXPECT_TRUE(Enabled(IDM_TOOLBAR_HIGHLIGHT));
    PostMessageW(Run->Window(), WM_COMMAND, IDM_HIGHLIGHT_CANCEL, 0);
    Run->Sync();
    EXPECT_FALSE(Enabled(IDM_TOOLBAR_HIGHLIGHT));

    // The button opens the menu bar's Highlight items.
    focusRow(0);
    Click(IDM_TOOLBAR_HIGHLIGHT);
    HWND popup = nullptr;
    EXPECT_TRUE(WaitUntil([&] {
        popup = FindWindowW(L"#32768", nullptr);
        return popup && IsWindowVisible(popup);
    }));
    HMENU shown = popup ? reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)) : nullptr;
    EXPECT_NE(GetMenuState(shown, IDM_HIGHLIGHT_PATH, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_FALSE(GetMenuState(shown, IDM_HIGHLIGHT_PATH, MF_BYCOMMAND) & MF_GRAYED);
    Run->OnUi([] { EndMenu(); });
    Run->Sync();
}

TEST_F(Toolbar, AHiddenToolbarIsSavedAndTheListTakesItsRoom)
{
    wchar_t path[MAX_PATH + 16];
    ASSERT_TRUE(GetSettingsPath(path, MAX_PATH + 16));
    const std::string before = ReadFileBytes(path);

    Start();
    PostMessageW(Run->Window(), WM_COMMAND, IDM_TOOLBAR, 0);
    Run->Sync();
    EXPECT_FALSE(IsWindowVisible(Bar()));
    EXPECT_FALSE(MenuChecked(IDM_TOOLBAR));
    EXPECT_EQ(Settings.Toolbar, 0u);
    RECT client;
    GetClientRect(Run->Window(), &client);
    auto fillsTheClient = [&] {
        RECT list = ListPlace();
        return list.top == 0 && list.bottom == client.bottom - StatusBarHeight();
    };
    EXPECT_TRUE(fillsTheClient());
    Stop();

    // Saved, and read back by the next start, which shows no toolbar.
    ASSERT_EQ(SaveSettings(), 0u);
    Settings.Toolbar = 1;
    ASSERT_EQ(LoadSettings(), 0u);
    EXPECT_EQ(Settings.Toolbar, 0u);
    Start();
    EXPECT_FALSE(IsWindowVisible(Bar()));
    EXPECT_FALSE(MenuChecked(IDM_TOOLBAR));
    GetClientRect(Run->Window(), &client);
    EXPECT_TRUE(fillsTheClient());

    // Shown again, it takes its room back from the list.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_TOOLBAR, 0);
    Run->Sync();
    EXPECT_TRUE(IsWindowVisible(Bar()));
    EXPECT_TRUE(MenuChecked(IDM_TOOLBAR));
    RECT bar;
    GetWindowRect(Bar(), &bar);
    EXPECT_EQ(ListPlace().top, bar.bottom - bar.top);
    EXPECT_EQ(ListPlace().bottom, client.bottom - StatusBarHeight());
    // Its buttons show the states as they are now, not as they were when it was hidden.
    EXPECT_TRUE(Checked(IDM_CAPTURE_EVENTS));
    Stop();

    if (before == MissingFile)
        DeleteFileW(path);
    else
        WriteFileBytes(path, before);
}

TEST(CommandNames, MenuNamesAndKeysAreWrittenAsTheMenusWriteThem)
{
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAIN_MENU));
    ASSERT_NE(menu, nullptr);
    wchar_t text[64];
    struct {
        UINT Command;
        bool Holder;
        const wchar_t* Name;
    } const names[] = {
        {IDM_OPEN, false, L"Open"},                    // the dots and the key column go
        {IDM_PATH_FILTER, false, L"Path filter"},      // an access key inside a word
        {IDM_HIGHLIGHT_PATH, false, L"Selected Path"}, // an item of a pop-up's pop-up
        {IDM_HIGHLIGHT_PATH, true, L"Highlight"},      // the pop-up that holds it
        {IDM_DRIVER_STATISTICS, false, L"Driver statistics"},
    };
    for (const auto& name : names) {
        EXPECT_TRUE(CommandMenuName(menu, name.Command, name.Holder, text, 64)) << name.Command;
        EXPECT_STREQ(text, name.Name);
    }
    EXPECT_FALSE(CommandMenuName(menu, IDM_TOOLBAR_HIGHLIGHT, false, text, 64));
    EXPECT_STREQ(text, L"");
    // The Options pop-up holds no pop-up of its own: as a holder it is the item's menu.
    EXPECT_TRUE(CommandMenuName(menu, IDM_TOOLBAR, true, text, 64));
    EXPECT_STREQ(text, L"Options");
    // A name cut to the room given.
    EXPECT_TRUE(CommandMenuName(menu, IDM_APPLY_FILTERS_TO_LOG, false, text, 6));
    EXPECT_STREQ(text, L"Apply");
    DestroyMenu(menu);

    ACCEL keys[] = {
        {FVIRTKEY | FCONTROL, 'O', 1},
        {FVIRTKEY, VK_DELETE, 2},
        {FVIRTKEY | FSHIFT, VK_F2, 3},
        {FVIRTKEY | FALT, VK_RETURN, 4},
        {FVIRTKEY | FCONTROL | FSHIFT, VK_F24, 5},
        {FVIRTKEY | FCONTROL, '7', 6},
        {FVIRTKEY, VK_F1, 7},
        {FVIRTKEY, VK_NEXT, 8},
        {FVIRTKEY, VK_F2, 9},
        {FVIRTKEY | FCONTROL, VK_F3, 9},  // only the first key of a command is named
    };
    HACCEL table = CreateAcceleratorTableW(keys, static_cast<int>(sizeof(keys) / sizeof(keys[0])));
    ASSERT_NE(table, nullptr);
    const wchar_t* expected[] = {L"Ctrl+O", L"Del", L"Shift+F2", L"Alt+Enter", L"Ctrl+Shift+F24",
                                 L"Ctrl+7", L"F1",  L"PgDn",     L"F2"};
    for (UINT command = 1; command <= 9; ++command) {
        EXPECT_TRUE(CommandKeyName(table, command, text, 64)) << command;
        EXPECT_STREQ(text, expected[command - 1]);
    }
    EXPECT_FALSE(CommandKeyName(table, 10, text, 64));
    EXPECT_STREQ(text, L"");
    DestroyAcceleratorTable(table);
}

TEST(ToolbarImages, TheLargerImagesFrom120Dpi)
{
    EXPECT_EQ(ToolbarImageSize(96), 16);
    EXPECT_EQ(ToolbarImageSize(119), 16);
    EXPECT_EQ(ToolbarImageSize(120), 24);
    EXPECT_EQ(ToolbarImageSize(144), 24);
    EXPECT_EQ(ToolbarImageSize(192), 24);
}

}  // namespace
