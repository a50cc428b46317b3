// Display rules: the user's choice of which captured rows the log list shows and
// which it draws in a colour, by any column's value. A rule is "column, relation,
// value, action"; the request filters decide what is captured, these rules only what
// is shown of it.
//
// A row is shown when no Exclude rule matches it and, while any Include rule is on,
// an Include rule matches it. A shown row takes the colour of the first Highlight
// rule (in list order) that matches it. Rules switched off count for nothing.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

#include "config/log_columns.h"
#include "log/log_entry.h"

enum TRuleRelation : uint32_t {
    RuleIs, RuleIsNot, RuleLessThan, RuleMoreThan, RuleBeginsWith, RuleEndsWith, RuleContains, RuleExcludes,
    RuleRelationCount,
};
enum TRuleAction : uint32_t { RuleInclude, RuleExclude, RuleHighlight, RuleActionCount };

// A rule looks at a column of the list by its index, or at the driver's sequence
// number, which no column shows.
constexpr uint32_t RuleColumnSequence = LogColumnCount;
constexpr uint32_t RuleColumnCount = LogColumnCount + 1;
// The list's column indexes the rules read from the entry itself.
constexpr uint32_t RuleColumnNumber = 0;
constexpr uint32_t RuleColumnTime = 1;
constexpr uint32_t RuleColumnDuration = 2;
constexpr uint32_t RuleColumnThreadId = 4;
constexpr uint32_t RuleColumnPath = 16;

// How a column's value compares: texts ignoring case, numbers as numbers, the time
// sent as a time of day.
enum TRuleValueKind : uint32_t { RuleValueText, RuleValueNumber, RuleValueTime };
TRuleValueKind RuleColumnKind(uint32_t column);

constexpr size_t RuleValueUnits = 260;
constexpr uint32_t MaxDisplayRules = 64;

struct TDisplayRule {
    uint32_t Column;    // below RuleColumnCount
    uint32_t Relation;  // TRuleRelation
    uint32_t Action;    // TRuleAction
    COLORREF Color;     // Highlight rules
    bool Enabled;
    wchar_t Value[RuleValueUnits];  // as the user wrote it; no line breaks
    // Made by PrepareDisplayRule from the above.
    wchar_t Folded[RuleValueUnits];  // Value in upper case
    uint32_t Length;                 // of Value
    bool Numeric;                    // compare Number (numbers and times, not the text relations)
    uint64_t Number;                 // the value; for a time, in units of TimeUnit milliseconds
    uint32_t TimeUnit;               // a time's precision: 60000, 1000 or 1 ms
};

struct TDisplayRules {
    uint32_t Count;
    TDisplayRule Rules[MaxDisplayRules];
};

// The rules in force (kept in the settings and in saved configurations).
extern TDisplayRules DisplayRules;

// Checks the rule and makes its prepared fields. False when the rule is not sound: a
// column, relation or action out of range, a line break in the value, or a value that
// is no number (no time of day "hh:mm[:ss[.mmm]]") where a number (a time) is compared.
bool PrepareDisplayRule(TDisplayRule& rule);
// Prepares every rule; false (with the rules unchanged) when one is not sound.
bool PrepareDisplayRules(TDisplayRules& rules);

// The text of a column of an entry as the list shows it (columns below
// RuleColumnSequence); valid until the next call.
using TRuleCellText = const wchar_t* (*)(const TLogEntry& entry, uint32_t column, void* context);

// Whether a prepared rule matches the entry, on or off.
bool RuleMatches(const TDisplayRule& rule, const TLogEntry& entry, TRuleCellText cells, void* context);
// Whether any rule that is on can hide a row.
bool RulesHideRows(const TDisplayRules& rules);
// Whether any rule that is on draws a colour.
bool RulesHighlight(const TDisplayRules& rules);
// Whether the rules show the entry.
bool RulesShowEntry(const TDisplayRules& rules, const TLogEntry& entry, TRuleCellText cells, void* context);
// The colour of the first Highlight rule that is on and matches; false when none.
bool RulesHighlightEntry(const TDisplayRules& rules, const TLogEntry& entry, TRuleCellText cells, void* context,
                         COLORREF* color);

// A colour for a new highlight rule: the first of a few light ones that no highlight
// rule uses yet.
COLORREF NextHighlightColour(const TDisplayRules& rules);

// Upper case of one UTF-16 unit as the rules compare texts (the system's table, made
// once by the first PrepareDisplayRule).
wchar_t FoldRuleUnit(wchar_t unit);
