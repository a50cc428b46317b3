#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "ui/attach_list.h"

namespace {

class SettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t path[MAX_PATH + 16];
        ASSERT_TRUE(GetSettingsPath(path, MAX_PATH + 16));
        Path = path;
        DeleteFileW(Path.c_str());
    }
    void TearDown() override
    {
        FreeSettings();
        DeleteFileW(Path.c_str());
    }
    void Write(const std::string& bytes)
    {
        HANDLE file = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    std::string Read()
    {
        HANDLE file = CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return "<missing>";
        std::string bytes(2 * 1024 * 1024, '\0');
        DWORD read = 0;
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        CloseHandle(file);
        bytes.resize(read);
        return bytes;
    }
    std::wstring Path;
};

}  // namespace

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
            // CB_GETLBTEXT is given no buffer size, so the items a test uses must stay under 300
            // characters.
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
    // Differs from the listed c: in case only. The saved file holds three items, not four, so the
    // match ignores case and the typed spelling wins.
    SetWindowTextW(Combo, L"C:");
    ASSERT_EQ(SaveAttachList(Combo), 0u);
    EXPECT_EQ(Read(), "[Options]\r\nFilterType=2\r\n\r\n[AttachByNameMRU]\r\nItem0=C:\r\nItem1=\\Device\\A\r\n"
                      "Item2=\\Device\\B\r\nNumberOfItems=3\r\n\r\n");
}

}  // namespace
