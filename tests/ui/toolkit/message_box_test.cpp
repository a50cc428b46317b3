#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/heap.h"
#include "support/dialog_finder.h"
#include "support/wait.h"
#include "ui/toolkit/message_box.h"

namespace {

// What a watcher thread saw of the message box that the test thread shows.
struct TSeenBox {
    std::wstring Caption;
    std::wstring Text;
    bool HasYes = false;
    bool HasNo = false;
    bool HasCancel = false;
    bool Found = false;
};

// Shows a box through `show` on this thread while a watcher finds it among this
// thread's windows, records it and clicks `answer`.
template <typename TShow>
int ShowAndAnswer(TShow show, int answer, TSeenBox& seen)
{
    DWORD thread = GetCurrentThreadId();
    std::thread watcher([&] {
        HWND box = WaitForThreadDialog(thread, nullptr, WaitLimitMs);
        if (!box)
            return;
        seen.Found = true;
        seen.Caption = WindowText(box);
        seen.Text = MessageBoxText(box);
        seen.HasYes = GetDlgItem(box, IDYES) != nullptr;
        seen.HasNo = GetDlgItem(box, IDNO) != nullptr;
        seen.HasCancel = GetDlgItem(box, IDCANCEL) != nullptr;
        ClickButton(box, answer);
    });
    int result = show();
    watcher.join();
    return result;
}

TEST(ShowMessageBox, TypesGiveCaptionsAndButtons)
{
    struct TCase {
        UINT_PTR Type;
        const wchar_t* Caption;
        int Answer;
        bool Yes, No, Cancel;
    };
    const TCase cases[] = {
        {BoxError, L"Error", IDOK, false, false, false},
        {BoxConfirmation, L"Confirmation", IDCANCEL, true, true, true},
        {BoxQuestion, L"Question", IDNO, true, true, false},
        {BoxInformation, L"Information", IDOK, false, false, false},
        {BoxWarning, L"Warning", IDOK, false, false, false},
        {BoxRequest, L"Request", IDCANCEL, false, false, true},
    };
    ASSERT_FALSE(UseCzechCaptions());  // Wine's Kernel32.dll is English
    for (const TCase& c : cases) {
        TSeenBox seen;
        int result = ShowAndAnswer([&] { return ShowMessageBox(nullptr, c.Type, BoxText(L"Body text")); }, c.Answer,
                                   seen);
        ASSERT_TRUE(seen.Found) << c.Caption;
        EXPECT_EQ(result, c.Answer) << c.Caption;
        EXPECT_EQ(seen.Caption, c.Caption);
        EXPECT_EQ(seen.Text, L"Body text");
        EXPECT_EQ(seen.HasYes, c.Yes) << c.Caption;
        EXPECT_EQ(seen.HasNo, c.No) << c.Caption;
        EXPECT_EQ(seen.HasCancel, c.Cancel) << c.Caption;
    }
}

TEST(ShowMessageBox, NumberedMessagesAreFilledReadyTextsAreNot)
{
    TSeenBox seen;
    ShowAndAnswer([] { return ShowMessageBox(nullptr, BoxQuestion, 13, L"Access is denied."); }, IDYES, seen);
    EXPECT_EQ(seen.Text, L"Cannot install the filter driver\nAccess is denied.\nContinue anyway ?");

    // A ready text is never a format: its "%s" and "%n" stay as they are.
    ShowAndAnswer([] { return ShowMessageBox(nullptr, BoxError, BoxText(L"C:\\100%s\\%n%p")); }, IDOK, seen);
    EXPECT_EQ(seen.Text, L"C:\\100%s\\%n%p");

    // A caption of its own, and a string-table caption above 11.
    ShowAndAnswer([] { return ShowMessageBox(nullptr, BoxText(L"Own caption"), 1); }, IDOK, seen);
    EXPECT_EQ(seen.Caption, L"Own caption");
    EXPECT_EQ(seen.Text, L"This program requires Windows 2000 to run.");
    ShowAndAnswer([] { return ShowMessageBox(nullptr, 3, 1); }, IDNO, seen);
    EXPECT_EQ(seen.Caption, L"Question");
}

TEST(ShowMessageBox, MissingStringsHaveMarkers)
{
    TSeenBox seen;
    ShowAndAnswer([] { return ShowMessageBox(nullptr, 9999, 9998); }, IDOK, seen);
    EXPECT_EQ(seen.Caption, L"* CAPTION NOT LOADED *");
    EXPECT_EQ(seen.Text, L"* MESSAGE TEXT NOT LOADED *");
    ShowAndAnswer([] { return ShowMessageBox(nullptr, 25, 9998); }, IDOK, seen);
    EXPECT_EQ(seen.Caption, L"Dur.");  // string 25 as caption
}

TEST(ShowMessageBox, LongTextsAreCutNotOverrun)
{
    std::wstring longText(5000, L'x');
    TSeenBox seen;
    ShowAndAnswer([&] { return ShowMessageBox(nullptr, BoxError, BoxText(longText.c_str())); }, IDOK, seen);
    EXPECT_EQ(seen.Text, std::wstring(1023, L'x'));
    std::wstring longArgument(3000, L'y');
    ShowAndAnswer([&] { return ShowMessageBox(nullptr, BoxQuestion, 13, longArgument.c_str()); }, IDNO, seen);
    EXPECT_EQ(seen.Text.size(), 1023u);
}

TEST(GetErrorText, SystemTextsAndFallback)
{
    struct TCase {
        DWORD Code;
        const wchar_t* Expected;  // null: any system text
    };
    const TCase cases[] = {
        {0x2000FFFF, L"Error code 0x2000FFFF"},
        {0xE0001234, L"Error code 0xE0001234"},
        {ERROR_FILE_NOT_FOUND, nullptr},
        {ERROR_BAD_EXE_FORMAT, nullptr},  // a text with inserts: shown with them unfilled
    };
    for (const TCase& c : cases) {
        wchar_t* text = GetErrorText(c.Code);
        ASSERT_NE(text, nullptr);
        std::wstring value = text;
        HeapRelease(text);
        if (c.Expected) {
            EXPECT_EQ(value, c.Expected);
        } else {
            EXPECT_GE(value.size(), 2u) << c.Code;
            EXPECT_EQ(value.find(L"Error code"), std::wstring::npos) << c.Code;
            EXPECT_NE(value.back(), L'\n');
            EXPECT_NE(value.back(), L'\r');
        }
    }
}

}  // namespace
