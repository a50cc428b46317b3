#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "config/ini_file.h"
#include "base/heap.h"
#include "support/file_bytes.h"

namespace {

// A document read from a temporary file holding the given ANSI text.
class IniFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        Path = std::wstring(folder) + L"vantrel_ini_test.ini";
        DeleteFileW(Path.c_str());
    }
    void TearDown() override
    {
        DeleteFileW(Path.c_str());
        DeleteFileW((Path + L".new").c_str());
    }
    void WriteFile(const std::string& bytes) { ASSERT_TRUE(WriteFileBytes(Path, bytes)); }
    std::string ReadFile() { return ReadFileBytes(Path); }
    std::wstring Path;
};

TEST(IniValues, Numbers)
{
    struct TCase {
        const wchar_t* Text;
        bool Valid;
        int32_t Value;
    };
    const TCase cases[] = {
        {L"0x3", true, 3},
        {L"3", true, 3},
        {L"3 ", false, 0},
        {L"", true, 0},
        {L"-1", true, -1},
        {L"  +42", true, 42},
        {L"0xFFFFFFFF", true, -1},  // all ones, not saturated at INT_MAX
        {L"0X1fE0fe", true, 0x1FE0FE},
        {L"0x8000001F", true, static_cast<int32_t>(0x8000001F)},
        {L"0x123456789", true, -1},  // saturates at 32 bits
        {L"2147483647", true, INT_MAX},
        {L"2147483648", true, INT_MAX},
        {L"-2147483648", true, INT_MIN},
        {L"-2147483647", true, INT_MIN + 1},
        {L"-2147483649", true, INT_MIN},
        {L"2147483646", true, INT_MAX - 1},
        {L"0x7FFFFFFF", true, INT_MAX},
        {L"0x80000000", true, INT_MIN},
        {L"0x100000000", true, -1},
        {L"0xFFFFFFFE", true, -2},
        {L"-99999999999999999999", true, INT_MIN},
        {L"0x", false, 0},
        {L"0xG", false, 0},
        {L"12a", false, 0},
        {L"yes", false, 0},
        {L"-", false, 0},
    };
    for (const TCase& c : cases) {
        int32_t value = 12345;
        EXPECT_EQ(ParseIniInt(c.Text, &value), c.Valid) << c.Text;
        if (c.Valid) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}

TEST(IniValues, Booleans)
{
    struct TCase {
        const wchar_t* Text;
        bool Valid;
        int32_t Value;
    };
    const TCase cases[] = {
        {L"true", true, 1}, {L"ON", true, 1},   {L"1", true, 1},    {L"False", true, 0},
        {L"off", true, 0},  {L"0", true, 0},    {L"yes", false, 0}, {L"", false, 0},
        {L"true ", false, 0}, {L"2", false, 0},
    };
    for (const TCase& c : cases) {
        int32_t value = 7;
        EXPECT_EQ(ParseIniBool(c.Text, &value), c.Valid) << c.Text;
        if (c.Valid) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}

TEST_F(IniFileTest, ParsesAsTheFileFormatSays)
{
    WriteFile("Orphan=before any section\r\n"
              "[options]\r\n"
              "FilterType=0x3\r\n"
              "Left = 10\r\n"
              "SaveInitialDir=C:\\a=b\r\n"
              ";comment without equals\r\n"
              "   Indented=yes\r\n"
              "[Options]\n"
              "AutoScroll=ON\r"
              "FilterType=2\r\n"
              "[Options ]\r\n"
              "Other=1\r\n"
              "[NoBracket\r\n"
              "Start=[value\r\n");
    TIniFile ini(Path.c_str());
    ASSERT_EQ(ini.Load(), 0u);

    // [options] and [Options] are one section, named as first seen; a later key wins.
    TIniSection* options = ini.FindSection(L"OPTIONS");
    ASSERT_NE(options, nullptr);
    EXPECT_STREQ(options->Name, L"options");
    EXPECT_EQ(ini.ReadInt(L"Options", L"FilterType", 0), 2);
    EXPECT_EQ(ini.ReadBool(L"Options", L"AutoScroll", 0), 1);
    EXPECT_STREQ(ini.FindKey(L"Options", L"SaveInitialDir")->Value, L"C:\\a=b");
    EXPECT_STREQ(ini.FindKey(L"Options", L"Indented")->Value, L"yes");
    // "Left " with its blank is a key of its own.
    EXPECT_EQ(ini.FindKey(L"Options", L"Left"), nullptr);
    ASSERT_NE(ini.FindKey(L"Options", L"Left "), nullptr);
    EXPECT_STREQ(ini.FindKey(L"Options", L"Left ")->Value, L" 10");
    EXPECT_EQ(ini.FindKey(L"Options", L"Orphan"), nullptr);
    // A trailing blank makes another section; a header without "]" keeps all its text.
    EXPECT_EQ(ini.ReadInt(L"Options ", L"Other", 0), 1);
    EXPECT_STREQ(ini.FindKey(L"NoBracket", L"Start")->Value, L"[value");
}

TEST_F(IniFileTest, MultiStringsSkipEmptyItems)
{
    WriteFile("[S]\r\nTwo=C:\\Temp\\*|*.log\r\nEmpty=\r\nGaps=|a||b|\r\nBars=|||\r\n");
    TIniFile ini(Path.c_str());
    ini.Load();
    struct TCase {
        const wchar_t* Key;
        const wchar_t* Default;
        std::wstring Expected;  // items joined by NUL, ending in two NULs; empty = no list
    };
    const TCase cases[] = {
        {L"Two", nullptr, std::wstring(L"C:\\Temp\\*\0*.log\0\0", 17)},
        {L"Empty", L"*", L""},
        {L"Gaps", nullptr, std::wstring(L"a\0b\0\0", 5)},
        {L"Bars", nullptr, L""},
        {L"Missing", L"*", std::wstring(L"*\0\0", 3)},
        {L"Missing", nullptr, L""},
    };
    for (const TCase& c : cases) {
        wchar_t* list = ini.ReadMultiString(L"S", c.Key, c.Default);
        if (c.Expected.empty()) {
            EXPECT_EQ(list, nullptr) << c.Key;
        } else {
            ASSERT_NE(list, nullptr) << c.Key;
            EXPECT_EQ(std::wstring(list, c.Expected.size()), c.Expected) << c.Key;
        }
        HeapRelease(list);
    }
}

TEST_F(IniFileTest, StringsAreCutToTheBuffer)
{
    WriteFile("[S]\r\nLong=" + std::string(400, 'x') + "\r\n");
    TIniFile ini(Path.c_str());
    ini.Load();
    // The guard sits just past the 260 units the reader is given.
    wchar_t buffer[261];
    buffer[260] = L'?';
    ini.ReadString(L"S", L"Long", L"", buffer, 260 * sizeof(wchar_t));
    EXPECT_EQ(std::wstring(buffer), std::wstring(259, L'x'));
    EXPECT_EQ(buffer[260], L'?');
    // A value that just fits is kept whole; one more character is cut.
    for (size_t length : {258u, 259u, 260u}) {
        ini.WriteString(L"S", L"Edge", std::wstring(length, L'y').c_str());
        buffer[260] = L'?';
        ini.ReadString(L"S", L"Edge", L"", buffer, 260 * sizeof(wchar_t));
        EXPECT_EQ(std::wstring(buffer), std::wstring(length < 259 ? length : 259, L'y')) << length;
        EXPECT_EQ(buffer[260], L'?');
    }
    ini.ReadString(L"S", L"Missing", L"fallback", buffer, 260 * sizeof(wchar_t));
    EXPECT_STREQ(buffer, L"fallback");
}

TEST_F(IniFileTest, SaveWritesSectionsKeysAndEmptyLines)
{
    WriteFile("junk before\r\n[A]\r\nx=1\r\n;dropped\r\n[B]\r\n");
    TIniFile ini(Path.c_str());
    ini.Load();
    ASSERT_EQ(ini.WriteInt(L"a", L"Y", -5), 0u);
    ASSERT_EQ(ini.WriteBool(L"C", L"On", 1), 0u);
    ASSERT_EQ(ini.WriteMultiString(L"C", L"List", L"p\0q\0"), 0u);
    ASSERT_EQ(ini.WriteMultiString(L"C", L"None", nullptr), 0u);
    ASSERT_EQ(ini.Save(), 0u);
    EXPECT_EQ(ReadFile(), "[A]\r\nx=1\r\nY=-5\r\n\r\n[B]\r\n\r\n[C]\r\nOn=true\r\nList=p|q\r\nNone=\r\n\r\n");
}

// A character the ANSI code page lacks must not come back as "?", a wildcard in a path
// pattern: such a file is saved as UTF-8 behind its mark, and both forms read back.
TEST_F(IniFileTest, TextsOutsideTheAnsiCodePageSurviveASave)
{
    const wchar_t* pattern = L"C:\\\u03A9mega\\\u4E2D\\*.log|D:\\\U0001F600";
    {
        TIniFile ini(Path.c_str());
        ASSERT_EQ(ini.WriteString(L"Options", L"IncludePaths", pattern), 0u);
        ASSERT_EQ(ini.WriteString(L"Options", L"Plain", L"C:\\Temp"), 0u);
        ASSERT_EQ(ini.Save(), 0u);
    }
    std::string bytes = ReadFile();
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(bytes.find("IncludePaths=C:\\\xCE\xA9mega\\\xE4\xB8\xAD\\*.log|D:\\\xF0\x9F\x98\x80\r\n"),
              std::string::npos);
    EXPECT_EQ(bytes.find('?'), std::string::npos);

    TIniFile reread(Path.c_str());
    reread.Load();
    ASSERT_NE(reread.FindKey(L"Options", L"IncludePaths"), nullptr);
    EXPECT_STREQ(reread.FindKey(L"Options", L"IncludePaths")->Value, pattern);
    EXPECT_STREQ(reread.FindKey(L"Options", L"Plain")->Value, L"C:\\Temp");
    ASSERT_NE(reread.FirstSection(), nullptr);
    EXPECT_STREQ(reread.FirstSection()->Name, L"Options");  // the mark is not part of the first line

    // What the code page holds stays in the code page, without a mark.
    reread.WriteString(L"Options", L"IncludePaths", L"C:\\Temp\\*");
    ASSERT_EQ(reread.Save(), 0u);
    EXPECT_EQ(ReadFile(), "[Options]\r\nIncludePaths=C:\\Temp\\*\r\nPlain=C:\\Temp\r\n\r\n");
}

TEST_F(IniFileTest, OversizedFileLoadsEmpty)
{
    WriteFile("[S]\r\nk=1\r\n" + std::string(1024 * 1024, ' '));
    TIniFile ini(Path.c_str());
    EXPECT_EQ(ini.Load(), 0u);
    EXPECT_EQ(ini.FirstSection(), nullptr);
    TIniFile unnamed(nullptr);
    EXPECT_EQ(unnamed.Load(), static_cast<DWORD>(ERROR_NO_DATA));
}

// The size rule: a file below 1 MiB is read, one of 1 MiB (1,048,576 bytes) or more
// leaves the document empty.
TEST_F(IniFileTest, TheSizeLimitIsOneMebibyteExclusive)
{
    const std::string head = "[S]\r\nk=1\r\n";
    struct TCase {
        size_t Bytes;
        bool Read;
    } cases[] = {
        {1048575, true},
        {1048576, false},
        {1048577, false},
    };
    for (const TCase& c : cases) {
        WriteFile(head + std::string(c.Bytes - head.size(), ' '));
        ASSERT_EQ(ReadFile().size(), c.Bytes);
        TIniFile ini(Path.c_str());
        EXPECT_EQ(ini.Load(), 0u) << c.Bytes;
        if (c.Read) {
            ASSERT_NE(ini.FindKey(L"S", L"k"), nullptr) << c.Bytes;
            EXPECT_STREQ(ini.FindKey(L"S", L"k")->Value, L"1");
        } else {
            EXPECT_EQ(ini.FirstSection(), nullptr) << c.Bytes;
        }
    }
}

TEST_F(IniFileTest, ManyKeysLoadAndKeepTheirOrder)
{
    // Nearly a megabyte of distinct keys in one section: every key is found and the order
    // is the file's. (How long the load takes is a benchmark's question, not this test's.)
    std::string text = "[Big]\r\n";
    const int count = 60000;
    for (int i = 0; i < count; ++i)
        text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    WriteFile(text);
    TIniFile ini(Path.c_str());
    ini.Load();
    TIniSection* big = ini.FindSection(L"big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->KeyCount, static_cast<uint32_t>(count));
    EXPECT_EQ(ini.ReadInt(L"Big", L"key59999", -1), 59999);
    EXPECT_STREQ(big->FirstKey->Name, L"Key0");
    EXPECT_STREQ(big->LastKey->Name, L"Key59999");
}

TEST_F(IniFileTest, FailedSaveKeepsTheOldFile)
{
    WriteFile("[Old]\r\nk=v\r\n\r\n");
    TIniFile ini(Path.c_str());
    ini.Load();
    ini.WriteString(L"New", L"k", L"w");
    // Another program holds the file open without sharing: the replacement fails.
    HANDLE holder = CreateFileW(Path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_NE(ini.Save(), 0u);
    CloseHandle(holder);
    EXPECT_EQ(ReadFile(), "[Old]\r\nk=v\r\n\r\n");
    EXPECT_EQ(GetFileAttributesW((Path + L".new").c_str()), INVALID_FILE_ATTRIBUTES);

    // A folder that does not exist: nothing is created and the error is returned.
    TIniFile nowhere(L"Z:\\no\\such\\folder\\x.ini");
    nowhere.WriteString(L"S", L"k", L"v");
    EXPECT_NE(nowhere.Save(), 0u);
}

}  // namespace
