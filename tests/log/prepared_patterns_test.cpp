// The prepared path filter must answer exactly as the wildcard matcher does.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/prepared_patterns.h"
#include "log/wildcard.h"

namespace {

// Turns one pattern into a list of one, measures the text and asks the prepared filter once, so
// that tests can hold the result against the matcher's or a written answer. The prepared list
// lives only for this call. An empty pattern would make an empty list, which prepares to null and
// fails the expectation.
bool PreparedAnswer(const std::wstring& text, const std::wstring& pattern)
{
    // Each pattern in a list ends with a null and an empty pattern ends the list. The null added
    // here closes the pattern, and the one that c_str() supplies closes the list.
    std::wstring list = pattern + L'\0';
    TPreparedList* prepared = PreparePatterns(list.c_str());
    EXPECT_NE(prepared, nullptr);
    // EXPECT_NE records the failure but carries on, so null must be turned away here.
    if (!prepared)
        return false;
    TPathFacts facts = MeasurePath(text.c_str());
    bool matches = AnyPreparedMatch(prepared, facts);
    FreePreparedPatterns(prepared);
    return matches;
}

// Small alphabets make the interesting coincidences (a run found twice, '?' next to
// '*', a suffix that overlaps the prefix) common; a few characters outside printable
// ASCII take the locale's road, including the one it treats as nothing at all.
const wchar_t TextAlphabet[] = L"aAbB.\\xX\u00E4\u00C4\u00AD\t";
// Each wildcard stands twice among the 14 characters, so about 4 draws in 14 give a '*' or a '?'.
const wchar_t PatternAlphabet[] = L"aAbB.\\xX**??\u00E4\u00AD";

// Draws a length from 0 to maxLength inclusive, then that many characters. The seed is advanced in
// the caller, so successive calls continue one sequence.
std::wstring RandomText(uint32_t& seed, const wchar_t* alphabet, size_t alphabetSize, size_t maxLength)
{
    // The comma first stores the new seed, wrapping at 32 bits, then returns it without its low 8
    // bits, which repeat after short cycles in a generator of this kind.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    size_t length = next() % (maxLength + 1);
    std::wstring text;
    for (size_t i = 0; i < length; ++i)
        text += alphabet[next() % alphabetSize];
    return text;
}

TEST(PreparedPatterns, AnswerAsTheMatcherForManyRandomPairs)
{
    // A fixed seed gives the same pairs on each run, so a mismatch can be reproduced.
    uint32_t seed = 20261215;
    size_t pairs = 0, matches = 0;
    for (int p = 0; p < 3000; ++p) {
        std::wstring pattern = RandomText(seed, PatternAlphabet, wcslen(PatternAlphabet), 7);
        if (pattern.empty())
            continue;  // a list ends at an empty pattern
        std::wstring list = pattern + L'\0';
        TPreparedList* prepared = PreparePatterns(list.c_str());
        ASSERT_NE(prepared, nullptr);
        for (int t = 0; t < 60; ++t) {
            std::wstring text = RandomText(seed, TextAlphabet, wcslen(TextAlphabet), 10);
            bool expected = MatchWildcard(text.c_str(), pattern.c_str());
            TPathFacts facts = MeasurePath(text.c_str());
            bool answer = AnyPreparedMatch(prepared, facts);
            ++pairs;
            matches += expected;
            // The first mismatch ends the test. ADD_FAILURE does not return by itself, so the list
            // is freed by hand before leaving.
            if (answer != expected) {
                ADD_FAILURE() << "text \"" << std::string(text.begin(), text.end()) << "\" pattern \""
                              << std::string(pattern.begin(), pattern.end()) << "\": matcher " << expected;
                FreePreparedPatterns(prepared);
                return;
            }
        }
        FreePreparedPatterns(prepared);
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(matches, pairs / 50);
    // With 150000 pairs, for example, the matches must number more than 3000 and fewer than
    // 147000.
    EXPECT_LT(matches, pairs - pairs / 50);
}

TEST(PreparedPatterns, AnswerAsTheMatcherOnPathsLikeTheFiltersSee)
{
    const wchar_t* patterns[] = {L"*",         L"**",           L"C:\\Windows\\*", L"*.tmp",     L"*\\Temp\\*",
                                 L"c:\\a?c\\*", L"*.txt",        L"C:\\a",          L"C:\\a*b",   L"*\\~$*",
                                 L"?:\\*.DLL", L"C:\\x\\*.*?",  L"D:\\src\\*.obj", L"*a*a*",     L"\u00E4rger.*"};
    // Several texts are near misses: "C:\windows" lacks the final backslash of "C:\Windows\*", and
    // "C:\a.txt.txt" holds the suffix of "*.txt" twice.
    const wchar_t* texts[] = {L"",
                              L"C:\\Windows\\System32\\ntdll.dll",
                              L"C:\\windows",
                              L"C:\\a.txt.txt",
                              L"C:\\Users\\dev\\AppData\\Local\\Temp\\~DF3A1B.tmp",
                              L"C:\\abc\\x",
                              L"C:\\a",
                              L"C:\\ab",
                              L"C:\\a\\b",
                              L"D:\\src\\kernel\\x.obj",
                              L"C:\\x\\y.z",
                              L"\u00C4rger.txt",
                              L"C:\\Temp\\\u00AD.tmp",
                              L"aaa"};
    for (size_t p = 0; p < std::size(patterns); ++p)
        for (size_t t = 0; t < std::size(texts); ++t)
            EXPECT_EQ(PreparedAnswer(texts[t], patterns[p]), MatchWildcard(texts[t], patterns[p]))
                << "pattern " << p << ", text " << t;
}

// n '?' let a literal run start at most n characters further, no more.
TEST(PreparedPatterns, QuestionMarksSkipAtMostTheirCount)
{
    struct TCase {
        const wchar_t* Text;
        const wchar_t* Pattern;
        bool Expected;
    } cases[] = {
        {L"abc", L"a?c", true},     {L"abbc", L"a?c", false},   {L"abbc", L"a??c", true},
        {L"abbbc", L"a??c", false}, {L"abbbc", L"a???c", true}, {L"xab", L"?ab", true},
        {L"xyab", L"?ab", false},   {L"C:\\ab\\x", L"C:\\a??\\x", true}, {L"C:\\abcd\\x", L"C:\\a??\\x", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PreparedAnswer(c.Text, c.Pattern), c.Expected) << c.Text << " " << c.Pattern;
}

TEST(PreparedPatterns, DescribeEachPatternOnce)
{
    // The last written null and the literal's own end the list. A pattern starting with a digit
    // from 0 to 7 could not directly follow "\0" here, as the digit would join the octal escape.
    const wchar_t list[] = L"*\0C:\\Windows\\*\0*.tmp\0abc\0a*b?c*d\0\u00E4*\0";
    TPreparedList* prepared = PreparePatterns(list);
    ASSERT_NE(prepared, nullptr);
    // The loop below indexes expected by Count, so a larger count must stop the test here.
    ASSERT_EQ(prepared->Count, 6u);
    // Prefix counts the characters before the first wildcard and Suffix those after the last:
    // "a*b?c*d" gives 1 and 1, leaving "b?c" to neither. Without a wildcard the whole pattern is
    // prefix, so "abc" gives 3 and 0.
    const struct {
        const wchar_t* Folded;
        uint32_t Prefix, Suffix;
        bool All, PrefixThenStars, Printable;
    } expected[] = {
        {L"*", 0, 0, true, true, true},
        {L"c:\\windows\\*", 11, 0, false, true, true},
        {L"*.tmp", 0, 4, false, false, true},
        {L"abc", 3, 0, false, false, true},
        {L"a*b?c*d", 1, 1, false, false, true},
        {L"\u00E4*", 1, 0, false, true, false},
    };
    for (uint32_t i = 0; i < prepared->Count; ++i) {
        const TPreparedPattern& pattern = prepared->Patterns[i];
        EXPECT_STREQ(pattern.Folded, expected[i].Folded) << i;
        EXPECT_EQ(pattern.PrefixLength, expected[i].Prefix) << i;
        EXPECT_EQ(pattern.SuffixLength, expected[i].Suffix) << i;
        EXPECT_EQ(pattern.MatchesAll, expected[i].All) << i;
        EXPECT_EQ(pattern.PrefixThenStars, expected[i].PrefixThenStars) << i;
        EXPECT_EQ(pattern.Printable, expected[i].Printable) << i;
    }
    FreePreparedPatterns(prepared);
    EXPECT_EQ(PreparePatterns(nullptr), nullptr);
    // A list whose first pattern is empty gives null, just as a null list does, so callers must
    // expect null when there are no patterns.
    EXPECT_EQ(PreparePatterns(L"\0"), nullptr);
}

}  // namespace
