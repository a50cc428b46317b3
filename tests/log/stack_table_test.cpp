#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "log/stack_table.h"

namespace {

// Identical stacks are held once; a stack that differs in one frame or in where the
// kernel frames end is another.
TEST(StackTable, IdenticalStacksAreInternedOnce)
{
    TStackTable table;
    const uint64_t frames[] = {0xFFFFF80000001000, 0xFFFFF80000002000, 0x7FF600001000};
    uint32_t first = table.Intern(frames, 2, 1);
    ASSERT_NE(first, NoStack);
    EXPECT_EQ(table.Intern(frames, 2, 1), first);
    const uint64_t copy[] = {0xFFFFF80000001000, 0xFFFFF80000002000, 0x7FF600001000};
    EXPECT_EQ(table.Intern(copy, 2, 1), first);
    EXPECT_EQ(table.Count(), 1u);

    uint32_t split = table.Intern(frames, 1, 2);
    const uint64_t other[] = {0xFFFFF80000001000, 0xFFFFF80000002000, 0x7FF600001008};
    uint32_t changed = table.Intern(other, 2, 1);
    EXPECT_NE(split, first);
    EXPECT_NE(changed, first);
    EXPECT_NE(changed, split);
    EXPECT_EQ(table.Count(), 3u);

    TStackFrames found;
    ASSERT_TRUE(table.Find(first, found));
    EXPECT_EQ(found.KernelFrames, 2u);
    EXPECT_EQ(found.UserFrames, 1u);
    EXPECT_EQ(found.Frames[2], 0x7FF600001000u);
    ASSERT_TRUE(table.Find(split, found));
    EXPECT_EQ(found.KernelFrames, 1u);
    EXPECT_EQ(found.UserFrames, 2u);
}

TEST(StackTable, FrameCountsHoldAtTheirLimits)
{
    TStackTable table;
    std::vector<uint64_t> frames(MaxKernelFrames + MaxUserFrames + 1, 0x1000);
    EXPECT_EQ(table.Intern(frames.data(), 0, 0), NoStack);
    EXPECT_NE(table.Intern(frames.data(), MaxKernelFrames, MaxUserFrames), NoStack);
    EXPECT_EQ(table.Intern(frames.data(), MaxKernelFrames + 1, 0), NoStack);
    EXPECT_EQ(table.Intern(frames.data(), 0, MaxUserFrames + 1), NoStack);
    EXPECT_NE(table.Intern(frames.data(), 1, 0), NoStack);
}

// Many distinct stacks (the hash table grows, the chunks fill) each come back as
// they went in, and each again under its first reference.
TEST(StackTable, ManyStacksKeepTheirFrames)
{
    TStackTable table;
    std::vector<uint32_t> references;
    for (uint64_t i = 0; i < 10000; ++i) {
        uint64_t frames[3] = {0xFFFFF80000000000 + i * 16, i, i * 7};
        references.push_back(table.Intern(frames, 1, 2));
    }
    EXPECT_EQ(table.Count(), 10000u);
    for (uint64_t i = 0; i < 10000; ++i) {
        uint64_t frames[3] = {0xFFFFF80000000000 + i * 16, i, i * 7};
        EXPECT_EQ(table.Intern(frames, 1, 2), references[i]);
        TStackFrames found;
        ASSERT_TRUE(table.Find(references[i], found));
        EXPECT_EQ(found.Frames[0], frames[0]);
        EXPECT_EQ(found.Frames[2], frames[2]);
    }
}

// After the log's clear no earlier reference names a stack, not even one interned
// after the clear at the same place.
TEST(StackTable, ClearingEndsEveryEarlierReference)
{
    TStackTable table;
    const uint64_t a[] = {0x1000};
    const uint64_t b[] = {0x2000};
    uint32_t before = table.Intern(a, 1, 0);
    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    TStackFrames found;
    EXPECT_FALSE(table.Find(before, found));
    uint32_t after = table.Intern(b, 1, 0);
    EXPECT_NE(after, before);
    EXPECT_FALSE(table.Find(before, found));
    ASSERT_TRUE(table.Find(after, found));
    EXPECT_EQ(found.Frames[0], 0x2000u);
    EXPECT_FALSE(table.Find(NoStack, found));
    EXPECT_FALSE(table.Find(after + 1, found));
}

}  // namespace
