#include <gtest/gtest.h>

#include "support/file_bytes.h"

#include <string>
#include <vector>

#include "app/processes_off.h"
#include "app/unattended_switches.h"
#include "log/process_list.h"
#include "config/startup_state.h"
#include "config/unattended.h"
#include "ui/log_list/save_file_types.h"

namespace {

// Scans `arguments` (after the program's own path) as the entry does.
DWORD Scan(std::vector<std::wstring> arguments, std::wstring* problem = nullptr)
{
    arguments.insert(arguments.begin(), L"Vantrel.exe");
    // The list holds pointers into the strings of `arguments`, so the program name has to be
    // inserted first: a later insertion could move the strings and leave the pointers dangling.
    std::vector<wchar_t*> list;
    for (std::wstring& argument : arguments)
        list.push_back(argument.data());
    ArgList = list.data();
    ArgCount = static_cast<uint32_t>(list.size());
    wchar_t text[600] = L"?";
    DWORD result = ScanUnattendedSwitches(text, 600);
    // Both globals describe locals of this function, so they are cleared before those go out of
    // scope.
    ArgList = nullptr;
    ArgCount = 0;
    if (problem)
        *problem = text;
    return result;
}

// The switches' state is process-wide: every test leaves it as a run without them, so
// that later tests' boxes are shown, not written to a file.
class UnattendedSwitches : public testing::Test {
protected:
    void TearDown() override { Unattended = {0, {}, false, ERROR_CANCELLED}; }
};

std::wstring TempFolder()
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return folder;
}

TEST_F(UnattendedSwitches, GoodValuesAreTaken)
{
    std::wstring target = TempFolder() + L"capture.csv";
    // The mix covers a dash in place of the slash, an upper-case name, and a switch of another
    // kind, "/attach:C:", which must not make the scan fail.
    EXPECT_EQ(Scan({L"/attach:C:", L"/runtime:5", L"-SAVEAS:" + target, L"/minimized"}), 0u);
    EXPECT_EQ(Unattended.RunSeconds, 5u);
    EXPECT_EQ(std::wstring(Unattended.SavePath), target);
    EXPECT_TRUE(Unattended.Minimized);
    EXPECT_EQ(SaveFormatOfPath(Unattended.SavePath), TSaveFormat::Csv);
    // The largest value accepted here; 2147484 is refused in the next test. This scan also has to
    // drop what the one before it set, so the path is empty and Minimized is false again.
    EXPECT_EQ(Scan({L"/runtime:2147483"}), 0u);
    EXPECT_EQ(Unattended.RunSeconds, 2147483u);
    EXPECT_EQ(Unattended.SavePath[0], L'\0');
    EXPECT_FALSE(Unattended.Minimized);
    // Without the switches nothing is set.
    EXPECT_EQ(Scan({L"/psoff"}), 0u);
    EXPECT_EQ(Unattended.RunSeconds, 0u);
}

TEST_F(UnattendedSwitches, BadValuesAreRefusedWithTheirReason)
{
    std::wstring missing = TempFolder() + L"no such folder 7f3a\\log.csv";
    struct TCase {
        std::wstring Argument;
        DWORD Result;
        const wchar_t* Reason;
    } cases[] = {
        {L"/runtime:", ERROR_INVALID_PARAMETER, L"a whole number of seconds"},
        {L"/runtime:-5", ERROR_INVALID_PARAMETER, L"a whole number of seconds"},
        {L"/runtime:abc", ERROR_INVALID_PARAMETER, L"a whole number of seconds"},
        {L"/runtime:0", ERROR_INVALID_PARAMETER, L"a whole number of seconds"},
        {L"/runtime:5s", ERROR_INVALID_PARAMETER, L"a whole number of seconds"},
        {L"/runtime:2147484", ERROR_INVALID_PARAMETER, L"a whole number of seconds"},
        {L"/runtime:99999999999999999999", ERROR_INVALID_PARAMETER, L"a whole number of seconds"},
        {L"/saveas:", ERROR_INVALID_PARAMETER, L"the name of the file"},
        {L"/saveas:" + missing, ERROR_PATH_NOT_FOUND, L"the folder of the file does not exist"},
        // Longer than a path may be: said so, not taken for a missing name.
        {L"/saveas:" + TempFolder() + std::wstring(300, L'n') + L".csv", ERROR_FILENAME_EXCED_RANGE,
         L"longer than the 259 characters"},
        {L"/saveas:" + std::wstring(250, L'r') + L".csv", ERROR_FILENAME_EXCED_RANGE,
         L"longer than the 259 characters"},  // short as typed, too long as a full path
    };
    for (const TCase& c : cases) {
        std::wstring problem;
        EXPECT_EQ(Scan({c.Argument}, &problem), c.Result) << testing::PrintToString(c.Argument);
        EXPECT_NE(problem.find(c.Argument), std::wstring::npos) << testing::PrintToString(problem);
        EXPECT_NE(problem.find(c.Reason), std::wstring::npos) << testing::PrintToString(problem);
    }
}

// With a good "/runtime" nobody may be at the screen: a refused switch is written beside
// the save file instead of being shown.
TEST_F(UnattendedSwitches, AnUnattendedRunWritesItsProblemBesideTheSaveFile)
{
    std::wstring target = TempFolder() + L"unattended.txt";
    std::wstring errorFile = target + L".error.txt";
    // A file left by an earlier run would let the open below succeed even if nothing were written
    // now.
    DeleteFileW(errorFile.c_str());
    std::wstring problem;
    // The bad "/runtime" comes before the good one: the scan must go on after a refusal, take the
    // 3, and still return the error.
    ASSERT_EQ(Scan({L"/saveas:" + target, L"/runtime:abc", L"/runtime:3"}, &problem),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Unattended.RunSeconds, 3u);
    ReportUnattendedProblem(problem.c_str());
    HANDLE file = CreateFileW(errorFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char bytes[1024] = {};
    DWORD read = 0;
    ReadFile(file, bytes, sizeof(bytes) - 1, &read, nullptr);
    CloseHandle(file);
    DeleteFileW(errorFile.c_str());
    std::string text(bytes, read);
    // Searching backwards from position 0 can match only at the very start, so the result is 0 if
    // the file begins with the UTF-8 byte order mark and npos otherwise.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_NE(text.find("/runtime:abc"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// A long problem text is written whole up to its bound and cut there, never left out.
TEST_F(UnattendedSwitches, ALongProblemIsCutNotDropped)
{
    std::wstring target = TempFolder() + L"unattended-long.txt";
    std::wstring errorFile = target + L".error.txt";
    DeleteFileW(errorFile.c_str());
    ASSERT_EQ(Scan({L"/saveas:" + target, L"/runtime:3"}), 0u);
    struct TCase {
        size_t Units;
        size_t Written;
    } cases[] = {
        {9000, 9000},
        {MaxProblemUnits, MaxProblemUnits},
        {MaxProblemUnits + 1, MaxProblemUnits},
    };
    for (const TCase& c : cases) {
        DeleteFileW(errorFile.c_str());
        AppendUnattendedProblem(std::wstring(c.Units, L'x').c_str());
        EXPECT_EQ(ReadFileBytes(errorFile), "\xEF\xBB\xBF" + std::string(c.Written, 'x') + "\r\n") << c.Units;
    }
    DeleteFileW(errorFile.c_str());
}

}  // namespace

// A refused switch before "/saveas:" still finds the error file beside the save file.
TEST_F(UnattendedSwitches, TheErrorFileIsFoundWhereverTheSaveSwitchStands)
{
    std::wstring target = TempFolder() + L"unattended-late.txt";
    std::wstring errorFile = target + L".error.txt";
    DeleteFileW(errorFile.c_str());
    std::wstring problem;
    std::wstring tooLong = L"/saveas:" + TempFolder() + std::wstring(300, L'n');
    ASSERT_EQ(Scan({L"/runtime:7", tooLong, L"/saveas:" + target}, &problem),
              static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(std::wstring(Unattended.SavePath), target);
    ReportUnattendedProblem(problem.c_str());
    HANDLE file = CreateFileW(errorFile.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char bytes[2048] = {};
    DWORD read = 0;
    ReadFile(file, bytes, sizeof(bytes) - 1, &read, nullptr);
    CloseHandle(file);
    DeleteFileW(errorFile.c_str());
    EXPECT_NE(std::string(bytes, read).find("longer than the 259 characters"), std::string::npos);
}

// "/psoff": what runs at start is not logged, what starts later is.
TEST(ProcessesOffSwitch, OnlyProcessesStartedLaterAreLogged)
{
    ProcessList.Create();
    uint64_t self = GetCurrentProcessId();
    ProcessesOffAtStart = false;
    ApplyProcessesOffAtStart();
    EXPECT_TRUE(ProcessList.IsLogged(self));
    ProcessesOffAtStart = true;
    ApplyProcessesOffAtStart();
    EXPECT_FALSE(ProcessList.IsLogged(self));
    // A process that starts afterwards is logged (LogNewProcesses is on).
    ASSERT_TRUE(ProcessList.Add(static_cast<uint64_t>(0x3FFFCu), L"later.exe", true));
    TProcessEntry* later = ProcessList.Get(0x3FFFCu);
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(later->ProcessFlags & ProcessLogged);
    ProcessesOffAtStart = false;
    ProcessList.Destroy();
}
