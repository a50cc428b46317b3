#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <string>
#include <vector>

#include "config/display_rules.h"
#include "config/rule_text.h"
#include "config/settings.h"
#include "log/log_file_reader.h"
#include "res/resource.h"
#include "ui/log_list/log_display_rules.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/log_view_filter.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/log_list/open_log.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window_fixture.h"
#include "support/dialog_finder.h"

namespace {

constexpr uint32_t AllFeatures = 0x7F & ~FeatureFastIoAsIrp;

TDisplayRule Rule(const wchar_t* text)
{
    TDisplayRule rule{};
    EXPECT_TRUE(ParseRuleText(text, rule)) << testing::PrintToString(std::wstring(text));
    return rule;
}

class DisplayRulesView : public testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        Capture = new TScriptedCapture(AllFeatures);
        Run = new TMainWindowRun(Capture);
        ASSERT_NE(Run->Window(), nullptr);
        List = Run->List();
    }
    void TearDown() override
    {
        delete Run;
        delete Capture;
        DisplayRules = {};
    }
    // An IRP row with a path and a duration.
    void Inject(uint32_t sequence, const wchar_t* path, uint32_t duration)
    {
        TLogEntry* entry = NewBareEntry(sequence, path);
        entry->Kind = 1;
        entry->Status = 0;
        entry->Duration = duration;
        InjectEntry(entry);
    }
    void SetRules(std::initializer_list<const wchar_t*> rules)
    {
        Run->OnUi([&] {
            DisplayRules = {};
            for (const wchar_t* text : rules)
                DisplayRules.Rules[DisplayRules.Count++] = Rule(text);
        });
    }
    void ApplyRules()
    {
        Run->OnUi([&] {
            ApplyDisplayRulesToLog(Run->Window(), List, false);
            RefreshMainTitle(Run->Window());
        });
    }
    std::vector<std::wstring> Paths()
    {
        std::vector<std::wstring> paths;
        for (int row = 0; row < RowCount(List); ++row)
            paths.push_back(CellText(List, row, 16));
        return paths;
    }
    COLORREF Background(int row)
    {
        Run->OnUi([&] {
            InvalidateRect(List, nullptr, TRUE);
            UpdateWindow(List);
        });
        RECT cell = {};
        cell.top = 2;  // "Dur.", which lies on the screen
        cell.left = LVIR_BOUNDS;
        SendMessageW(List, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
        HDC dc = GetDC(List);
        COLORREF colour = GetPixel(dc, cell.right - 4, (cell.top + cell.bottom) / 2);
        ReleaseDC(List, dc);
        return colour;
    }
    void Select(std::initializer_list<int> rows)
    {
        Run->OnUi([&] {
            ListView_SetItemState(List, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
            for (int row : rows)
                ListView_SetItemState(List, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        });
    }
    int Focused()
    {
        return static_cast<int>(SendMessageW(List, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    }
    void Command(UINT command)
    {
        PostMessageW(Run->Window(), WM_COMMAND, command, 0);
        Run->Sync();
    }

    TScriptedCapture* Capture = nullptr;
    TMainWindowRun* Run = nullptr;
    HWND List = nullptr;
};

TEST_F(DisplayRulesView, RulesHideCapturedRowsAndJudgeEachNewRow)
{
    Inject(1, L"C:\\a\\one.dll", 5);
    Inject(2, L"C:\\a\\two.txt", 5);
    Inject(3, L"C:\\a\\slow.dll", 500);
    Inject(4, L"C:\\b\\three.DLL", 0);
    Run->Fill();
    ASSERT_EQ(RowCount(List), 4);

    // Include the DLLs, but not the slow ones.
    SetRules({L"on,include,#000000,Path,ends,.dll", L"on,exclude,#000000,Duration,more,100"});
    ApplyRules();
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"C:\\a\\one.dll", L"C:\\b\\three.DLL"}));
    wchar_t title[256];
    GetWindowTextW(Run->Window(), title, 256);
    EXPECT_EQ(std::wstring(title), L"Vantrel [2 of 4 rows shown] [using Scripted driver] ");

    // New rows under the rules: each is judged as it arrives.
    Inject(5, L"C:\\c\\new.dll", 1);
    Inject(6, L"C:\\c\\new.txt", 1);
    Inject(7, L"C:\\c\\late.dll", 101);
    Run->Fill();
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"C:\\a\\one.dll", L"C:\\b\\three.DLL", L"C:\\c\\new.dll"}));

    // A rule switched off counts for nothing.
    Run->OnUi([] { DisplayRules.Rules[1].Enabled = false; });
    ApplyRules();
    EXPECT_EQ(RowCount(List), 5);

    // "Show all rows" brings every row back; the rules hide no new row until applied again.
    Command(IDM_SHOW_ALL_ROWS);
    EXPECT_EQ(RowCount(List), 7);
    Inject(8, L"C:\\d\\shown.txt", 1);
    Run->Fill();
    EXPECT_EQ(RowCount(List), 8);
    // "Apply filters to the log" applies the rules with the request filters.
    Command(IDM_APPLY_FILTERS_TO_LOG);
    EXPECT_EQ(RowCount(List), 5);

    // After a clear the rules still judge every new row.
    Command(IDM_CLEAR_DISPLAY);
    Inject(9, L"C:\\e\\x.txt", 1);
    Inject(10, L"C:\\e\\x.dll", 1);
    Run->Fill();
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"C:\\e\\x.dll"}));
}

TEST_F(DisplayRulesView, HighlightRulesColourRowsAndTheSingleHighlightWins)
{
    Inject(1, L"C:\\x\\a.dll", 1);
    Inject(2, L"C:\\x\\b.txt", 200);
    Inject(3, L"C:\\x\\c.txt", 1);
    Run->Fill();
    COLORREF plain = Background(2);
    const COLORREF red = RGB(255, 0, 0);
    const COLORREF blue = RGB(0, 0, 255);
    SetRules({L"on,highlight,#FF0000,Path,ends,.dll", L"on,highlight,#0000FF,Duration,more,100",
              L"on,highlight,#00FF00,Path,contains,\\x\\"});
    ApplyRules();
    EXPECT_EQ(Background(0), red);
    EXPECT_EQ(Background(1), blue);
    EXPECT_EQ(Background(2), RGB(0, 255, 0));  // the first matching rule's colour
    Run->OnUi([] { DisplayRules.Rules[2].Enabled = false; });
    EXPECT_EQ(Background(2), plain);
    // The highlight of related rows wins over the rules' colours (row 0 focused, not
    // selected: a selected row is drawn in the selection's colour).
    Select({});
    Run->OnUi([&] { ListView_SetItemState(List, 0, LVIS_FOCUSED, LVIS_FOCUSED); });
    Command(IDM_HIGHLIGHT_PATH);
    EXPECT_EQ(Background(0), HighlightColor);
    EXPECT_EQ(Background(1), blue);
    Command(IDM_HIGHLIGHT_CANCEL);
    EXPECT_EQ(Background(0), red);
}

TEST_F(DisplayRulesView, TheContextMenuMakesARuleFromTheCellUnderTheMouse)
{
    Inject(1, L"C:\\keep\\a.txt", 7);
    Inject(2, L"C:\\drop & go\\b.txt", 7);
    Inject(3, L"C:\\keep\\c.txt", 9);
    Run->Fill();
    // "#", "Dur." and "Path" only, so that the Path cell lies on the screen.
    Run->OnUi([&] { ApplyVisibleColumns(List, 0x1 | 0x4 | 0x10000); });
    // The menu for the Path cell of row 1.
    std::vector<std::wstring> labels;
    Run->OnUi([&] {
        RECT cell = {};
        cell.top = 16;
        cell.left = LVIR_BOUNDS;
        SendMessageW(List, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&cell));
        POINT point = {cell.left + 5, (cell.top + cell.bottom) / 2};
        ClientToScreen(List, &point);
        HMENU popup = CreatePopupMenu();
        AppendMenuW(popup, MF_STRING, IDM_COPY, L"&Copy");
        AddCellRuleItems(popup, List, point);
        for (int item = 0; item < GetMenuItemCount(popup); ++item) {
            wchar_t text[128] = L"";
            GetMenuStringW(popup, static_cast<UINT>(item), text, 128, MF_BYPOSITION);
            labels.push_back(std::to_wstring(GetMenuItemID(popup, item)) + L" " + text);
        }
        DestroyMenu(popup);
    });
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"49000 Include \"C:\\drop + go\\b.txt\"",
                                                 L"49001 Exclude \"C:\\drop + go\\b.txt\"",
                                                 L"49002 Highlight \"C:\\drop + go\\b.txt\"", L"0 ", L"57634 &Copy"}));
    Command(IDM_RULE_EXCLUDE_CELL);
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"C:\\keep\\a.txt", L"C:\\keep\\c.txt"}));
    ASSERT_EQ(DisplayRules.Count, 1u);
    EXPECT_STREQ(DisplayRules.Rules[0].Value, L"C:\\drop & go\\b.txt");  // the whole value, "&" and all
    // The menu's cell is used once.
    Command(IDM_RULE_INCLUDE_CELL);
    EXPECT_EQ(DisplayRules.Count, 1u);

    // A number cell makes a number rule: Dur. of row 1 (now "9" of c.txt).
    Run->OnUi([&] {
        RECT cell = {};
        cell.top = 2;
        cell.left = LVIR_BOUNDS;
        SendMessageW(List, LVM_GETSUBITEMRECT, 1, reinterpret_cast<LPARAM>(&cell));
        POINT point = {cell.left + 2, (cell.top + cell.bottom) / 2};
        ClientToScreen(List, &point);
        HMENU popup = CreatePopupMenu();
        AddCellRuleItems(popup, List, point);
        DestroyMenu(popup);
    });
    Command(IDM_RULE_HIGHLIGHT_CELL);
    ASSERT_EQ(DisplayRules.Count, 2u);
    EXPECT_EQ(DisplayRules.Rules[1].Column, 2u);
    EXPECT_TRUE(DisplayRules.Rules[1].Numeric);
    EXPECT_EQ(DisplayRules.Rules[1].Number, 9u);
    EXPECT_EQ(DisplayRules.Rules[1].Action, static_cast<uint32_t>(RuleHighlight));
    EXPECT_EQ(Background(1), DisplayRules.Rules[1].Color);
}

TEST_F(DisplayRulesView, BookmarksSurviveFilteringAndGoThroughALogFile)
{
    for (uint32_t n = 1; n <= 6; ++n)
        Inject(n, n % 2 ? L"C:\\odd.txt" : L"C:\\even.txt", n);
    Run->Fill();
    // Nothing selected: Ctrl+B says so.
    Select({});
    PostMessageW(Run->Window(), WM_COMMAND, IDM_TOGGLE_BOOKMARK, 0);
    EXPECT_NE(Run->AnswerMessageBox(IDOK).find(L"No items are selected"), std::wstring::npos);
    Select({1, 2});
    Command(IDM_TOGGLE_BOOKMARK);
    EXPECT_EQ(CellText(List, 1, 0), std::wstring(BookmarkMark) + L"2");
    EXPECT_EQ(CellText(List, 2, 0), std::wstring(BookmarkMark) + L"3");
    EXPECT_EQ(CellText(List, 0, 0), L"1");
    Select({4});
    Command(IDM_TOGGLE_BOOKMARK);
    // Toggling a selection that is all bookmarked takes the marks off.
    Select({2});
    Command(IDM_TOGGLE_BOOKMARK);
    EXPECT_EQ(CellText(List, 2, 0), L"3");
    Command(IDM_TOGGLE_BOOKMARK);

    // F2 and Shift+F2 from the focused row; at the end nothing moves.
    Select({0});
    Command(IDM_NEXT_BOOKMARK);
    EXPECT_EQ(Focused(), 1);
    Command(IDM_NEXT_BOOKMARK);
    EXPECT_EQ(Focused(), 2);
    Command(IDM_NEXT_BOOKMARK);
    EXPECT_EQ(Focused(), 4);
    Command(IDM_NEXT_BOOKMARK);
    EXPECT_EQ(Focused(), 4);
    Command(IDM_PREVIOUS_BOOKMARK);
    EXPECT_EQ(Focused(), 2);
    EXPECT_EQ(static_cast<int>(SendMessageW(List, LVM_GETSELECTEDCOUNT, 0, 0)), 1);

    // Hidden by a rule and shown again, the rows keep their marks.
    SetRules({L"on,include,#000000,Path,is,C:\\odd.txt"});
    ApplyRules();
    EXPECT_EQ(RowCount(List), 3);  // rows 1, 3 and 5
    EXPECT_EQ(CellText(List, 1, 0), std::wstring(BookmarkMark) + L"3");
    EXPECT_EQ(CellText(List, 2, 0), std::wstring(BookmarkMark) + L"5");
    Command(IDM_SHOW_ALL_ROWS);
    EXPECT_EQ(CellText(List, 1, 0), std::wstring(BookmarkMark) + L"2");

    // Saved as a log file and opened again, the marks come back.
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"vantrel-bookmarks.vlog";
    DWORD saved = ERROR_CANCELLED;
    Run->OnUi([&] { saved = SaveRowsAsLogFile(List, path.c_str()); });
    ASSERT_EQ(saved, 0u);
    TLogFileContents contents{};
    ASSERT_EQ(ReadLogFile(path.c_str(), contents), 0u);
    std::vector<uint32_t> marked;
    for (size_t index = 0; index < contents.EntryCount; ++index)
        if (contents.Entries[index]->Marks & EntryBookmarked)
            marked.push_back(contents.Entries[index]->Number);
    EXPECT_EQ(marked, (std::vector<uint32_t>{2, 3, 5}));
    ReleaseLogFileContents(contents);
    DeleteFileW(path.c_str());
}

// The dialog as a user drives it: Ctrl+R opens it with the focused row's cells as
// suggestions; a rule whose value cannot be compared is refused with a message; Add,
// the check box and OK apply the rules; Cancel keeps the rules as they were.
TEST_F(DisplayRulesView, TheDialogEditsTheRulesAndOkAppliesThem)
{
    Inject(1, L"C:\\w\\a.dll", 5);
    Inject(2, L"C:\\w\\b.txt", 150);
    Run->Fill();
    Select({1});
    PostMessageW(Run->Window(), WM_COMMAND, IDM_DISPLAY_RULES, 0);
    HWND dialog = WaitForThreadDialog(Run->ThreadId(), L"Display rules", WaitLimitMs);
    ASSERT_NE(dialog, nullptr);
    auto text = [&](int id) {
        wchar_t buffer[300] = L"";
        GetDlgItemTextW(dialog, id, buffer, 300);
        return std::wstring(buffer);
    };
    auto choose = [&](int id, int index, int notifyId) {
        SendDlgItemMessageW(dialog, id, CB_SETCURSEL, index, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(notifyId, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    };
    // The Path column is chosen first and offers the focused row's path.
    EXPECT_EQ(text(IDC_RULE_VALUE), L"C:\\w\\b.txt");
    choose(IDC_RULE_COLUMN, 2, IDC_RULE_COLUMN);  // "Dur."
    EXPECT_EQ(text(IDC_RULE_VALUE), L"150");
    // "more than" a text that is no number is refused.
    choose(IDC_RULE_RELATION, RuleMoreThan, IDC_RULE_RELATION);
    choose(IDC_RULE_ACTION, RuleExclude, IDC_RULE_ACTION);
    SetDlgItemTextW(dialog, IDC_RULE_VALUE, L"100 ms");
    ClickButton(dialog, IDC_RULE_ADD);
    // The rules dialog is a dialog of the same thread: the box is found by its caption.
    HWND box = WaitForThreadDialog(Run->ThreadId(), L"Error", WaitLimitMs);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(MessageBoxText(box).find(L"cannot be compared"), std::wstring::npos);
    ClickButton(box, IDOK);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
    SetDlgItemTextW(dialog, IDC_RULE_VALUE, L"100");
    ClickButton(dialog, IDC_RULE_ADD);
    Run->Sync();
    HWND rules = GetDlgItem(dialog, IDC_RULE_LIST);
    ASSERT_EQ(ListView_GetItemCount(rules), 1);
    wchar_t cell[64] = L"";
    ListView_GetItemText(rules, 0, 0, cell, 64);
    EXPECT_STREQ(cell, L"Dur.");
    ListView_GetItemText(rules, 0, 1, cell, 64);
    EXPECT_STREQ(cell, L"more than");
    // Nothing is applied before OK.
    EXPECT_EQ(DisplayRules.Count, 0u);
    ClickButton(dialog, IDOK);
    Run->Sync();
    ASSERT_EQ(DisplayRules.Count, 1u);
    EXPECT_EQ(Paths(), (std::vector<std::wstring>{L"C:\\w\\a.dll"}));

    // Switched off with its box, the rule hides nothing; Cancel keeps what OK left.
    PostMessageW(Run->Window(), WM_COMMAND, IDM_DISPLAY_RULES, 0);
    dialog = WaitForThreadDialog(Run->ThreadId(), L"Display rules", WaitLimitMs);
    ASSERT_NE(dialog, nullptr);
    rules = GetDlgItem(dialog, IDC_RULE_LIST);
    Run->OnUi([&] { ListView_SetCheckState(rules, 0, FALSE); });
    ClickButton(dialog, IDCANCEL);
    Run->Sync();
    EXPECT_TRUE(DisplayRules.Rules[0].Enabled);
    PostMessageW(Run->Window(), WM_COMMAND, IDM_DISPLAY_RULES, 0);
    dialog = WaitForThreadDialog(Run->ThreadId(), L"Display rules", WaitLimitMs);
    ASSERT_NE(dialog, nullptr);
    rules = GetDlgItem(dialog, IDC_RULE_LIST);
    Run->OnUi([&] { ListView_SetCheckState(rules, 0, FALSE); });
    ClickButton(dialog, IDOK);
    Run->Sync();
    EXPECT_FALSE(DisplayRules.Rules[0].Enabled);
    EXPECT_EQ(RowCount(List), 2);
}

}  // namespace
