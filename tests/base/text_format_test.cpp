/*
 * Pins down how FormatText reads wide formats, what it returns, and how it behaves when the text
 * doesn't fit.
 */
#include <gtest/gtest.h>

#include "base/text_format.h"

namespace {

TEST(FormatText, UsesTheWindowsMeaningOfWideFormats)
{
    wchar_t buffer[64];
    // "Status", "=" and eight hex digits make 6 + 1 + 8 = 15 characters, the terminator not
    // counted.
    EXPECT_EQ(FormatText(buffer, 64, L"%s=%08lX", L"Status", 0xc0000022ul), 15);
    EXPECT_STREQ(buffer, L"Status=C0000022");
    FormatText(buffer, 64, L"<PID:%u>", 1234u);
    EXPECT_STREQ(buffer, L"<PID:1234>");
}

TEST(FormatText, TruncatesWithinTheCapacityAndTerminates)
{
    wchar_t buffer[8];
    wmemset(buffer, L'#', 8);
    EXPECT_EQ(FormatText(buffer, 6, L"%s", L"abcdefgh"), -1);
    EXPECT_STREQ(buffer, L"abcde");
    EXPECT_EQ(buffer[6], L'#');  // nothing written past the capacity

    // Exactly the text plus its terminator fits.
    EXPECT_EQ(FormatText(buffer, 6, L"%s", L"abcde"), 5);
    EXPECT_STREQ(buffer, L"abcde");
    EXPECT_EQ(FormatText(buffer, 0, L"x"), -1);
    // With no capacity not even a terminator is written, so the earlier "abcde" stays.
    EXPECT_EQ(buffer[0], L'a');
}

}  // namespace
