#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "config/rule_text.h"
#include "config/saved_configuration.h"
#include "config/settings.h"
#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/multi_string.h"
#include "support/file_bytes.h"
#include "support/settings_file_test.h"

namespace {

bool NoLinks(wchar_t, wchar_t*, uint32_t, uint32_t*)
{
    return false;
}

std::wstring ListText(const wchar_t* list)
{
    return list ? std::wstring(list, MultiStringUnits(list)) : L"<none>";
}

std::wstring TempPath(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

TDisplayRule Rule(const wchar_t* text)
{
    TDisplayRule rule{};
    EXPECT_TRUE(ParseRuleText(text, rule)) << testing::PrintToString(std::wstring(text));
    return rule;
}

// Filters, columns and rules as a test sets them, with a known starting point.
class SavedConfigurationTest : public testing::Test {
protected:
    static void SetUpTestSuite() { DeviceNameMap.Create(NoLinks); }
    static void TearDownTestSuite()
    {
        SetPathLists(nullptr, nullptr);
        DeviceNameMap.Destroy();
    }
    void SetUp() override
    {
        SetDefaultFilters();
        SetPathLists(L"*\0", nullptr);
        ResetColumnOrder();
        for (uint32_t index = 0; index < LogColumnCount; ++index)
            LogColumns[index].Width = DefaultColumnWidth(index);
        Settings.Columns = -1;
        DisplayRules = {};
        File = TempPath(L"vantrel-test.vconfig");
        DeleteFileW(File.c_str());
    }
    void TearDown() override
    {
        DeleteFileW(File.c_str());
        FreeSettings();
        ResetColumnOrder();
    }
    // Sets everything a configuration holds to values no default has.
    void SetOddValues()
    {
        FilterSettings.IrpFilter1 = 0x00000019;
        FilterSettings.IrpFilter2 = 0x001FE000;
        FilterSettings.FastIoFilter = 0x3;
        FilterSettings.StatusFilter = 0x80000001;
        FilterSettings.IncludeIrps = 1;
        FilterSettings.IncludeFastIo = 0;
        FilterSettings.IncludeKtm = 0;
        FilterSettings.LogNewProcesses = 0;
        ASSERT_EQ(SetPathLists(L"C:\\Temp\\*\0*.log\0", L"*\\Prefetch\\*\0"), 0u);
        Settings.Columns = 0x7130F;
        for (uint32_t index = 0; index < LogColumnCount; ++index) {
            LogColumns[index].Width = static_cast<int32_t>(30 + index);
            LogColumnOrder[index] = static_cast<int32_t>(LogColumnCount - 1 - index);
        }
        DisplayRules.Count = 3;
        DisplayRules.Rules[0] = Rule(L"on,exclude,#000000,Path,ends,.dll");
        DisplayRules.Rules[1] = Rule(L"off,include,#000000,Duration,more,100");
        DisplayRules.Rules[2] = Rule(L"on,highlight,#FF8000,MoreInfo,contains,FILE_DELETE_ON_CLOSE, again");
    }
    void ExpectOddValues()
    {
        EXPECT_EQ(FilterSettings.IrpFilter1, 0x00000019u);
        EXPECT_EQ(FilterSettings.IrpFilter2, 0x001FE000u);
        EXPECT_EQ(FilterSettings.FastIoFilter, 0x3u);
        EXPECT_EQ(FilterSettings.StatusFilter, 0x80000001u);
        EXPECT_EQ(FilterSettings.IncludeIrps, 1u);
        EXPECT_EQ(FilterSettings.IncludeFastIo, 0u);
        EXPECT_EQ(FilterSettings.IncludeKtm, 0u);
        EXPECT_EQ(FilterSettings.LogNewProcesses, 0u);
        EXPECT_EQ(ListText(FilterSettings.IncludePaths), std::wstring(L"C:\\Temp\\*\0*.log\0\0", 17));
        EXPECT_EQ(ListText(FilterSettings.ExcludePaths), std::wstring(L"*\\Prefetch\\*\0\0", 14));
        EXPECT_EQ(Settings.Columns, 0x7130F);
        for (uint32_t index = 0; index < LogColumnCount; ++index) {
            EXPECT_EQ(LogColumns[index].Width, static_cast<int32_t>(30 + index)) << index;
            EXPECT_EQ(LogColumnOrder[index], static_cast<int32_t>(LogColumnCount - 1 - index)) << index;
        }
        ASSERT_EQ(DisplayRules.Count, 3u);
        const wchar_t* expected[] = {L"on,exclude,#000000,Path,ends,.dll", L"off,include,#000000,Duration,more,100",
                                     L"on,highlight,#FF8000,MoreInfo,contains,FILE_DELETE_ON_CLOSE, again"};
        for (uint32_t index = 0; index < 3; ++index) {
            wchar_t text[RuleTextUnits];
            FormatRuleText(DisplayRules.Rules[index], text, RuleTextUnits);
            EXPECT_STREQ(text, expected[index]);
        }
    }
    void ExpectDefaults()
    {
        EXPECT_EQ(FilterSettings.IrpFilter1, 0xFFFFFFFFu);
        EXPECT_EQ(FilterSettings.IncludeFastIo, 1u);
        EXPECT_EQ(ListText(FilterSettings.IncludePaths), std::wstring(L"*\0\0", 3));
        EXPECT_EQ(FilterSettings.ExcludePaths, nullptr);
        EXPECT_EQ(LogColumnOrder[0], 0);
        EXPECT_EQ(LogColumns[16].Width, 200);
        EXPECT_EQ(DisplayRules.Count, 0u);
    }
    DWORD Load(uint32_t* line, std::wstring* lineText = nullptr)
    {
        wchar_t text[128];
        DWORD result = LoadConfigurationFile(File.c_str(), line, text, 128);
        if (lineText)
            *lineText = text;
        return result;
    }
    std::wstring File;
};

TEST_F(SavedConfigurationTest, RoundTripKeepsFiltersColumnsAndRules)
{
    SetOddValues();
    ASSERT_EQ(SaveConfigurationFile(File.c_str()), 0u);
    std::string text = ReadFileBytes(File);
    // The file is text a user can read and edit.
    EXPECT_NE(text.find("\r\nFormat=1\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nIncludePaths=C:\\Temp\\*|*.log\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nRule=off,include,#000000,Duration,more,100\r\n"), std::string::npos);

    SetDefaultFilters();
    SetPathLists(L"*\0", nullptr);
    ResetColumnOrder();
    for (uint32_t index = 0; index < LogColumnCount; ++index)
        LogColumns[index].Width = DefaultColumnWidth(index);
    DisplayRules = {};
    Settings.Columns = -1;
    uint32_t line = 99;
    ASSERT_EQ(Load(&line), 0u);
    EXPECT_EQ(line, 0u);
    ExpectOddValues();
}

TEST_F(SavedConfigurationTest, DamagedFileIsRefusedWithItsLineAndNothingIsTaken)
{
    const std::string good =
        "# a comment\r\n"
        "Format=1\r\n"
        "IrpFilter1=0x19\r\n"
        "\r\n"
        "IncludePaths=C:\\x\\*\r\n"
        "ColumnOrder=18,17,16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0\r\n"
        "Rule=on,include,#000000,Path,ends,.dll\r\n";
    struct TCase {
        std::string Bad;  // appended as line 8
        uint32_t Line;
    };
    const TCase cases[] = {
        {"Rule=on,include,#000000,Path,near,.dll\r\n", 8},
        {"Rule=on,include,#000000,Duration,more,slow\r\n", 8},
        {"Rule=on,include,#000000,Colour,is,red\r\n", 8},
        {"Unknown=1\r\n", 8},
        {"IrpFilter2=0x100000000\r\n", 8},
        {"IrpFilter2=12ab\r\n", 8},
        {"IncludeKtm=2\r\n", 8},
        {"ExcludePaths=a||b\r\n", 8},
        {"ColumnWidths=1,2,3\r\n", 8},
        {"ColumnOrder=0,0,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18\r\n", 8},
        {"a line without an equals sign\r\n", 8},
        {"Format=1\r\n", 8},                    // twice
        {"\nFormat=2\n", 9},                    // a bare LF ends a line too
    };
    for (const TCase& test : cases) {
        ASSERT_TRUE(WriteFileBytes(File, good + test.Bad));
        uint32_t line = 0;
        std::wstring lineText;
        EXPECT_EQ(Load(&line, &lineText), ErrorConfigurationLine) << test.Bad;
        EXPECT_EQ(line, test.Line) << test.Bad;
        std::string bad = test.Bad.substr(test.Bad[0] == '\n' ? 1 : 0);
        bad = bad.substr(0, bad.find_first_of("\r\n"));
        EXPECT_EQ(lineText, std::wstring(bad.begin(), bad.end())) << test.Bad;
        ExpectDefaults();
    }
    // The good part alone loads.
    ASSERT_TRUE(WriteFileBytes(File, good));
    uint32_t line = 0;
    ASSERT_EQ(Load(&line), 0u);
    EXPECT_EQ(FilterSettings.IrpFilter1, 0x19u);
    EXPECT_EQ(ListText(FilterSettings.IncludePaths), std::wstring(L"C:\\x\\*\0\0", 8));
    EXPECT_EQ(LogColumnOrder[0], 18);
    EXPECT_EQ(DisplayRules.Count, 1u);
    // Keys left out keep their settings.
    EXPECT_EQ(FilterSettings.StatusFilter, 0xFFFFFFFFu);
    EXPECT_EQ(LogColumns[16].Width, 200);
}

TEST_F(SavedConfigurationTest, FilesThatAreNoConfigurationAreRefused)
{
    uint32_t line = 0;
    // Missing.
    EXPECT_EQ(Load(&line), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Empty, or without the format line first.
    ASSERT_TRUE(WriteFileBytes(File, ""));
    EXPECT_EQ(Load(&line), ErrorConfigurationLine);
    EXPECT_EQ(line, 1u);
    ASSERT_TRUE(WriteFileBytes(File, "IrpFilter1=1\r\nFormat=1\r\n"));
    EXPECT_EQ(Load(&line), ErrorConfigurationLine);
    EXPECT_EQ(line, 1u);
    // Not UTF-8, or with a NUL inside.
    ASSERT_TRUE(WriteFileBytes(File, "Format=1\r\nIncludePaths=C:\\\xE9t\xE9\\*\r\n"));
    EXPECT_EQ(Load(&line), static_cast<DWORD>(ERROR_INVALID_DATA));
    ASSERT_TRUE(WriteFileBytes(File, std::string("Format=1\r\n\0IrpFilter1=1\r\n", 25)));
    EXPECT_EQ(Load(&line), static_cast<DWORD>(ERROR_INVALID_DATA));
    // Larger than any configuration: the limit on both sides.
    std::string padding = "Format=1\r\n";
    padding += std::string(MaxConfigurationBytes - padding.size() - 2, '#');
    padding += "\r\n";
    ASSERT_EQ(padding.size(), MaxConfigurationBytes);
    ASSERT_TRUE(WriteFileBytes(File, padding));
    EXPECT_EQ(Load(&line), 0u);
    ASSERT_TRUE(WriteFileBytes(File, padding + "#"));
    EXPECT_EQ(Load(&line), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    ExpectDefaults();
    // UTF-8 with a byte-order mark and non-ANSI text loads.
    ASSERT_TRUE(WriteFileBytes(File, "\xEF\xBB\xBF" "Format=1\r\nRule=on,include,#000000,Path,contains,\xE2\x82\xAC\r\n"));
    ASSERT_EQ(Load(&line), 0u);
    ASSERT_EQ(DisplayRules.Count, 1u);
    EXPECT_STREQ(DisplayRules.Rules[0].Value, L"\u20AC");
}

TEST_F(SettingsTest, SettingsKeepTheDisplayRules)
{
    LoadSettings();
    EXPECT_EQ(DisplayRules.Count, 0u);
    DisplayRules.Count = 2;
    DisplayRules.Rules[0] = Rule(L"on,highlight,#112233,Status,isnot,STATUS_SUCCESS");
    DisplayRules.Rules[1] = Rule(L"off,exclude,#000000,TimeSent,less,12:00");
    ASSERT_EQ(SaveSettings(), 0u);
    std::string text = Read();
    EXPECT_NE(text.find("[DisplayRules]\r\nCount=2\r\nRule1=on,highlight,#112233,Status,isnot,STATUS_SUCCESS\r\n"
                        "Rule2=off,exclude,#000000,TimeSent,less,12:00\r\n"),
              std::string::npos);
    DisplayRules = {};
    LoadSettings();
    ASSERT_EQ(DisplayRules.Count, 2u);
    EXPECT_EQ(DisplayRules.Rules[0].Color, RGB(0x11, 0x22, 0x33));
    EXPECT_FALSE(DisplayRules.Rules[1].Enabled);
    EXPECT_EQ(DisplayRules.Rules[1].TimeUnit, 60000u);
    // A rule the settings cannot read is left out; the others stay.
    Write("[DisplayRules]\r\nCount=3\r\nRule1=on,include,#000000,Path,near,x\r\nRule2=on,include,#000000,Path,is,y\r\n");
    LoadSettings();
    ASSERT_EQ(DisplayRules.Count, 1u);
    EXPECT_STREQ(DisplayRules.Rules[0].Value, L"y");
}

}  // namespace
