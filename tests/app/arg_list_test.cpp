#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/arg_list.h"
#include "config/startup_state.h"
#include "support/file_bytes.h"

namespace {

std::vector<std::wstring> Tokens(const wchar_t* text)
{
    std::vector<std::wstring> tokens;
    // Each token is copied by its length, so nothing here relies on a terminator after it.
    ScanTokens(text, [&](const wchar_t* token, size_t length) { tokens.emplace_back(token, length); });
    return tokens;
}

std::vector<std::wstring> ArgTokens()
{
    std::vector<std::wstring> tokens;
    // Entry 0 is the program's own path, so the switches begin at 1.
    for (uint32_t i = 1; i < ArgCount; ++i)
        tokens.emplace_back(ArgList[i]);
    return tokens;
}

struct TTokenCase {
    const wchar_t* Text;
    std::vector<std::wstring> Expected;
};

TEST(ArgList, TokenizerFollowsTheSwitchRules)
{
    // Words without a switch sign are dropped, and quotes are removed while the blanks between
    // them stay. In the case with three quotes in a row, the first closes the text, the second
    // opens again and the third closes, so the blank after them ends the token as "/a " with its
    // inner blank.
    const TTokenCase cases[] = {
        {L"x /WINLOGON -attach:C: y", {L"/WINLOGON", L"-attach:C:"}},
        {L"/attach:\"\\Device\\My Volume\" /psoff", {L"/attach:\\Device\\My Volume", L"/psoff"}},
        {L"   \t  ", {}},
        {L"", {}},
        {L"plain words only", {}},
        {L"a-b/c", {L"-b/c"}},  // a token runs to a blank, not to the next switch sign
        {L"/a\x01/b\r\n-c", {L"/a", L"/b", L"-c"}},
        {L"/\"a b\"c d", {L"/a bc"}},
        {L"/\"a \"\"\" b", {L"/a "}},
        {L"/x\"unterminated quote", {L"/xunterminated quote"}},
    };
    for (const TTokenCase& c : cases)
        EXPECT_EQ(Tokens(c.Text), c.Expected) << c.Text;
}

TEST(ArgList, LongTokensAreCut)
{
    // The token has 2001 characters with its slash. What exceeds the limit is dropped, and the
    // switch after it must still be found.
    std::wstring text = L"/" + std::wstring(2000, L'a') + L" /next";
    std::vector<std::wstring> tokens = Tokens(text.c_str());
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].size(), MaxTokenLength);
    EXPECT_EQ(tokens[1], L"/next");
}

// Writes the command file the program reads beside its executable.
class CommandFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        Path = path;
        Path = Path.substr(0, Path.rfind(L'.')) + L".cmd";
        // A file left by an interrupted run would otherwise supply switches to the tests that
        // expect none.
        DeleteFileW(Path.c_str());
    }
    void TearDown() override
    {
        DeleteFileW(Path.c_str());
        FreeArgList();
    }
    // A failed assertion leaves only this helper; the calling test runs on.
    void Write(const std::string& bytes) { ASSERT_TRUE(WriteFileBytes(Path, bytes)); }
    static std::string Utf16WithMark(const std::wstring& text)
    {
        std::string bytes = "\xFF\xFE";
        // A wchar_t has two bytes on Windows, stored low byte first, which matches the FF FE mark.
        bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        return bytes;
    }
    std::wstring Path;
};

TEST_F(CommandFileTest, NoCommandLineAndNoFileGivesOnlyTheProgramPath)
{
    ASSERT_EQ(BuildArgList(L""), 0u);
    ASSERT_EQ(ArgCount, 1u);
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    EXPECT_STREQ(ArgList[0], path);
}

TEST_F(CommandFileTest, FileIsReadOnlyWhenTheCommandLineIsEmpty)
{
    Write("/attach:C: -psoff");
    ASSERT_EQ(BuildArgList(L""), 0u);
    EXPECT_EQ(ArgTokens(), (std::vector<std::wstring>{L"/attach:C:", L"-psoff"}));
    // A command line of blanks is a command line: the file is not read.
    ASSERT_EQ(BuildArgList(L"   "), 0u);
    EXPECT_EQ(ArgCount, 1u);
    ASSERT_EQ(BuildArgList(L"/winlogon"), 0u);
    EXPECT_EQ(ArgTokens(), (std::vector<std::wstring>{L"/winlogon"}));
}

TEST_F(CommandFileTest, SizeLimits)
{
    struct TSizeCase {
        size_t Bytes;
        bool Used;
    };
    // An oversized file is ignored whole, not cut: the first 65536 bytes of the 65537 would still
    // end in "/tail" and give a count of 2, so a count of 1 rules out a partial read.
    for (TSizeCase c : {TSizeCase{0, false}, TSizeCase{65536, true}, TSizeCase{65537, false}}) {
        std::string text;
        if (c.Bytes) {
            // The switch sits at the very end, so only a whole read finds it.
            text.assign(c.Bytes - 6, ' ');
            text += "/tail1";
        }
        Write(text);
        ASSERT_EQ(BuildArgList(L""), 0u);
        EXPECT_EQ(ArgCount, c.Used ? 2u : 1u) << c.Bytes << " bytes";
    }
}

TEST_F(CommandFileTest, Utf16AndAnsiGiveTheSameTokens)
{
    const std::wstring text = L"/attach:\"\\Device\\Some Volume\"\r\n-winlogon\r\n  /psoff";
    // The text is plain ASCII, so narrowing each character loses nothing.
    Write(std::string(text.begin(), text.end()));
    ASSERT_EQ(BuildArgList(L""), 0u);
    std::vector<std::wstring> ansi = ArgTokens();
    Write(Utf16WithMark(text));
    ASSERT_EQ(BuildArgList(L""), 0u);
    EXPECT_EQ(ArgTokens(), ansi);
    // Comparing with literal tokens as well keeps two equally wrong readings from passing.
    EXPECT_EQ(ansi, (std::vector<std::wstring>{L"/attach:\\Device\\Some Volume", L"-winlogon", L"/psoff"}));
    // A mark followed directly by a switch: the mark reads as a blank.
    Write(Utf16WithMark(L"/x"));
    ASSERT_EQ(BuildArgList(L""), 0u);
    EXPECT_EQ(ArgTokens(), (std::vector<std::wstring>{L"/x"}));
}

TEST_F(CommandFileTest, BlankOnlyFileGivesNoTokens)
{
    Write(" \r\n\t \r\n");
    ASSERT_EQ(BuildArgList(L""), 0u);
    EXPECT_EQ(ArgCount, 1u);
}

TEST(ArgScan, SwitchesAreMatchedWholeAndWithoutCase)
{
    // The command line is not empty, so no command file is looked for and the fixture is not
    // needed.
    ASSERT_EQ(BuildArgList(L"-WinLogon /PSOFF /winlogonx /attach:C:"), 0u);
    WinlogonDesktop = false;
    ProcessesOffAtStart = false;
    ScanArguments();
    EXPECT_TRUE(WinlogonDesktop);
    EXPECT_TRUE(ProcessesOffAtStart);
    // The test runs under the Wine user's account, not LocalSystem.
    EXPECT_FALSE(RunningAsService);
    // Alone in the list, "/winlogonx" shows that a longer word does not match; above, "-WinLogon"
    // would have set the flag anyway.
    ASSERT_EQ(BuildArgList(L"/winlogonx"), 0u);
    WinlogonDesktop = false;
    ScanArguments();
    EXPECT_FALSE(WinlogonDesktop);
    FreeArgList();
}

// The program runs elevated: a command file that another user can change (or put in a
// folder they can change) would give that user's switches to an administrator's run.
TEST_F(CommandFileTest, AFileOthersCanChangeIsIgnoredAndTheReasonKept)
{
    Write("/attach:C:");
    std::wstring folder = Path.substr(0, Path.rfind(L'\\'));
    struct TCase {
        std::wstring Table;
        TTrust Trust;
        std::wstring About;
    };
    const TCase cases[] = {
        {Path + L"=O:BAD:(A;;FA;;;BA)(A;;0x2;;;BU)", TTrust::WritableByOthers, Path},
        {Path + L"=O:S-1-5-21-1-2-3-1001D:(A;;FA;;;BA)", TTrust::OwnedByOthers, Path},
        {folder + L"=O:BAD:(A;;FA;;;BA)(A;;FA;;;AU)", TTrust::WritableByOthers, folder},
    };
    for (const TCase& c : cases) {
        SetEnvironmentVariableW(L"VANTREL_TEST_SECURITY", c.Table.c_str());
        ASSERT_EQ(BuildArgList(L""), 0u);
        EXPECT_EQ(ArgCount, 1u) << c.About;
        EXPECT_EQ(IgnoredCommandFile.Trust, c.Trust) << c.About;
        EXPECT_EQ(std::wstring(IgnoredCommandFile.Path), c.About);
        EXPECT_EQ(std::wstring(IgnoredCommandFilePath), Path);
    }
    SetEnvironmentVariableW(L"VANTREL_TEST_SECURITY", nullptr);
    ASSERT_EQ(BuildArgList(L""), 0u);
    EXPECT_EQ(ArgTokens(), (std::vector<std::wstring>{L"/attach:C:"}));
    EXPECT_EQ(IgnoredCommandFile.Trust, TTrust::AdminOnly);
}

}  // namespace
