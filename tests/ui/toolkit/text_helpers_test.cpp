#include <gtest/gtest.h>

#include <string>

#include "base/heap.h"
#include "ui/toolkit/path_helpers.h"
#include "ui/toolkit/text_helpers.h"

namespace {

TEST(PathHelpers, AddPathSeparator)
{
    struct TCase {
        const wchar_t* Path;
        const wchar_t* Expected;
    };
    const TCase cases[] = {
        {L"C:\\dir", L"C:\\dir\\"},
        {L"C:\\dir\\", L"C:\\dir\\"},
        {L"C:/dir/", L"C:/dir/"},
        {L"", L""},
        {L"http://host", L"http://host/"},
        {L"HTTPS:host", L"HTTPS:host/"},
        {L"https:", L"https:\\"},  // too short to be an address
        {L"http:", L"http:\\"},
        {L"ftp:x", L"ftp:x/"},
        {L"ftp:", L"ftp:\\"},
    };
    for (const TCase& c : cases) {
        wchar_t buffer[64];
        wcscpy(buffer, c.Path);
        AddPathSeparator(buffer);
        EXPECT_STREQ(buffer, c.Expected) << c.Path;
    }
}

TEST(PathHelpers, ReplaceExtensionAndFileName)
{
    struct TCase {
        const wchar_t* Path;
        const wchar_t* Extension;
        const wchar_t* Expected;
    };
    const TCase cases[] = {
        {L"C:\\x\\Vantrel.exe", L".cmd", L"C:\\x\\Vantrel.cmd"},
        {L"C:\\x\\Vantrel", L"cmd", L"C:\\x\\Vantrel.cmd"},
        {L"a.b\\file", L".cmd", L"a.cmd"},
        {L"name.txt", nullptr, L"name"},
        {L"name.txt", L".", L"name"},
        {L"name.tar.gz", L"zip", L"name.tar.zip"},
    };
    for (const TCase& c : cases) {
        wchar_t buffer[64];
        wcscpy(buffer, c.Path);
        ReplaceExtension(buffer, c.Extension);
        EXPECT_STREQ(buffer, c.Expected) << c.Path;
    }
    EXPECT_STREQ(GetFileNamePart(L"C:\\a\\b.exe"), L"b.exe");
    EXPECT_STREQ(GetFileNamePart(L"b.exe"), L"b.exe");
    EXPECT_STREQ(GetFileNamePart(L"C:\\a\\"), L"");
}

// The folder the Explorer jump opens for a file's row.
TEST(PathHelpers, ContainingFolder)
{
    struct TCase {
        const wchar_t* Path;
        const wchar_t* Expected;
    };
    const TCase cases[] = {
        {L"C:\\pagefile.sys", L"C:\\"},  // "C:" alone would be the drive's current directory
        {L"c:\\a.txt", L"c:\\"},
        {L"C:\\Windows\\notepad.exe", L"C:\\Windows"},
        {L"C:\\a\\b\\", L"C:\\a\\b"},
        {L"\\\\server\\share\\file.txt", L"\\\\server\\share"},
        {L"\\Device\\HarddiskVolume1\\x", L"\\Device\\HarddiskVolume1"},
        {L"\\x", L""},
        {L"name.txt", L"name.txt"},
        {L"", L""},
    };
    for (const TCase& c : cases) {
        wchar_t buffer[64];
        wcscpy(buffer, c.Path);
        CutToContainingFolder(buffer);
        EXPECT_STREQ(buffer, c.Expected) << c.Path;
    }
}

// Looking at such a path signs the elevated program in to another computer: the
// Explorer jump asks first.
TEST(PathHelpers, NetworkPaths)
{
    struct TCase {
        const wchar_t* Path;
        bool Network;
    };
    const TCase cases[] = {
        {L"\\\\server\\share\\file.txt", true},
        {L"\\\\?\\UNC\\server\\share\\x", true},
        {L"\\??\\UNC\\server\\share\\x", true},
        {L"\\Device\\Mup\\server\\share\\x", true},
        {L"\\device\\lanmanredirector\\;Z:0\\server\\share", true},
        {L"\\\\.\\pipe\\name", false},  // a local device
        {L"\\\\?\\C:\\Windows", false},
        {L"\\\\.\\C:\\Windows", false},
        {L"C:\\Windows\\notepad.exe", false},
        {L"\\Device\\HarddiskVolume1\\x", false},
        {L"relative\\name.txt", false},
        {L"", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsNetworkPath(c.Path), c.Network) << c.Path;
}

TEST(PathHelpers, FileVersion)
{
    uint32_t version[2] = {0xAAAA, 0xBBBB};
    EXPECT_EQ(GetFileVersion(L"C:\\no\\such\\file.exe", version), 0u);
    EXPECT_EQ(version[0], 0xAAAAu);
    EXPECT_EQ(version[1], 0xBBBBu);
    // Test executables carry the program's version resource, 1.0.0.0.
    EXPECT_EQ(GetFileVersion(nullptr, version), 0u);
    EXPECT_EQ(version[1], 0x00010000u);
    EXPECT_EQ(version[0], 0u);
}

TEST(TextHelpers, FormatGuid)
{
    const GUID cases[] = {
        {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x12AB34CD, 0x0a0b, 0xC0DE, {1, 2, 0xab, 4, 5, 6, 7, 0xEF}},
    };
    const wchar_t* expected[] = {
        L"{00000000-0000-0000-0000-000000000000}",
        L"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}",
        L"{12AB34CD-0A0B-C0DE-0102-AB04050607EF}",
    };
    for (int i = 0; i < 3; ++i) {
        wchar_t text[39];
        EXPECT_EQ(FormatGuid(cases[i], text), 38);
        EXPECT_STREQ(text, expected[i]);
    }
}

TEST(TextHelpers, LoadAndFormat)
{
    wchar_t text[32] = L"old";
    EXPECT_EQ(LoadAndFormat(text, 32, 9999), 0);
    EXPECT_STREQ(text, L"");
    wchar_t wide[300];
    EXPECT_EQ(LoadAndFormat(wide, 300, 131, 1234u), 78);
    EXPECT_STREQ(wide, L"Error launching Bcdedit.exe (error code: 1234).\nCannot enable unsigned drivers");
    // A small buffer is filled and terminated, never overrun: the guard sits just past it.
    wchar_t small[9];
    small[8] = L'?';
    LoadAndFormat(small, 8, 131, 1u);
    EXPECT_STREQ(small, L"Error l");
    EXPECT_EQ(small[8], L'?');
}

TEST(TextHelpers, SetWindowTextRc)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"Count: %u of %s", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SetWindowTextRc(window, 0, 3u, L"five"), 16);
    wchar_t text[64];
    GetWindowTextW(window, text, 64);
    EXPECT_STREQ(text, L"Count: 3 of five");
    SetWindowTextRc(window, 2);
    GetWindowTextW(window, text, 64);
    EXPECT_STREQ(text, L"Vantrel ");
    DestroyWindow(window);
}

TEST(TextHelpers, JoinStrings)
{
    wchar_t* text = JoinStrings(nullptr, L"a", L", ");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, L"a");
    text = JoinStrings(text, L"b", L", ");
    EXPECT_STREQ(text, L"a, b");
    text = JoinStrings(text, L"c", nullptr);
    EXPECT_STREQ(text, L"a, bc");
    HeapRelease(text);
    wchar_t* empty = JoinStrings(JoinStrings(nullptr, L"", L"|"), L"x", L"|");
    EXPECT_STREQ(empty, L"x");  // no separator after an empty text
    HeapRelease(empty);
}

}  // namespace
