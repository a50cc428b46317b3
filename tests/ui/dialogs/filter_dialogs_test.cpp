// The filter and view dialogs, opened as the Options menu opens them and worked through
// their own controls.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "capture/capture_interface.h"
#include "config/log_columns.h"
#include "config/settings.h"
#include "log/filter_settings.h"
#include "res/resource.h"
#include "support/wait.h"
#include "ui/dialog_driving.h"
#include "ui/dialogs/log_order_dialog.h"
#include "ui/dialogs/path_filter_dialog.h"
#include "ui/dialogs/request_filter_dialog.h"
#include "ui/dialogs/select_columns_dialog.h"
#include "ui/dialogs/status_filter_dialog.h"
#include "ui/main_window_fixture.h"

namespace {

constexpr const wchar_t* RequestCaption = L"IRP and Fast I/O requests filter";
constexpr const wchar_t* LegacyTab = L"Legacy IRPs filter";
constexpr const wchar_t* FastIoTab = L"Fast I/O Filter";
constexpr const wchar_t* MinifilterTab = L"Minifilter IRPs filter";

class FilterDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        ResetProgramState();
        Capture = new TScriptedCapture(FeatureTransactions);
        CaptureInterface = Capture;
    }
    void TearDown() override
    {
        CaptureInterface = nullptr;
        delete Capture;
        SetDefaultFilters();
    }
    TScriptedCapture* Capture = nullptr;
};

std::vector<std::wstring> TabTexts(HWND tab)
{
    std::vector<std::wstring> texts;
    int count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[64] = L"";
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        SendMessageW(tab, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
        texts.push_back(text);
    }
    return texts;
}

// Selects tab `index` with a click on it and returns its page (found by its caption).
HWND SelectTab(HWND dialog, int index, const wchar_t* caption)
{
    HWND tab = GetDlgItem(dialog, IDC_FILTER_TABS);
    RECT rect{};
    SendMessageW(tab, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect));
    ClickAt(tab, rect);
    return FindWindowExW(dialog, nullptr, L"#32770", caption);
}

// The mask a page's boxes stand for (box first + bit), over the bits it offers.
uint32_t BoxMask(HWND page, int first, uint32_t offered)
{
    uint32_t mask = 0;
    for (int bit = 0; bit < 32; ++bit)
        if ((offered & (1u << bit)) && Checked(page, first + bit))
            mask |= 1u << bit;
    return mask;
}

TEST_F(FilterDialogs, RequestFilterTabsFollowTheFilterType)
{
    const struct {
        int32_t FilterType;
        std::vector<std::wstring> Tabs;
    } cases[] = {
        // Any value but 2 and 3 runs the legacy driver, with its Fast I/O.
        {0, {LegacyTab, FastIoTab}},
        {1, {LegacyTab, FastIoTab}},
        {2, {LegacyTab, MinifilterTab}},
        {3, {LegacyTab, MinifilterTab}},
        {4, {LegacyTab, FastIoTab}},
        {-1, {LegacyTab, FastIoTab}},
    };
    for (const auto& c : cases) {
        Settings.FilterType = c.FilterType;
        std::vector<std::wstring> tabs, labels;
        bool firstPageShown = false;
        INT_PTR result = RunModal([] { return RequestFilterDialog(nullptr); }, RequestCaption, [&](HWND dialog) {
            ASSERT_NE(dialog, nullptr);
            tabs = TabTexts(GetDlgItem(dialog, IDC_FILTER_TABS));
            HWND page = FindWindowExW(dialog, nullptr, L"#32770", LegacyTab);
            firstPageShown = page && IsWindowVisible(page);
            labels = {WindowText(GetDlgItem(page, IDC_IRP_FIRST)), WindowText(GetDlgItem(page, IDC_IRP_FIRST + 0x1B)),
                      WindowText(GetDlgItem(page, IDC_IRP_CUSTOM))};
            Click(dialog, IDCANCEL);
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(tabs, c.Tabs) << c.FilterType;
        EXPECT_TRUE(firstPageShown) << c.FilterType;
        EXPECT_EQ(labels, (std::vector<std::wstring>{L"(0x00) IRP_MJ_CREATE", L"(0x1B) IRP_MJ_PNP",
                                                      L"(0x?\?) Custom IRP codes"}));
    }
}

TEST_F(FilterDialogs, AnUnvisitedPageKeepsItsMaskAndCancelStoresNothing)
{
    Settings.FilterType = 1;
    FilterSettings.IrpFilter1 = 0xE0000009;  // bits above 28 are not the page's
    FilterSettings.FastIoFilter = 0x00012345;
    FilterSettings.IncludeIrps = 1;
    FilterSettings.IncludeFastIo = 0;
    bool fastIoPageMade = true;
    INT_PTR result = RunModal([] { return RequestFilterDialog(nullptr); }, RequestCaption, [&](HWND dialog) {
        ASSERT_NE(dialog, nullptr);
        fastIoPageMade = FindWindowExW(dialog, nullptr, L"#32770", FastIoTab) != nullptr;
        Click(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(fastIoPageMade);  // made on its first selection only
    EXPECT_EQ(FilterSettings.FastIoFilter, 0x00012345u);
    EXPECT_EQ(FilterSettings.IrpFilter1, 0x00000009u);
    EXPECT_EQ(FilterSettings.IncludeIrps, 1u);
    EXPECT_EQ(FilterSettings.IncludeFastIo, 0u);

    // Changes followed by Cancel leave every setting as it was.
    result = RunModal([] { return RequestFilterDialog(nullptr); }, RequestCaption, [&](HWND dialog) {
        ASSERT_NE(dialog, nullptr);
        HWND legacy = FindWindowExW(dialog, nullptr, L"#32770", LegacyTab);
        Click(legacy, IDC_QUICK_ALL);
        HWND fastIo = SelectTab(dialog, 1, FastIoTab);
        ASSERT_NE(fastIo, nullptr);
        Click(fastIo, IDC_QUICK_CLOSES);
        Click(dialog, IDC_INCLUDE_IRPS);
        Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(FilterSettings.IrpFilter1, 0x00000009u);
    EXPECT_EQ(FilterSettings.FastIoFilter, 0x00012345u);
    EXPECT_EQ(FilterSettings.IncludeIrps, 1u);
}

constexpr uint32_t Bits(std::initializer_list<int> bits)
{
    uint32_t mask = 0;
    for (int bit : bits)
        mask |= 1u << bit;
    return mask;
}

// Each quick-select button leaves exactly its set checked; "&All" then OK stores the
// page's whole mask.
TEST_F(FilterDialogs, QuickSelectSetsAndAllStoreThePagesMasks)
{
    struct TSet {
        int Button;
        uint32_t Mask;
    };
    const struct {
        int32_t FilterType;
        int Tab;
        const wchar_t* Caption;
        int FirstBox;
        uint32_t Offered;
        uint32_t* Setting;
        std::vector<TSet> Sets;
        uint32_t Stored;
    } pages[] = {
        {0, 0, LegacyTab, IDC_IRP_FIRST, 0x1FFFFFFF, &FilterSettings.IrpFilter1,
         {{IDC_QUICK_CREATES, Bits({0x00, 0x01, 0x13})},
          {IDC_QUICK_READS, Bits({0x03})},
          {IDC_QUICK_WRITES, Bits({0x04, 0x09})},
          {IDC_QUICK_QUERIES, Bits({0x05, 0x07, 0x0A, 0x0C, 0x14, 0x19})},
          {IDC_QUICK_SETS, Bits({0x06, 0x08, 0x0B, 0x15, 0x1A})},
          {IDC_QUICK_CLOSES, Bits({0x12, 0x02})},
          {IDC_QUICK_ALL, 0x1FFFFFFF}},
         0x1FFFFFFF},
        // Fast I/O code c is bit c - 1.
        {1, 1, FastIoTab, IDC_FASTIO_FIRST, 0x3FFFFF, &FilterSettings.FastIoFilter,
         {{IDC_QUICK_CREATES, Bits({11, 21})},
          {IDC_QUICK_READS, Bits({1, 12, 13, 16, 18})},
          {IDC_QUICK_WRITES, Bits({2, 14, 15, 17, 19, 20})},
          {IDC_QUICK_QUERIES, Bits({0, 3, 4, 11, 21})},
          {IDC_QUICK_CLOSES, Bits({10})},
          {IDC_QUICK_ALL, 0x3FFFFF}},
         0x003FFFFF},
        {2, 1, MinifilterTab, IDC_OPERATION_FIRST, 0xFFFFFFFF, &FilterSettings.IrpFilter2,
         {{IDC_QUICK_NONE, 0}, {IDC_QUICK_ALL, 0x1FE0FE}},
         0x001FE0FE},
    };
    for (const auto& page : pages) {
        Settings.FilterType = page.FilterType;
        *page.Setting = 0;
        std::vector<uint32_t> seen;
        bool setsEnabled = true;
        INT_PTR result = RunModal([] { return RequestFilterDialog(nullptr); }, RequestCaption, [&](HWND dialog) {
            ASSERT_NE(dialog, nullptr);
            HWND window = page.Tab == 0 ? FindWindowExW(dialog, nullptr, L"#32770", page.Caption)
                                        : SelectTab(dialog, page.Tab, page.Caption);
            ASSERT_NE(window, nullptr) << page.FilterType;
            EXPECT_EQ(BoxMask(window, page.FirstBox, page.Offered), 0u) << page.FilterType;
            for (const TSet& set : page.Sets) {
                Click(window, IDC_QUICK_ALL);
                Click(window, set.Button);
                seen.push_back(BoxMask(window, page.FirstBox, page.Offered));
            }
            setsEnabled = IsControlEnabled(window, IDC_QUICK_SETS);
            Click(window, IDC_QUICK_ALL);
            Click(dialog, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        ASSERT_EQ(seen.size(), page.Sets.size());
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], page.Sets[i].Mask) << page.FilterType << " button " << page.Sets[i].Button;
        EXPECT_EQ(*page.Setting, page.Stored) << page.FilterType;
        if (page.FilterType == 1) {
            EXPECT_FALSE(setsEnabled);  // the Fast I/O page has no set of its own
        }
    }
}

TEST_F(FilterDialogs, TransactionBoxNeedsTheBackEndsFeature)
{
    for (uint32_t features : {0u, FeatureTransactions}) {
        Capture->Features = features;
        FilterSettings.IncludeKtm = 1;
        bool enabled = false, checked = false;
        RunModal([] { return RequestFilterDialog(nullptr); }, RequestCaption, [&](HWND dialog) {
            ASSERT_NE(dialog, nullptr);
            enabled = IsControlEnabled(dialog, IDC_INCLUDE_KTM);
            checked = Checked(dialog, IDC_INCLUDE_KTM);
            Click(dialog, IDOK);
        });
        bool has = features != 0;
        EXPECT_EQ(enabled, has);
        EXPECT_EQ(checked, has);
        EXPECT_EQ(FilterSettings.IncludeKtm, has ? 1u : 0u);
    }
}

TEST_F(FilterDialogs, StatusFilterStoresTheCheckedRows)
{
    const struct {
        std::vector<int> Uncheck;  // rows to uncheck after "Select &All", or
        int Button;                // a button pressed first
        uint32_t Stored;
    } cases[] = {
        {{5}, IDC_SELECT_ALL, 0x0000001F},   // "<other>" off keeps the listed statuses
        {{0, 4}, IDC_SELECT_ALL, 0x8000000E},
        {{}, IDC_CLEAR_ALL, 0},
        {{}, IDC_SELECT_ALL, 0x8000001F},
    };
    for (const auto& c : cases) {
        FilterSettings.StatusFilter = 0x80000002;
        std::vector<std::wstring> names;
        std::vector<bool> initial;
        INT_PTR result = RunModal([] { return StatusFilterDialog(nullptr); }, L"NTSTATUS Filter", [&](HWND dialog) {
            ASSERT_NE(dialog, nullptr);
            HWND list = GetDlgItem(dialog, IDC_CHOICE_LIST);
            for (int row = 0; row < RowCount(list); ++row) {
                names.push_back(ListText(list, row, 0));
                initial.push_back(RowChecked(list, row));
            }
            Click(dialog, c.Button);
            for (int row : c.Uncheck)
                SetRowChecked(list, row, false);
            Click(dialog, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(names, (std::vector<std::wstring>{L"STATUS_SUCCESS", L"STATUS_OBJECT_NAME_NOT_FOUND",
                                                     L"STATUS_OBJECT_NAME_COLLISION", L"STATUS_SHARING_VIOLATION",
                                                     L"STATUS_ACCESS_DENIED", L"<other>"}));
        EXPECT_EQ(initial, (std::vector<bool>{false, true, false, false, false, true}));
        EXPECT_EQ(FilterSettings.StatusFilter, c.Stored);
    }
}

std::wstring ListOf(const wchar_t* list)
{
    std::wstring text;
    for (const wchar_t* at = list; at && *at; at += wcslen(at) + 1)
        text += std::wstring(at) + L"|";
    return text;
}

TEST_F(FilterDialogs, PathFilterSplitsLinesAndAsksBeforeAnEmptyIncludeList)
{
    const struct {
        const wchar_t* Include;
        const wchar_t* Exclude;
        int Answer;  // to message 49, 0 when none is expected
        const wchar_t* Included;
        const wchar_t* Excluded;
    } cases[] = {
        {L"a\r\n\r\n b", L"*.tmp\r\n", 0, L"a| b|", L"*.tmp|"},
        {L"C:\\x\\*\n\rD:\\*\r", L"", 0, L"C:\\x\\*|D:\\*|", L""},
        {L"\r\nC:\\*", L"*.log", IDYES, L"", L"*.log|"},
        {L"", L"*.log", IDNO, L"old|", L"keep|"},
    };
    DWORD thread = GetCurrentThreadId();
    for (const auto& c : cases) {
        SetPathLists(L"old\0", L"keep\0");
        std::wstring shownInclude, shownExclude, question;
        INT_PTR result = RunModal([] { return PathFilterDialog(nullptr); }, L"Path and file name filter",
                                  [&](HWND dialog) {
            ASSERT_NE(dialog, nullptr);
            shownInclude = WindowText(GetDlgItem(dialog, IDC_INCLUDE_PATHS));
            shownExclude = WindowText(GetDlgItem(dialog, IDC_EXCLUDE_PATHS));
            SendMessageW(GetDlgItem(dialog, IDC_INCLUDE_PATHS), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.Include));
            SendMessageW(GetDlgItem(dialog, IDC_EXCLUDE_PATHS), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.Exclude));
            PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
            if (c.Answer) {
                HWND box = WaitForOtherDialog(thread, dialog, WaitLimitMs);
                ASSERT_NE(box, nullptr);
                question = MessageBoxText(box);
                SendMessageW(GetDlgItem(box, c.Answer), BM_CLICK, 0, 0);
            }
            WaitUntil([&] { return !IsWindow(dialog); });
        });
        EXPECT_EQ(result, IDOK) << c.Include;
        EXPECT_EQ(shownInclude, L"old\r\n");
        EXPECT_EQ(shownExclude, L"keep\r\n");
        EXPECT_EQ(question, c.Answer ? L"If you select an empty include path list, no files will be included in "
                                       L"the log output.\nDo you want to continue ?"
                                     : L"");
        EXPECT_EQ(ListOf(FilterSettings.IncludePaths), c.Included) << c.Include;
        EXPECT_EQ(ListOf(FilterSettings.ExcludePaths), c.Excluded) << c.Include;
    }
}

TEST_F(FilterDialogs, ColumnBoxesAreMadeFromTheModelAndStoreTheirBits)
{
    const struct {
        int Button;  // pressed first; 0 for none
        bool UncheckAll;
        uint32_t Stored;
    } cases[] = {
        {0, true, 0},
        {IDC_COLUMNS_DEFAULT, false, 0x7130F},
        {IDC_COLUMNS_ALL, false, 0x7FFFF},
    };
    for (const auto& c : cases) {
        Settings.Columns = -1;
        std::vector<std::wstring> titles;
        int okTop = 0, lastBoxBottom = 0;
        INT_PTR result = RunModal([] { return SelectColumnsDialog(nullptr); }, L"Select columns", [&](HWND dialog) {
            ASSERT_NE(dialog, nullptr);
            for (uint32_t row = 0; row < LogColumnCount; ++row) {
                HWND box = GetDlgItem(dialog, IDC_COLUMN_FIRST + static_cast<int>(row));
                ASSERT_NE(box, nullptr) << row;
                titles.push_back(WindowText(box));
                EXPECT_TRUE(Checked(dialog, IDC_COLUMN_FIRST + static_cast<int>(row))) << row;
                RECT rect;
                GetWindowRect(box, &rect);
                lastBoxBottom = rect.bottom;
            }
            RECT ok;
            GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
            okTop = ok.top;
            if (c.Button)
                Click(dialog, c.Button);
            if (c.UncheckAll)
                for (uint32_t row = 0; row < LogColumnCount; ++row)
                    Click(dialog, IDC_COLUMN_FIRST + static_cast<int>(row));
            Click(dialog, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(static_cast<uint32_t>(Settings.Columns), c.Stored);
        ASSERT_EQ(titles.size(), LogColumnCount);
        EXPECT_EQ(titles[0], L"#");
        EXPECT_EQ(titles[3], L"Process");
        EXPECT_EQ(titles[16], L"Path");
        EXPECT_EQ(titles[18], L"More info");
        EXPECT_GT(okTop, lastBoxBottom);  // the buttons moved below the last box
    }
}

TEST_F(FilterDialogs, LogOrderShowsAndStoresTheOrder)
{
    const struct {
        int32_t Saved;
        int Click;  // 0: none
        bool CallChecked;
        int32_t Stored;
    } cases[] = {
        {5, 0, true, 0},
        {1, 0, false, 1},
        {1, IDC_SORT_BY_CALL, false, 0},
        {0, IDC_SORT_BY_COMPLETION, true, 1},
    };
    for (const auto& c : cases) {
        Settings.SortOrder = c.Saved;
        bool callChecked = false, completionChecked = false;
        RunModal([] { return LogOrderDialog(nullptr); }, L"Request log order", [&](HWND dialog) {
            ASSERT_NE(dialog, nullptr);
            callChecked = Checked(dialog, IDC_SORT_BY_CALL);
            completionChecked = Checked(dialog, IDC_SORT_BY_COMPLETION);
            if (c.Click)
                Click(dialog, c.Click);
            Click(dialog, IDOK);
        });
        EXPECT_EQ(callChecked, c.CallChecked) << c.Saved;
        EXPECT_EQ(completionChecked, !c.CallChecked) << c.Saved;
        EXPECT_EQ(Settings.SortOrder, c.Stored) << c.Saved;
    }
}

// Every box's label fits the box beside its check mark: no name is cut.
BOOL CALLBACK CollectCutLabels(HWND child, LPARAM parameter)
{
    auto* cut = reinterpret_cast<std::vector<std::wstring>*>(parameter);
    wchar_t className[16];
    if (!GetClassNameW(child, className, 16) || lstrcmpiW(className, L"Button") != 0)
        return TRUE;
    if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) != BS_AUTOCHECKBOX)
        return TRUE;
    wchar_t text[128];
    int length = GetWindowTextW(child, text, 128);
    HDC dc = GetDC(child);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(child, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text, length, &size);
    SelectObject(dc, old);
    ReleaseDC(child, dc);
    RECT client;
    GetClientRect(child, &client);
    // The check mark and the gap after it take about a line's height.
    if (size.cx + size.cy + 4 > client.right)
        cut->push_back(text);
    return TRUE;
}

TEST_F(FilterDialogs, NoPageCutsAName)
{
    for (int32_t type : {1, 2}) {
        Settings.FilterType = type;
        std::vector<std::wstring> cut;
        RunModal([] { return RequestFilterDialog(nullptr); }, RequestCaption, [&](HWND dialog) {
            ASSERT_NE(dialog, nullptr);
            HWND first = FindWindowExW(dialog, nullptr, L"#32770", LegacyTab);
            EnumChildWindows(first, CollectCutLabels, reinterpret_cast<LPARAM>(&cut));
            HWND second = SelectTab(dialog, 1, type == 1 ? FastIoTab : MinifilterTab);
            ASSERT_NE(second, nullptr);
            EnumChildWindows(second, CollectCutLabels, reinterpret_cast<LPARAM>(&cut));
            Click(dialog, IDCANCEL);
        });
        EXPECT_EQ(cut, std::vector<std::wstring>{}) << type;
    }
}

}  // namespace
