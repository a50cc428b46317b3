#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/settings.h"
#include "log/filter_settings.h"
#include "log/multi_string.h"
#include "config/log_columns.h"
#include "support/app_data_redirect.h"
#include "support/settings_file_test.h"
#include "support/file_bytes.h"

namespace {

// Keeps the embedded and closing nulls in the result, so item boundaries are compared too. A null
// list gets its own text and can't pass for an empty one.
std::wstring ListText(const wchar_t* list)
{
    return list ? std::wstring(list, MultiStringUnits(list)) : L"<none>";
}

TEST_F(SettingsTest, PathIsInTheApplicationDataFolder)
{
    // The name with its backslash is 12 characters; a shorter path would make substr throw.
    EXPECT_EQ(Path.substr(Path.size() - 12), L"\\Vantrel.ini");
    EXPECT_NE(Path.find(L':'), std::wstring::npos);
}

TEST_F(SettingsTest, FirstStartTakesTheDefaults)
{
    // Starts from the opposite value, so the 1 expected below can only come from LoadSettings.
    FilterSettings.CaptureEvents = 0;
    ASSERT_EQ(LoadSettings(), 0u);
    EXPECT_EQ(Settings.FilterType, 0);
    EXPECT_EQ(FilterSettings.IrpFilter1, 0xFFFFFFFFu);
    EXPECT_EQ(FilterSettings.IrpFilter2, 0xFFFFFFFFu);
    EXPECT_EQ(FilterSettings.FastIoFilter, 0xFFFFFFFFu);
    EXPECT_EQ(FilterSettings.StatusFilter, 0xFFFFFFFFu);
    // The length 3 is given because a plain wide literal would end at its first null: one star,
    // its null, and the null that ends the list.
    EXPECT_EQ(ListText(FilterSettings.IncludePaths), std::wstring(L"*\0\0", 3));
    EXPECT_EQ(FilterSettings.ExcludePaths, nullptr);
    EXPECT_EQ(Settings.Columns, -1);
    // The OR is zero only when all four edges are zero; a sum could hide edges that cancel out.
    EXPECT_EQ(Settings.MainWindowLeft | Settings.MainWindowTop | Settings.MainWindowRight | Settings.MainWindowBottom,
              0);
    EXPECT_EQ(Settings.MainWindowShowMode, 5);
    EXPECT_EQ(Settings.ConfigVersion, 1);
    EXPECT_EQ(Settings.FirstRun, 1u);
    EXPECT_EQ(Settings.StatisticsWindow.Fading, 1u);
    EXPECT_EQ(Settings.FindTextWindow.Fading, 0u);
    EXPECT_EQ(FilterSettings.CaptureEvents, 1u);
    const int32_t widths[LogColumnCount] = {50, 80, 40, 80, 65, -1, 50, -1, 180, 70, 70, -1, -1, -1, 70, -1, 200, 120, 120};
    for (uint32_t i = 0; i < LogColumnCount; ++i)
        EXPECT_EQ(LogColumns[i].Width, widths[i]) << "column " << i;
}

TEST_F(SettingsTest, SaveWritesEveryTableSectionAndKeepsOthers)
{
    Write("[AttachByNameMRU]\r\nNumberOfItems=1\r\nItem0=\\Device\\X\r\n\r\n[Options]\r\nStray=kept\r\n");
    LoadSettings();
    ASSERT_EQ(SaveSettings(), 0u);
    std::string text = Read();
    // The attach list stays first, where it was; the table's sections follow in order.
    const char* order[] = {"[AttachByNameMRU]\r\nNumberOfItems=1\r\nItem0=\\Device\\X\r\n\r\n[Options]\r\nStray=kept\r\n",
                           "\r\n\r\n[MainWindow]\r\n", "\r\n\r\n[StatisticsWindow]\r\n", "\r\n\r\n[ProcessesWindow]\r\n",
                           "\r\n\r\n[FindTextWindow]\r\n", "\r\n\r\n[ColumnWidths]\r\n"};
    size_t at = 0;
    for (const char* part : order) {
        // Searching from the previous match enforces the order. A missing part leaves the position
        // alone, so the later ones are still checked.
        size_t found = text.find(part, at);
        EXPECT_NE(found, std::string::npos) << part;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_NE(text.find("\r\nFirstRun=false\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nIncludePaths=*\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nExcludePaths=\r\n"), std::string::npos);
    // Keys count from 1: Column19 is LogColumns[18], whose default width is 120.
    EXPECT_NE(text.find("\r\nColumn19=120\r\n\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    // The loop above has to confirm the section first, since a search starting at npos finds
    // nothing and would pass.
    EXPECT_EQ(text.find("Right=", text.find("[FindTextWindow]")), std::string::npos);
}

TEST_F(SettingsTest, EverySettingSurvivesARoundTrip)
{
    LoadSettings();
    // The value holds an equals sign itself, so only the first one on the line may split key from
    // value.
    wcscpy(Settings.SaveInitialDir, L"C:\\Logs\\with = sign");
    Settings.ConfigVersion = 7;
    FilterSettings.IrpFilter1 = 0x1FFFFFFF;
    FilterSettings.IrpFilter2 = 0x001FE0FE;
    FilterSettings.FastIoFilter = 0x3FFFFF;
    FilterSettings.StatusFilter = 0x8000001F;
    FilterSettings.LogNewProcesses = 0;
    // The loaded list is freed before its pointer is overwritten, or it would leak.
    FreeMultiString(FilterSettings.IncludePaths);
    // The written null ends the last item and the literal's own null ends the list.
    FilterSettings.IncludePaths = CopyMultiString(L"C:\\Temp\\*\0*.log\0");
    FilterSettings.ExcludePaths = CopyMultiString(L"*\\pagefile.sys\0");
    FilterSettings.IncludeIrps = 0;
    FilterSettings.IncludeFastIo = 0;
    FilterSettings.IncludeKtm = 0;
    Settings.Columns = 0x7130F;
    Settings.AutoScroll = 1;
    Settings.StayOnTop = 1;
    Settings.SortOrder = 1;
    Settings.FilterType = 2;
    Settings.MainWindowLeft = -8;
    Settings.MainWindowTop = 10;
    Settings.MainWindowRight = 1000;
    Settings.MainWindowBottom = 700;
    Settings.MainWindowShowMode = 3;
    Settings.StatisticsWindow = {1, 2, 3, 4, 1, 0};
    Settings.ProcessesWindow = {5, 6, 7, 8, 1, 0};
    Settings.FindTextWindow = {9, 10, 0, 0, 1, 1};
    // Widths run 1, 4, 7 and so on, all different, so swapped columns would show.
    for (uint32_t i = 0; i < LogColumnCount; ++i)
        LogColumns[i].Width = static_cast<int32_t>(i * 3 + 1);
    TProgramSettings saved = Settings;
    TFilterSettings savedFilters = FilterSettings;
    // The structure copy holds only the list pointers, so the texts are taken before FreeSettings.
    std::wstring include = ListText(FilterSettings.IncludePaths);
    std::wstring exclude = ListText(FilterSettings.ExcludePaths);
    ASSERT_EQ(SaveSettings(), 0u);
    // Saving writes FirstRun=false, so the reload differs from the copy here.
    saved.FirstRun = 0;

    FreeSettings();
    LoadSettings();
    // Compares every byte, including what follows the terminator in SaveInitialDir; a load must
    // leave those bytes equal too.
    EXPECT_EQ(memcmp(&Settings, &saved, sizeof(saved)), 0);
    EXPECT_STREQ(Settings.SaveInitialDir, L"C:\\Logs\\with = sign");
    EXPECT_EQ(Settings.MainWindowLeft, -8);
    EXPECT_EQ(FilterSettings.IrpFilter1, savedFilters.IrpFilter1);
    EXPECT_EQ(FilterSettings.IrpFilter2, savedFilters.IrpFilter2);
    EXPECT_EQ(FilterSettings.FastIoFilter, savedFilters.FastIoFilter);
    EXPECT_EQ(FilterSettings.StatusFilter, savedFilters.StatusFilter);
    EXPECT_EQ(FilterSettings.LogNewProcesses, 0u);
    EXPECT_EQ(FilterSettings.IncludeIrps | FilterSettings.IncludeFastIo | FilterSettings.IncludeKtm, 0u);
    EXPECT_EQ(ListText(FilterSettings.IncludePaths), include);
    EXPECT_EQ(ListText(FilterSettings.ExcludePaths), exclude);
    for (uint32_t i = 0; i < LogColumnCount; ++i)
        EXPECT_EQ(LogColumns[i].Width, static_cast<int32_t>(i * 3 + 1));
    // LogColumns is global, so the default widths go back for whatever runs next.
    for (uint32_t i = 0; i < LogColumnCount; ++i)
        LogColumns[i].Width = DefaultColumnWidth(i);
}

TEST_F(SettingsTest, HandEditedValues)
{
    Write("[Options]\r\nFilterType=3 \r\nAutoScroll=yes\r\nStayOnTop=ON\r\nIrpFilter1=0xFFFFFFFF\r\n"
          "IncludePaths=\r\nSaveInitialDir=" + std::string(300, 'd') + "\r\nColumns=0x7130F\r\n");
    LoadSettings();
    // 3 falls back to 0, while 2 survives the round trip above.
    EXPECT_EQ(Settings.FilterType, 0);
    EXPECT_EQ(Settings.AutoScroll, 0u);
    EXPECT_EQ(Settings.StayOnTop, 1u);
    EXPECT_EQ(FilterSettings.IrpFilter1, 0xFFFFFFFFu);
    EXPECT_EQ(FilterSettings.IncludePaths, nullptr);  // an empty list includes nothing
    // 300 characters are cut to 259, which is MAX_PATH less the terminating null. Columns comes
    // after that line and must still be read.
    EXPECT_EQ(std::wstring(Settings.SaveInitialDir), std::wstring(259, L'd'));
    EXPECT_EQ(Settings.Columns, 0x7130F);
}

// A file of 1 MiB or more is not read: the program runs with defaults and leaves that
// file as it is, rather than overwriting what it never read. One byte less is read.
TEST_F(SettingsTest, OversizedFileGivesDefaultsAndIsKeptAtSave)
{
    const std::string head = "[Options]\r\nFilterType=2\r\n";
    const std::string oversized = head + std::string(1024 * 1024 - head.size(), ';');
    Write(oversized);
    EXPECT_EQ(LoadSettings(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(Settings.FilterType, 0);
    Settings.AutoScroll = 1;
    EXPECT_EQ(SaveSettings(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(Read(), oversized);

    Write(oversized.substr(0, oversized.size() - 1));
    EXPECT_EQ(LoadSettings(), 0u);
    EXPECT_EQ(Settings.FilterType, 2);
    ASSERT_EQ(SaveSettings(), 0u);
    EXPECT_LT(Read().size(), 4096u);
}


// Without the application-data folder the program runs with defaults: a settings file
// in the current directory (a downloads folder, say) is neither read nor written.
TEST(SettingsWithoutAppData, NothingIsReadOrWrittenInTheCurrentDirectory)
{
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    std::wstring folder = std::wstring(temporary) + L"vantrel_cwd_test";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring planted = folder + L"\\Vantrel.ini";
    const std::string content = "[Options]\r\nAutoScroll=1\r\nFilterType=2\r\n";
    ASSERT_TRUE(WriteFileBytes(planted, content));
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(folder.c_str());
    {
        TAppDataRedirect redirect(L"Q:\\no such drive\\Application Data");
        ASSERT_TRUE(redirect.Active());
        wchar_t path[MAX_PATH + 16] = L"unchanged";
        EXPECT_FALSE(GetSettingsPath(path, MAX_PATH + 16));
        EXPECT_STREQ(path, L"");
        EXPECT_EQ(LoadSettings(), 0u);
        EXPECT_EQ(Settings.AutoScroll, 0u);
        EXPECT_EQ(Settings.FilterType, 0);
        Settings.AutoScroll = 1;
        EXPECT_EQ(SaveSettings(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        FreeSettings();
    }
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(ReadFileBytes(planted), content);
    DeleteFileW(planted.c_str());
    DeleteFileW((planted + L".new").c_str());
    RemoveDirectoryW(folder.c_str());
    // The folder is back: the path is the real one again.
    wchar_t path[MAX_PATH + 16];
    EXPECT_TRUE(GetSettingsPath(path, MAX_PATH + 16));
}

}  // namespace
