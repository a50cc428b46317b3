#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "support/settings_file_test.h"
#include "ui/dialogs/attach_list.h"

namespace {

// A combo box as the attach-by-name dialog has one.
class AttachListTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        Combo = CreateWindowExW(0, L"COMBOBOX", L"", CBS_DROPDOWN | WS_POPUP, 0, 0, 200, 200, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(Combo, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(Combo);
        SettingsTest::TearDown();
    }
    std::vector<std::wstring> Items()
    {
        std::vector<std::wstring> items;
        LRESULT count = SendMessageW(Combo, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t text[300];
            SendMessageW(Combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
            items.emplace_back(text);
        }
        return items;
    }
    HWND Combo = nullptr;
};

TEST_F(AttachListTest, LoadSkipsEmptyItemsAndTrustsNoCount)
{
    // A count far beyond the keys the section holds must not be walked.
    Write("[AttachByNameMRU]\r\nNumberOfItems=2000000000\r\nItem0=\\Device\\A\r\nItem1=\r\nItem2=C:\r\n");
    EXPECT_TRUE(LoadAttachList(Combo));
    EXPECT_EQ(Items(), (std::vector<std::wstring>{L"\\Device\\A", L"C:"}));
    SendMessageW(Combo, CB_RESETCONTENT, 0, 0);
    Write("[AttachByNameMRU]\r\nNumberOfItems=0\r\nItem0=x\r\n");
    EXPECT_FALSE(LoadAttachList(Combo));
}

TEST_F(AttachListTest, SavePutsTheEditedNameFirstOnce)
{
    Write("[Options]\r\nFilterType=2\r\n\r\n");
    for (const wchar_t* item : {L"\\Device\\A", L"c:", L"\\Device\\B"})
        SendMessageW(Combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SetWindowTextW(Combo, L"C:");
    ASSERT_EQ(SaveAttachList(Combo), 0u);
    EXPECT_EQ(Read(), "[Options]\r\nFilterType=2\r\n\r\n[AttachByNameMRU]\r\nItem0=C:\r\nItem1=\\Device\\A\r\n"
                      "Item2=\\Device\\B\r\nNumberOfItems=3\r\n\r\n");
}

}  // namespace
