#include <gtest/gtest.h>
#include <windows.h>

#include "log/wildcard.h"

namespace {

struct TWildcardCase {
    const wchar_t* Text;
    const wchar_t* Pattern;
    bool Expected;
};

const TWildcardCase WildcardCases[] = {
    {L"C:\\dir\\file.txt", L"*.txt", true},
    {L"C:\\a.txt.txt", L"*.txt", false},  // the first ".txt" is taken and text is left over
    {L"abc", L"a?c", true},
    {L"ac", L"a?c", true},
    {L"abc", L"a??c", true},
    {L"abbbc", L"a?c", false},
    {L"abc", L"abc?", true},
    {L"abcd", L"abc?", false},  // a '?' at the end matches no character
    {L"", L"*", true},
    {L"", L"?", false},
    {L"", L"", false},
    {L"", L"**", false},
    {L"C:\\x", L"", false},
    {L"C:\\Windows\\X", L"c:\\windows\\*", true},
    {L"C:\\WINDOWS\\system32\\ntdll.dll", L"*\\system32\\*.DLL", true},
    {L"C:\\a\\b", L"C:\\a\\b", true},
    {L"C:\\a\\b", L"C:\\a", false},
    {L"C:\\a", L"C:\\a\\b", false},
    {L"C:\\a", L"***", true},
    {L"abc", L"*?c", true},
    // n '?' let the run start at most n characters further: n + 1 places are tried.
    {L"abbc", L"a?c", false},
    {L"abbc", L"a??c", true},
    {L"abbbc", L"a??c", false},
    {L"abbbc", L"a???c", true},
    {L"abcd", L"a??d", true},
    {L"abcde", L"a??e", false},
    {L"xab", L"?ab", true},
    {L"xyab", L"?ab", false},
    {L"\u00C4rger.txt", L"\u00E4rger.*", true},  // non-ASCII case by the locale
};

TEST(MatchWildcard, GivesTheDocumentedResults)
{
    for (const TWildcardCase& c : WildcardCases) {
        EXPECT_EQ(MatchWildcard(c.Text, c.Pattern), c.Expected)
            << "text \"" << testing::PrintToString(std::wstring(c.Text)) << "\" pattern \""
            << testing::PrintToString(std::wstring(c.Pattern)) << "\"";
    }
}

TEST(MatchWildcard, NullPatternMatchesNothing)
{
    EXPECT_FALSE(MatchWildcard(L"C:\\x", nullptr));
    EXPECT_FALSE(MatchWildcard(L"", nullptr));
}

// The locale comparison treats U+00AD and U+FEFF as equal to the terminator. A
// pattern that ends right before an inaccessible page must never be read past.
TEST(MatchWildcard, NeverReadsPastThePattern)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    auto* pages = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * info.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(pages + info.dwPageSize, info.dwPageSize, PAGE_NOACCESS, &old));

    const wchar_t patterns[][4] = {L"ab", L"a?b", L"*b"};
    for (const auto& source : patterns) {
        size_t units = wcslen(source) + 1;
        auto* pattern = reinterpret_cast<wchar_t*>(pages + info.dwPageSize - units * sizeof(wchar_t));
        wmemcpy(pattern, source, units);
        EXPECT_FALSE(MatchWildcard(L"ab\u00ADx", pattern));
        EXPECT_FALSE(MatchWildcard(L"ab\uFEFF", pattern));
        EXPECT_TRUE(MatchWildcard(L"ab", pattern));
    }
    VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace
