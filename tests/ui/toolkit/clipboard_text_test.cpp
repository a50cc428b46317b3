// Copy's text on the clipboard: whole, with its code-page copy, and a failure said.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "support/dialog_finder.h"
#include "ui/toolkit/clipboard_text.h"

namespace {

std::wstring ClipboardUnicode()
{
    std::wstring text;
    if (!OpenClipboard(nullptr))
        return L"<not opened>";
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(block));
        GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
}

std::string ClipboardAnsi()
{
    std::string text = "<none>";
    if (!OpenClipboard(nullptr))
        return "<not opened>";
    if (HANDLE block = GetClipboardData(CF_TEXT)) {
        text = static_cast<const char*>(GlobalLock(block));
        GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
}

TEST(ClipboardText, TheTextGoesWholeWithItsOwnTerminatorAndAnAnsiCopyOnRequest)
{
    // Only the given units go: the text after them is not the clipboard's.
    const wchar_t text[] = L"C:\\temp\\a.txt\r\nrest";
    ASSERT_EQ(PutTextOnClipboard(nullptr, text, 15, true), 0u);
    EXPECT_EQ(ClipboardUnicode(), L"C:\\temp\\a.txt\r\n");
    EXPECT_EQ(ClipboardAnsi(), "C:\\temp\\a.txt\r\n");

    // A character the code page lacks stays in the Unicode text.
    ASSERT_EQ(PutTextOnClipboard(nullptr, L"\x4E2D.txt", 5, false), 0u);
    EXPECT_EQ(ClipboardUnicode(), L"\x4E2D.txt");

    ASSERT_EQ(PutTextOnClipboard(nullptr, L"", 0, true), 0u);
    EXPECT_EQ(ClipboardUnicode(), L"");
}

TEST(ClipboardText, AClipboardHeldOpenElsewhereIsAFailureThatIsSaid)
{
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Another thread's window holds the clipboard open.
    std::thread holder([&] {
        HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        bool held = OpenClipboard(window) != 0;
        SetEvent(opened);
        WaitForSingleObject(release, 10000);
        if (held)
            CloseClipboard();
        DestroyWindow(window);
    });
    WaitForSingleObject(opened, 10000);
    EXPECT_NE(PutTextOnClipboard(nullptr, L"lost", 4, true), 0u);

    // The Copy of a window says so in a box instead of doing nothing.
    DWORD thread = GetCurrentThreadId();
    std::wstring said;
    std::thread answer([&] { said = AnswerThreadBox(thread, IDOK, 10000); });
    CopyTextOrSayWhy(nullptr, L"lost", 4, true);
    answer.join();
    SetEvent(release);
    holder.join();
    CloseHandle(opened);
    CloseHandle(release);
    EXPECT_EQ(said.rfind(L"The text could not be put on the clipboard.", 0), 0u) << said;
}

}  // namespace
