#include <gtest/gtest.h>

#include <cstring>

#include "log/log_entry.h"

namespace {

TEST(LogEntry, WithoutExtraDataThePathFollowsTheFixedFields)
{
    TLogEntry* entry = CreateLogEntry(nullptr, 0, L"C:\\a.txt", 8);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ExtraLength, 0u);
    EXPECT_EQ(entry->ExtraData, nullptr);
    EXPECT_EQ(reinterpret_cast<BYTE*>(entry->Path), reinterpret_cast<BYTE*>(entry) + sizeof(TLogEntry));
    EXPECT_STREQ(entry->Path, L"C:\\a.txt");
    // Zero-filled, with the spare room behind the path.
    EXPECT_EQ(entry->Status, 0u);
    for (size_t i = 8; i < 8 + PathSpareUnits; ++i)
        EXPECT_EQ(entry->Path[i], L'\0');
    FreeLogEntry(entry);
}

TEST(LogEntry, AnEmptyPathIsAValidEmptyText)
{
    for (const wchar_t* path : {static_cast<const wchar_t*>(nullptr), L""}) {
        TLogEntry* entry = CreateLogEntry(nullptr, 0, path, 0);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->Path, nullptr);
        EXPECT_STREQ(entry->Path, L"");
        FreeLogEntry(entry);
    }
}

TEST(LogEntry, ExtraDataIsCopiedAndClampedToARecordsCapacity)
{
    BYTE extra[300];
    for (int i = 0; i < 300; ++i)
        extra[i] = static_cast<BYTE>(i + 1);
    struct TCase {
        uint32_t Length;
        uint32_t Kept;
    } cases[] = {{1, 1}, {7, 7}, {104, 104}, {105, 104}, {300, 104}, {0xFFFFFFFF, 104}};
    for (const TCase& c : cases) {
        TLogEntry* entry = CreateLogEntry(extra, c.Length, L"x", 1);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->ExtraLength, c.Kept);
        EXPECT_EQ(entry->ExtraData, reinterpret_cast<BYTE*>(entry) + sizeof(TLogEntry));
        EXPECT_EQ(memcmp(entry->ExtraData, extra, c.Kept), 0);
        EXPECT_EQ(entry->ExtraData[c.Kept], 0);  // two zero bytes follow the data
        EXPECT_EQ(entry->ExtraData[c.Kept + 1], 0);
        EXPECT_GE(reinterpret_cast<BYTE*>(entry->Path), entry->ExtraData + c.Kept + 2);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(entry->Path) % sizeof(wchar_t), 0u);
        EXPECT_STREQ(entry->Path, L"x");
        FreeLogEntry(entry);
    }
}

TEST(LogEntry, RefusesPathLengthsThatCouldOverflowTheBlockSize)
{
    EXPECT_EQ(CreateLogEntry(nullptr, 0, L"x", SIZE_MAX / 2), nullptr);
    EXPECT_EQ(CreateLogEntry(nullptr, 0, L"x", SIZE_MAX), nullptr);
}

TEST(LogEntry, DurationIsWholeMillisecondsOfALaterCompletion)
{
    struct TCase {
        uint64_t Issue;
        uint64_t Completion;
        uint32_t Milliseconds;
    } cases[] = {
        {1000, 1000, 0},
        {1000, 999, 0},
        {1000, 10999, 0},
        {1000, 11000, 1},
        {0, 123456789, 12345},
        {0, 10000ull * 0x100000005ull, 5},  // truncated to 32 bits
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ComputeDuration(c.Issue, c.Completion), c.Milliseconds) << c.Issue << " " << c.Completion;
}

}  // namespace
