#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <string>

#include "capture/optional_functions.h"
#include "res/resource.h"
#include "ui/toolkit/anchors.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/hyperlinks.h"
#include "ui/toolkit/screen_scale.h"
#include "ui/toolkit/tab_pages.h"
#include "ui/toolkit/tool_tips.h"
#include "ui/toolkit/window_fader.h"
#include "ui/toolkit/window_owned.h"

namespace {

// A top-level window of a known client size with one child control.
class ToolkitWindow : public testing::Test {
protected:
    void SetUp() override
    {
        // A plain window: a static one would be transparent to WindowFromPoint.
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ToolkitTestParent";
        RegisterClassW(&windowClass);
        Parent = CreateWindowExW(0, L"ToolkitTestParent", L"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 100, 100,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(Parent, nullptr);
        SetClientSize(400, 300);
    }
    void TearDown() override { DestroyWindow(Parent); }

    void SetClientSize(int width, int height)
    {
        RECT window, client;
        GetWindowRect(Parent, &window);
        GetClientRect(Parent, &client);
        int frameX = (window.right - window.left) - client.right;
        int frameY = (window.bottom - window.top) - client.bottom;
        SetWindowPos(Parent, nullptr, 0, 0, width + frameX, height + frameY, SWP_NOMOVE | SWP_NOZORDER);
    }
    HWND Child(const wchar_t* className = L"STATIC", DWORD style = 0)
    {
        return CreateWindowExW(0, className, L"child", WS_CHILD | WS_VISIBLE | style, 10, 20, 100, 30, Parent,
                               nullptr, nullptr, nullptr);
    }
    RECT ChildRect(HWND child)
    {
        RECT rect;
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, Parent, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    HWND Parent = nullptr;
};

class AnchorsTest : public ToolkitWindow {};

TEST_F(AnchorsTest, EdgesKeepTheirDistances)
{
    struct TCase {
        uint32_t Flags;
        RECT Expected;  // after the client grows from 400 x 300 to 600 x 450
    };
    const TCase cases[] = {
        {0x55, {10, 20, 310, 200}},   // grows with the dialog
        {0x41, {10, 170, 110, 200}},  // keeps its size and its distance to the bottom
        {0x50, {210, 170, 310, 200}}, // follows the bottom right corner
        {0x05, {10, 20, 110, 50}},    // does not move
        {0x10, {210, 20, 310, 50}},   // right only: moves, keeps its width
        {0x11, {10, 20, 310, 50}},    // left and right: stretches
        {0x02, {110, 20, 210, 50}},   // 50 %: keeps its distance to the centre line
        {0x03, {110, 20, 210, 50}},   // both flags of an edge: the 50 % one wins
        {0x88, {10, 95, 110, 125}},   // centred vertically, both edges: keeps its height
    };
    for (const TCase& c : cases) {
        SetClientSize(400, 300);
        HWND child = Child();
        TAnchors anchors;
        ASSERT_TRUE(anchors.AddAnchor(child, c.Flags));
        SetClientSize(600, 450);
        EXPECT_TRUE(anchors.Resize());
        RECT rect = ChildRect(child);
        EXPECT_EQ(rect.left, c.Expected.left) << std::hex << c.Flags;
        EXPECT_EQ(rect.top, c.Expected.top) << std::hex << c.Flags;
        EXPECT_EQ(rect.right, c.Expected.right) << std::hex << c.Flags;
        EXPECT_EQ(rect.bottom, c.Expected.bottom) << std::hex << c.Flags;
        DestroyWindow(child);
    }
}

TEST_F(AnchorsTest, FreePercentagesAndGroupBoxes)
{
    HWND child = Child();
    HWND group = Child(L"BUTTON", BS_GROUPBOX);
    TAnchors anchors;
    ASSERT_TRUE(anchors.AddAnchorEx(child, 25, AnchorNone, 75, AnchorNone));
    ASSERT_TRUE(anchors.AddAnchor(group, 0x55));
    SetClientSize(800, 300);
    EXPECT_TRUE(anchors.Resize());
    RECT rect = ChildRect(child);
    EXPECT_EQ(rect.left, 10 + 100);   // a quarter of the 400 pixels gained
    EXPECT_EQ(rect.right, 110 + 300); // three quarters
    RECT groupRect = ChildRect(group);
    EXPECT_EQ(groupRect.right, 510);
}

TEST_F(AnchorsTest, RefusesNonChildrenAndKeepsTheMinimumSize)
{
    TAnchors anchors;
    EXPECT_FALSE(anchors.AddAnchor(Parent, 0x55));  // a top-level window
    EXPECT_FALSE(anchors.AddAnchor(nullptr, 0x55));
    EXPECT_FALSE(anchors.Resize());  // nothing anchored
    RECT window;
    GetWindowRect(Parent, &window);
    ASSERT_TRUE(anchors.AddAnchor(Child(), 0x55));
    MINMAXINFO info{};
    anchors.GetMinTrackSize(&info);
    EXPECT_EQ(info.ptMinTrackSize.x, window.right - window.left);
    EXPECT_EQ(info.ptMinTrackSize.y, window.bottom - window.top);
}

class FaderTest : public ToolkitWindow {
protected:
    BYTE Alpha()
    {
        BYTE alpha = 0;
        DWORD flags = 0;
        GetLayeredWindowAttributes(Parent, nullptr, &alpha, &flags);
        return alpha;
    }
    bool MenuChecked()
    {
        return GetMenuState(GetSystemMenu(Parent, FALSE), FaderMenuItem, MF_BYCOMMAND) & MF_CHECKED;
    }
};

TEST_F(FaderTest, FadesAwayFromTheCursorAndObeysItsMenuItem)
{
    LoadOptionalFunctions();
    ASSERT_NE(Optional.SetLayeredWindowAttributes, nullptr);
    TWindowFader fader;
    fader.Attach(Parent);
    EXPECT_TRUE(GetWindowLongW(Parent, GWL_EXSTYLE) & WS_EX_LAYERED);
    fader.OnMessage(Parent, WM_SHOWWINDOW, TRUE);
    wchar_t label[32] = L"";
    GetMenuStringW(GetSystemMenu(Parent, FALSE), FaderMenuItem, label, 32, MF_BYCOMMAND);
    EXPECT_STREQ(label, L"Fade window");
    EXPECT_TRUE(MenuChecked());

    SetCursorPos(1000, 700);  // away from the window
    fader.OnMessage(Parent, WM_TIMER, FaderTimerId);
    EXPECT_TRUE(fader.Faded());
    EXPECT_EQ(Alpha(), FadedAlpha);
    fader.OnMessage(Parent, WM_NCMOUSEMOVE, 0);  // input makes it opaque at once
    EXPECT_FALSE(fader.Faded());
    EXPECT_EQ(Alpha(), 255);

    RECT rect;
    GetWindowRect(Parent, &rect);
    fader.OnMessage(Parent, WM_TIMER, FaderTimerId);
    EXPECT_TRUE(fader.Faded());
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    fader.OnMessage(Parent, WM_TIMER, FaderTimerId);
    EXPECT_FALSE(fader.Faded());  // the cursor came over it

    SetCursorPos(1000, 700);
    fader.OnMessage(Parent, WM_SYSCOMMAND, FaderMenuItem);  // unchecked: opaque for good
    EXPECT_FALSE(fader.Enabled());
    EXPECT_FALSE(MenuChecked());
    fader.OnMessage(Parent, WM_TIMER, FaderTimerId);
    EXPECT_FALSE(fader.Faded());
    EXPECT_EQ(Alpha(), 255);
    fader.OnMessage(Parent, WM_SYSCOMMAND, FaderMenuItem);
    EXPECT_TRUE(fader.Enabled());
    EXPECT_TRUE(MenuChecked());

    fader.OnMessage(Parent, WM_ENTERSIZEMOVE, 0);
    EXPECT_FALSE(GetWindowLongW(Parent, GWL_EXSTYLE) & WS_EX_LAYERED);
    fader.OnMessage(Parent, WM_EXITSIZEMOVE, 0);
    EXPECT_TRUE(GetWindowLongW(Parent, GWL_EXSTYLE) & WS_EX_LAYERED);
    fader.StopTimer();
}

class HyperlinkTest : public ToolkitWindow {};

TEST_F(HyperlinkTest, LinkButtonsShowTheLinkCursor)
{
    SetHyperlinkCursors(IDC_LINK, IDC_LINK_BUSY);
    HWND link = Child(L"BUTTON", BS_OWNERDRAW);
    SetWindowLongPtrW(link, GWLP_ID, 110);
    HWND group = Child(L"BUTTON", BS_GROUPBOX);
    SetWindowLongPtrW(group, GWLP_ID, 111);
    LONG_PTR groupProc = GetWindowLongPtrW(group, GWLP_WNDPROC);

    EXPECT_EQ(MakeHyperlink(Parent, 110, false), 0u);
    EXPECT_EQ(MakeHyperlink(Parent, 111, true), 0u);  // does not qualify: left alone
    EXPECT_EQ(MakeHyperlink(Parent, 999, false), 2u);
    EXPECT_EQ(GetWindowLongPtrW(group, GWLP_WNDPROC), groupProc);

    HCURSOR expected = LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDC_LINK));
    ASSERT_NE(expected, nullptr);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(SendMessageW(link, WM_SETCURSOR, reinterpret_cast<WPARAM>(link), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              TRUE);
    EXPECT_EQ(GetCursor(), expected);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(link, WM_GETFONT, 0, 0)), sizeof(font), &font);
    EXPECT_TRUE(font.lfUnderline);
}

// What a dialog's helpers make for it goes with the dialog: opened a thousand times,
// it must not leave a thousand fonts and icons behind.
TEST_F(HyperlinkTest, FontsAndIconsGoWithTheirWindow)
{
    SetHyperlinkCursors(IDC_LINK, IDC_LINK_BUSY);
    HWND link = Child(L"BUTTON", BS_OWNERDRAW);
    SetWindowLongPtrW(link, GWLP_ID, 110);
    HWND other = Child(L"BUTTON", BS_OWNERDRAW);
    HWND label = Child(L"STATIC");
    SetWindowLongPtrW(label, GWLP_ID, 112);
    ASSERT_EQ(MakeHyperlink(Parent, 110, true), 0u);
    auto linkFont = reinterpret_cast<HFONT>(SendMessageW(link, WM_GETFONT, 0, 0));
    ASSERT_EQ(MakeAllHyperlinks(Parent), 0u);
    auto allFont = reinterpret_cast<HFONT>(SendMessageW(other, WM_GETFONT, 0, 0));
    ASSERT_EQ(SetBoldFont(Parent, 112, 13), 0u);
    auto boldFont = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    SetDialogIcon(Parent, IDI_VANTREL);
    auto smallIcon = reinterpret_cast<HICON>(SendMessageW(Parent, WM_GETICON, ICON_SMALL, 0));
    auto largeIcon = reinterpret_cast<HICON>(SendMessageW(Parent, WM_GETICON, ICON_BIG, 0));
    ASSERT_NE(smallIcon, nullptr);
    ASSERT_NE(largeIcon, nullptr);
    for (HFONT font : {linkFont, allFont, boldFont})
        EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
    auto iconAlive = [](HICON icon) {
        ICONINFO info{};
        if (!GetIconInfo(icon, &info))
            return false;
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        return true;
    };
    EXPECT_TRUE(iconAlive(smallIcon));

    DestroyWindow(Parent);
    Parent = nullptr;
    for (HFONT font : {linkFont, allFont, boldFont})
        EXPECT_EQ(GetObjectType(font), 0u);
    EXPECT_FALSE(iconAlive(smallIcon));
    EXPECT_TRUE(iconAlive(largeIcon));  // shared by every window that loads it
}

TEST_F(HyperlinkTest, AControlOwnsTheFontsGivenToIt)
{
    HWND list = Child(WC_LISTVIEWW);
    auto original = reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0));
    HFONT first = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    HFONT second = CreateFontW(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    SetOwnedFont(list, first, false);
    SetOwnedFont(list, second, false);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)), second);
    EXPECT_EQ(GetObjectType(first), 0u);  // the one before goes at once
    EXPECT_EQ(GetObjectType(second), static_cast<DWORD>(OBJ_FONT));
    if (original) {
        EXPECT_EQ(GetObjectType(original), static_cast<DWORD>(OBJ_FONT));  // never the list's own
    }
    DestroyWindow(list);
    EXPECT_EQ(GetObjectType(second), 0u);  // the last one with the list
    // A font chosen while the list went (a close during the font dialog) is not kept.
    HFONT late = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    SetOwnedFont(list, late, false);
    EXPECT_EQ(GetObjectType(late), 0u);
}

TEST(Hyperlinks, Targets)
{
    struct TCase {
        const wchar_t* Text;
        const wchar_t* Target;
    };
    const TCase cases[] = {
        {L"www.example.org", L"http://www.example.org"},
        {L"someone@example.org", L"mailto:someone@example.org"},
        {L"http://example.org/a", L"http://example.org/a"},
        {L"HTTP://Example.org", L"HTTP://Example.org"},
        {L"http://user@example.org", L"http://user@example.org"},  // a later rule wins
        {L"ftp://example.org", L""},
        {L"plain text", L""},
    };
    for (const TCase& c : cases) {
        wchar_t target[160];
        HyperlinkTarget(c.Text, target, 160);
        EXPECT_STREQ(target, c.Target) << c.Text;
    }
}

INT_PTR CALLBACK EmptyPageProc(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

class TabPagesTest : public ToolkitWindow {};

TEST_F(TabPagesTest, PagesAreMadeOnFirstShowAndKeepTheirState)
{
    SetClientSize(640, 480);
    HWND tab = CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE, 5, 5, 620, 460, Parent, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(tab, nullptr);
    PROPSHEETPAGEW pages[2] = {};
    for (PROPSHEETPAGEW& page : pages) {
        page.dwSize = sizeof(page);
        page.hInstance = GetModuleHandleW(nullptr);
        page.pfnDlgProc = EmptyPageProc;
    }
    pages[0].pszTemplate = MAKEINTRESOURCEW(IDD_UNSIGNED_DRIVERS);
    pages[1].pszTemplate = MAKEINTRESOURCEW(IDD_INSTALL_PROGRESS);
    pages[1].dwFlags = PSP_USETITLE;
    pages[1].pszTitle = L"Progress";
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof(header);
    header.ppsp = pages;
    header.nPages = 2;
    TabPagesCreate(tab, &header);

    ASSERT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
    wchar_t text[64];
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(tab, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(text, L"Unsigned drivers are not allowed");  // the template's caption
    SendMessageW(tab, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(text, L"Progress");

    HWND first = TabPageWindow(tab, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_FALSE(GetWindowLongW(first, GWL_STYLE) & WS_CAPTION);
    EXPECT_EQ(TabPageWindow(tab, 1), nullptr);
    CheckDlgButton(first, IDC_SIGNING_EXIT, BST_CHECKED);

    TabPagesSelect(tab, 1);
    EXPECT_NE(TabPageWindow(tab, 1), nullptr);
    EXPECT_FALSE(IsWindowVisible(first));
    TabPagesSelect(tab, 0);
    EXPECT_EQ(TabPageWindow(tab, 0), first);
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_EQ(IsDlgButtonChecked(first, IDC_SIGNING_EXIT), static_cast<UINT>(BST_CHECKED));

    EXPECT_NE(SendMessageW(tab, TCM_GETIMAGELIST, 0, 0), 0);
    EXPECT_FALSE(TabPagesOnMessage(tab, WM_DESTROY, 0, 0));
    EXPECT_EQ(TabPageWindow(tab, 0), nullptr);  // records freed, item data cleared
    EXPECT_EQ(SendMessageW(tab, TCM_GETIMAGELIST, 0, 0), 0);  // the image list went with the pages
}

class ToolTipsTest : public ToolkitWindow {};

TEST_F(ToolTipsTest, ControlsAndStaticsGetTools)
{
    TToolTips tips;
    tips.Create(Parent);
    ASSERT_NE(tips.Handle(), nullptr);
    HWND button = Child(L"BUTTON");
    HWND label = Child(L"STATIC");
    tips.AddTool(button, 79);
    tips.AddTool(label, reinterpret_cast<UINT_PTR>(L"Label tip"));
    EXPECT_EQ(SendMessageW(tips.Handle(), TTM_GETTOOLCOUNT, 0, 0), 2);

    wchar_t text[256] = L"";
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = Parent;
    tool.uId = reinterpret_cast<UINT_PTR>(button);
    tool.lpszText = text;
    SendMessageW(tips.Handle(), TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, L"Fade window");
    tool.uId = 1;  // the static's rectangle tool
    text[0] = L'\0';
    SendMessageW(tips.Handle(), TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, L"Label tip");
    tips.Destroy();
    EXPECT_EQ(tips.Handle(), nullptr);
}

}  // namespace

TEST(ScreenScale, WidthsAt96DpiBecomeScreenPixelsAndBack)
{
    const struct {
        int Width, Dpi, Average, Reference, Pixels;
    } cases[] = {
        {180, 96, 7, 7, 180},   // the base screen and font: unchanged
        {180, 144, 7, 7, 270},  // 150 %
        {80, 120, 7, 7, 100},
        {180, 96, 14, 7, 360},  // a font twice as wide
        {120, 144, 10, 7, 257}, // both
        {0, 144, 7, 7, 0},      // a hidden column stays hidden
        {-1, 144, 7, 7, -1},    // markers pass
        {50, 0, 0, 7, 50},      // nothing known: unchanged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScaleWidth(c.Width, c.Dpi, c.Average, c.Reference), c.Pixels) << c.Width << "@" << c.Dpi;
        EXPECT_NEAR(UnscaleWidth(c.Pixels, c.Dpi, c.Average, c.Reference), c.Width, 1) << c.Width << "@" << c.Dpi;
    }
    EXPECT_GE(WindowDpi(nullptr), 96);
}
