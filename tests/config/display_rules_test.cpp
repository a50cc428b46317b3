#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <string>

#include "config/display_rules.h"
#include "config/rule_text.h"

namespace {

// A row of the fixture: an entry and the texts its cells show.
struct TRow {
    TLogEntry* Entry;
    std::map<uint32_t, std::wstring> Cells;
};

const wchar_t* FixtureCell(const TLogEntry& entry, uint32_t column, void* context)
{
    auto& rows = *static_cast<std::map<const TLogEntry*, TRow*>*>(context);
    auto row = rows.find(&entry);
    if (row == rows.end())
        return L"";
    auto cell = row->second->Cells.find(column);
    return cell == row->second->Cells.end() ? L"" : cell->second.c_str();
}

// A local time of day on 2026-05-04, as the entry keeps it (UTC).
FILETIME TimeOfDay(int hours, int minutes, int seconds, int milliseconds)
{
    SYSTEMTIME parts{};
    parts.wYear = 2026;
    parts.wMonth = 5;
    parts.wDay = 4;
    parts.wHour = static_cast<WORD>(hours);
    parts.wMinute = static_cast<WORD>(minutes);
    parts.wSecond = static_cast<WORD>(seconds);
    parts.wMilliseconds = static_cast<WORD>(milliseconds);
    FILETIME local{};
    SystemTimeToFileTime(&parts, &local);
    return UtcFromLocalTime(local);
}

class DisplayRulesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Row A: a slow failed open of a DLL by explorer.
        A = Add(L"C:\\Windows\\System32\\Shell32.DLL", 7, 150, 1001, TimeOfDay(12, 30, 15, 250),
                {{3, L"explorer.exe"}, {8, L"IRP_MJ_CREATE"}, {17, L"STATUS_OBJECT_NAME_NOT_FOUND"},
                 {18, L"Options: FILE_DELETE_ON_CLOSE"}});
        // Row B: a quick successful read by notepad.
        B = Add(L"C:\\Users\\me\\notes.txt", 8, 3, 1002, TimeOfDay(12, 30, 16, 0),
                {{3, L"notepad.exe"}, {8, L"IRP_MJ_READ"}, {17, L"STATUS_SUCCESS"}, {18, L"Offset: 0"}});
        // Row C: no path, a transaction notification at midnight.
        C = Add(L"", 9, 0, 7, TimeOfDay(0, 0, 0, 0), {{3, L"System"}, {8, L"TRANSACTION_NOTIFY"}});
    }
    void TearDown() override
    {
        for (auto& [entry, row] : Rows) {
            FreeLogEntry(row->Entry);
            delete row;
        }
    }
    const TLogEntry* Add(const wchar_t* path, uint32_t number, uint32_t duration, uint32_t sequence, FILETIME time,
                         std::map<uint32_t, std::wstring> cells)
    {
        auto* row = new TRow{CreateLogEntry(nullptr, 0, path, wcslen(path)), std::move(cells)};
        row->Entry->Number = number;
        row->Entry->Duration = duration;
        row->Entry->Sequence = sequence;
        row->Entry->ThreadId = 0x1234500000000000ull + number;
        row->Entry->TimeSent = time;
        Rows[row->Entry] = row;
        return row->Entry;
    }
    TDisplayRule Rule(uint32_t column, uint32_t relation, const wchar_t* value, uint32_t action = RuleInclude,
                      COLORREF color = 0)
    {
        TDisplayRule rule{};
        rule.Column = column;
        rule.Relation = relation;
        rule.Action = action;
        rule.Color = color;
        rule.Enabled = true;
        wcsncpy(rule.Value, value, RuleValueUnits - 1);
        EXPECT_TRUE(PrepareDisplayRule(rule)) << testing::PrintToString(std::wstring(value));
        return rule;
    }
    bool Matches(const TDisplayRule& rule, const TLogEntry* entry)
    {
        return RuleMatches(rule, *entry, FixtureCell, &Rows);
    }
    bool Shown(const TDisplayRules& rules, const TLogEntry* entry)
    {
        return RulesShowEntry(rules, *entry, FixtureCell, &Rows);
    }

    std::map<const TLogEntry*, TRow*> Rows;
    const TLogEntry* A;
    const TLogEntry* B;
    const TLogEntry* C;
};

TEST_F(DisplayRulesTest, EachRelationOnTextNumbersAndTime)
{
    struct TCase {
        uint32_t Column;
        uint32_t Relation;
        const wchar_t* Value;
        bool A, B, C;
    };
    const TCase cases[] = {
        // Texts, ignoring case; the path comes from the entry itself.
        {16, RuleEndsWith, L".dll", true, false, false},
        {16, RuleBeginsWith, L"c:\\windows\\", true, false, false},
        {16, RuleContains, L"SYSTEM32", true, false, false},
        {16, RuleExcludes, L"\\users\\", true, false, true},
        {16, RuleIs, L"c:\\users\\ME\\NOTES.TXT", false, true, false},
        {16, RuleIsNot, L"", true, true, false},
        {16, RuleContains, L"", true, true, true},
        {16, RuleEndsWith, L"x:\\a\\much\\longer\\path\\than\\any.dll", false, false, false},
        {3, RuleIs, L"EXPLORER.EXE", true, false, false},
        {17, RuleIsNot, L"status_success", true, false, true},
        {18, RuleContains, L"file_delete_on_close", true, false, false},
        {8, RuleBeginsWith, L"irp_mj_", true, true, false},
        {3, RuleLessThan, L"O", true, true, false},  // "EXPLORER.EXE", "NOTEPAD.EXE" < "O" < "SYSTEM"
        {3, RuleMoreThan, L"notepad.exe", false, false, true},
        // Numbers compare as numbers: 150 is more than 100, 3 is not ("3" > "100" as text).
        {2, RuleMoreThan, L"100", true, false, false},
        {2, RuleLessThan, L"100", false, true, true},
        {2, RuleIs, L"0", false, false, true},
        {2, RuleIsNot, L"0x96", false, true, true},
        {0, RuleLessThan, L"8", true, false, false},
        {19, RuleMoreThan, L"1001", false, true, false},
        {19, RuleIs, L"7", false, false, true},
        {4, RuleIs, L"8", false, true, false},  // the thread id's low 32 bits
        // Text relations on a number column look at its text.
        {19, RuleBeginsWith, L"100", true, true, false},
        {19, RuleEndsWith, L"2", false, true, false},
        // Times at the precision written.
        {1, RuleIs, L"12:30", true, true, false},
        {1, RuleIs, L"12:30:15", true, false, false},
        {1, RuleIs, L"12:30:15.25", true, false, false},
        {1, RuleIs, L"12:30:15.251", false, false, false},
        {1, RuleMoreThan, L"12:30:15", false, true, false},
        {1, RuleMoreThan, L"12:30:15.249", true, true, false},
        {1, RuleLessThan, L"00:00:00.001", false, false, true},
        {1, RuleIsNot, L"00:00", true, true, false},
    };
    for (const TCase& test : cases) {
        TDisplayRule rule = Rule(test.Column, test.Relation, test.Value);
        std::string name = "column " + std::to_string(test.Column) + " relation " + std::to_string(test.Relation) +
                           " value " + testing::PrintToString(std::wstring(test.Value));
        EXPECT_EQ(Matches(rule, A), test.A) << name << " row A";
        EXPECT_EQ(Matches(rule, B), test.B) << name << " row B";
        EXPECT_EQ(Matches(rule, C), test.C) << name << " row C";
    }
}

TEST_F(DisplayRulesTest, ValuesThatCannotBeComparedAreRefused)
{
    struct TCase {
        uint32_t Column;
        uint32_t Relation;
        const wchar_t* Value;
        bool Sound;
    };
    const TCase cases[] = {
        {2, RuleMoreThan, L"100ms", false},
        {2, RuleMoreThan, L"", false},
        {2, RuleMoreThan, L"4294967295", true},
        {2, RuleMoreThan, L"4294967296", false},
        {2, RuleMoreThan, L"0x", false},
        {2, RuleContains, L"100ms", true},  // a text relation takes any text
        {1, RuleIs, L"23:59:59.999", true},
        {1, RuleIs, L"24:00", false},
        {1, RuleIs, L"12:60", false},
        {1, RuleIs, L"12", false},
        {1, RuleIs, L"12:00:00.", false},
        {1, RuleIs, L"12:00:00.1234", false},
        {16, RuleIs, L"a\nb", false},
        {16, RuleIs, L"a\rb", false},
        {RuleColumnCount, RuleIs, L"x", false},
        {16, RuleRelationCount, L"x", false},
    };
    for (const TCase& test : cases) {
        TDisplayRule rule{};
        rule.Column = test.Column;
        rule.Relation = test.Relation;
        wcsncpy(rule.Value, test.Value, RuleValueUnits - 1);
        EXPECT_EQ(PrepareDisplayRule(rule), test.Sound) << testing::PrintToString(std::wstring(test.Value));
    }
    TDisplayRule rule{};
    rule.Column = 16;
    rule.Action = RuleActionCount;
    EXPECT_FALSE(PrepareDisplayRule(rule));
}

TEST_F(DisplayRulesTest, ExcludeWinsIncludeNarrowsHighlightTakesTheFirstColour)
{
    TDisplayRules rules{};
    EXPECT_TRUE(Shown(rules, A) && Shown(rules, B) && Shown(rules, C));
    EXPECT_FALSE(RulesHideRows(rules));

    // Include rules: a row must match one of them.
    rules.Rules[rules.Count++] = Rule(16, RuleEndsWith, L".dll");
    rules.Rules[rules.Count++] = Rule(2, RuleLessThan, L"5");
    EXPECT_TRUE(RulesHideRows(rules));
    EXPECT_TRUE(Shown(rules, A));
    EXPECT_TRUE(Shown(rules, B));
    EXPECT_TRUE(Shown(rules, C));
    // An Exclude rule wins over a matching Include rule.
    rules.Rules[rules.Count++] = Rule(3, RuleIs, L"notepad.exe", RuleExclude);
    EXPECT_TRUE(Shown(rules, A));
    EXPECT_FALSE(Shown(rules, B));
    EXPECT_TRUE(Shown(rules, C));
    // A rule switched off counts for nothing: without the duration rule only A is included.
    rules.Rules[1].Enabled = false;
    EXPECT_TRUE(Shown(rules, A));
    EXPECT_FALSE(Shown(rules, C));
    // With every Include rule off, everything not excluded is shown.
    rules.Rules[0].Enabled = false;
    EXPECT_TRUE(Shown(rules, C));
    EXPECT_FALSE(Shown(rules, B));

    // Highlight rules hide nothing; the first that matches gives its colour.
    TDisplayRules colours{};
    colours.Rules[colours.Count++] = Rule(17, RuleIsNot, L"STATUS_SUCCESS", RuleHighlight, RGB(255, 0, 0));
    colours.Rules[colours.Count++] = Rule(2, RuleMoreThan, L"100", RuleHighlight, RGB(0, 0, 255));
    colours.Rules[colours.Count++] = Rule(16, RuleContains, L"notes", RuleHighlight, RGB(0, 255, 0));
    EXPECT_FALSE(RulesHideRows(colours));
    EXPECT_TRUE(RulesHighlight(colours));
    COLORREF color = 0;
    ASSERT_TRUE(RulesHighlightEntry(colours, *A, FixtureCell, &Rows, &color));
    EXPECT_EQ(color, RGB(255, 0, 0));
    ASSERT_TRUE(RulesHighlightEntry(colours, *B, FixtureCell, &Rows, &color));
    EXPECT_EQ(color, RGB(0, 255, 0));
    colours.Rules[0].Enabled = false;
    ASSERT_TRUE(RulesHighlightEntry(colours, *A, FixtureCell, &Rows, &color));
    EXPECT_EQ(color, RGB(0, 0, 255));
    colours.Rules[2].Enabled = false;
    EXPECT_FALSE(RulesHighlightEntry(colours, *B, FixtureCell, &Rows, &color));
    colours.Rules[1].Enabled = false;
    EXPECT_FALSE(RulesHighlight(colours));
}

TEST_F(DisplayRulesTest, RuleTextRoundTripsAndRefusesWhatItCannotRead)
{
    TDisplayRule rule = Rule(18, RuleContains, L"Options: a, b, c ", RuleHighlight, RGB(0x12, 0xAB, 0xEF));
    wchar_t text[RuleTextUnits];
    FormatRuleText(rule, text, RuleTextUnits);
    EXPECT_STREQ(text, L"on,highlight,#12ABEF,MoreInfo,contains,Options: a, b, c ");
    TDisplayRule read{};
    ASSERT_TRUE(ParseRuleText(text, read));
    EXPECT_EQ(read.Column, 18u);
    EXPECT_EQ(read.Relation, static_cast<uint32_t>(RuleContains));
    EXPECT_EQ(read.Action, static_cast<uint32_t>(RuleHighlight));
    EXPECT_EQ(read.Color, RGB(0x12, 0xAB, 0xEF));
    EXPECT_TRUE(read.Enabled);
    EXPECT_STREQ(read.Value, L"Options: a, b, c ");
    EXPECT_TRUE(Matches(read, A) == false && Matches(read, B) == false);

    ASSERT_TRUE(ParseRuleText(L" OFF , Exclude , #000000 , Duration , more ,100", read));
    EXPECT_FALSE(read.Enabled);
    EXPECT_EQ(read.Column, 2u);
    EXPECT_TRUE(read.Numeric);
    EXPECT_EQ(read.Number, 100u);

    const wchar_t* refused[] = {
        L"",
        L"on,include,#000000,Path,ends",          // no value field
        L"maybe,include,#000000,Path,ends,.dll",
        L"on,show,#000000,Path,ends,.dll",
        L"on,include,#00000,Path,ends,.dll",
        L"on,include,#00000G,Path,ends,.dll",
        L"on,include,#000000,Colour,ends,.dll",
        L"on,include,#000000,Path,near,.dll",
        L"on,include,#000000,Duration,more,a lot",
        L"on,include,#000000,TimeSent,is,25:00",
    };
    for (const wchar_t* line : refused) {
        TDisplayRule untouched = rule;
        EXPECT_FALSE(ParseRuleText(line, untouched)) << testing::PrintToString(std::wstring(line));
        EXPECT_STREQ(untouched.Value, rule.Value);
    }
}

}  // namespace
