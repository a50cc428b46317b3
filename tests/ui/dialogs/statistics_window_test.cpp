// The driver statistics window over a back-end whose counters the test sets.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "res/resource.h"
#include "support/dialog_finder.h"
#include "ui/dialogs/statistics_window.h"
#include "ui/options_capture.h"

namespace {

TEST(StatisticsWindow, TheHitRatioIsFormattedAsAPercentage)
{
    struct TCase {
        uint32_t Lookups, Hits;
        const wchar_t* Text;
    };
    const TCase cases[] = {
        {200, 50, L"   25.00%"}, {0, 0, L"    0.00%"},  {0, 7, L"    0.00%"},
        {3, 1, L"   33.33%"},    {1, 1, L"  100.00%"},  {3, 2, L"   66.67%"},
        {0xFFFFFFFF, 0xFFFFFFFF, L"  100.00%"},
    };
    for (const TCase& c : cases) {
        wchar_t text[32];
        FormatHitRatio(c.Lookups, c.Hits, text, 32);
        EXPECT_STREQ(text, c.Text) << c.Lookups << " " << c.Hits;
    }
}

// Every field in the order of the counters, the ratio after the hits.
const int CounterFields[13] = {1063, 1064, 1051, 1052, 1054, 1055, 1056, 1057, 1058, 1059, 1060, 1061, 1062};

class StatisticsWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        Owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(Owner, nullptr);
    }
    void TearDown() override
    {
        if (Window)
            DestroyWindow(Window);
        DestroyWindow(Owner);
        CaptureInterface = nullptr;
    }
    void Open(TOptionsCapture& capture)
    {
        CaptureInterface = &capture;
        Window = CreateStatisticsWindow(Owner);
        ASSERT_NE(Window, nullptr);
    }
    std::wstring Field(int id) const { return WindowText(GetDlgItem(Window, id)); }
    void Click(int id) { SendMessageW(GetDlgItem(Window, id), BM_CLICK, 0, 0); }

    HWND Owner = nullptr;
    HWND Window = nullptr;
};

TEST_F(StatisticsWindowTest, ShowsTheCountersAtOnceAndZeroesThemOnReset)
{
    TOptionsCapture capture(L"Vant", 0x7E, true);
    for (uint32_t i = 0; i < 13; ++i)
        capture.Statistics.Counters[i] = 1000 + i;
    capture.Statistics.Counters[2] = 200;  // name lookups
    capture.Statistics.Counters[3] = 50;   // hits
    capture.Statistics.Counters[0] = 4000000000u;
    Open(capture);
    EXPECT_FALSE(IsWindowVisible(Window));  // the main window shows it when asked
    EXPECT_EQ(WindowText(Window), L"Driver statistics");
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(Field(CounterFields[i]), std::to_wstring(capture.Statistics.Counters[i])) << CounterFields[i];
    EXPECT_EQ(Field(IDC_STAT_HIT_RATIO), L"   25.00%");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(Window, IDC_STAT_NOT_SUPPORTED)));
    EXPECT_TRUE(IsControlEnabled(Window, IDC_STAT_RESET));

    Click(IDC_STAT_RESET);
    ASSERT_EQ(capture.Calls.size(), 1u);
    EXPECT_EQ(capture.Calls[0], L"ResetStatistics");
    for (int id : CounterFields)
        EXPECT_EQ(Field(id), L"0") << id;
    EXPECT_EQ(Field(IDC_STAT_HIT_RATIO), L"    0.00%");
}

TEST_F(StatisticsWindowTest, AFailedReadChangesNothing)
{
    TOptionsCapture capture(L"Vant", 0x7E, true);
    capture.Statistics.Counters[0] = 17;
    Open(capture);
    capture.Statistics.Counters[0] = 99;
    capture.StatisticsResult = ERROR_BAD_FORMAT;
    SendMessageW(Window, WM_TIMER, StatisticsTimerId, 0);
    EXPECT_EQ(Field(IDC_STAT_IRP_REQUESTS), L"17");
    capture.StatisticsResult = 0;
    SendMessageW(Window, WM_TIMER, StatisticsTimerId, 0);
    EXPECT_EQ(Field(IDC_STAT_IRP_REQUESTS), L"99");
}

TEST_F(StatisticsWindowTest, ADriverWithoutStatisticsShowsOnlyItsNotice)
{
    TOptionsCapture capture(L"FileTrace", 0x09, true);
    capture.Statistics.Counters[0] = 5;
    Open(capture);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(Window, IDC_STAT_NOT_SUPPORTED)) ||
                (GetWindowLongW(GetDlgItem(Window, IDC_STAT_NOT_SUPPORTED), GWL_STYLE) & WS_VISIBLE));
    int shownStatics = 0;
    for (HWND child = GetWindow(Window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[16];
        GetClassNameW(child, className, 16);
        if (lstrcmpiW(className, L"Static") == 0 && (GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE))
            ++shownStatics;
    }
    EXPECT_EQ(shownStatics, 1);
    EXPECT_FALSE(IsControlEnabled(Window, IDC_STAT_RESET));
    Click(IDC_STAT_RESET);  // a disabled button: nothing reaches the back-end
    SendMessageW(Window, WM_COMMAND, MAKEWPARAM(IDC_STAT_RESET, BN_CLICKED), 0);
    EXPECT_TRUE(capture.Calls.empty());
    EXPECT_EQ(Field(IDC_STAT_IRP_REQUESTS), L"0");
}

TEST_F(StatisticsWindowTest, CloseAsksTheMainWindowToHideIt)
{
    TOptionsCapture capture(L"Vant", 0x7E, true);
    Open(capture);
    Click(IDOK);
    SendMessageW(Window, WM_CLOSE, 0, 0);
    MSG message;
    int commands = 0;
    while (PeekMessageW(&message, Owner, WM_COMMAND, WM_COMMAND, PM_REMOVE))
        if (LOWORD(message.wParam) == IDM_DRIVER_STATISTICS)
            ++commands;
    EXPECT_EQ(commands, 2);
    EXPECT_TRUE(IsWindow(Window));  // hidden by the main window, never destroyed by itself
}

}  // namespace
