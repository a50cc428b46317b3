#include <gtest/gtest.h>

#include <string>

#include "base/resource_string.h"

namespace {

std::wstring Load(uint32_t id)
{
    TResourceText text = LoadResourceText(id);
    return std::wstring(text.Text, text.Length);
}

TEST(StringTable, HoldsTheTextsVerbatim)
{
    EXPECT_EQ(Load(2), L"Vantrel ");
    EXPECT_EQ(Load(27), L"Cannot attach to device ");  // trailing blank kept
    EXPECT_EQ(Load(41), L"IrpSp->Flags: ");
    EXPECT_EQ(Load(37), L"Text Files (*.txt)|*.txt|Log Files (*.log)|*.log|All Files (*.*)|*.*||");
    EXPECT_EQ(Load(57), L"DeviceType=%s, Access=%u, Function=%u, Method=%s");
    EXPECT_EQ(Load(96), L"To apply changes, Vantrel applicaton needs to be restarted. Do you want to restart Vantrel ?");
    EXPECT_EQ(Load(148), L"\nSome requests will be filtered out because there are request filters active:     ");
    EXPECT_EQ(Load(140).rfind(L"Do you wish to reset all filters to default values ?\n\n - All IRPs", 0), 0u);
    EXPECT_EQ(Load(164), L" - Capturing events is turned off");
}

TEST(StringTable, AnAbsentStringIsEmpty)
{
    EXPECT_EQ(Load(33), L"");
    EXPECT_EQ(Load(60000), L"");
    // A second lookup comes from the cache and agrees with the first.
    EXPECT_EQ(LoadResourceText(47).Text, LoadResourceText(47).Text);
}

}  // namespace
