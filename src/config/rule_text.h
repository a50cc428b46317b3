// A display rule as one line of text, the same in the settings file and in a saved
// configuration:
//
//     on|off , include|exclude|highlight , #RRGGBB , column , relation , value
//
// The value is the rest of the line (it may hold commas). Columns are named by the
// keys of RuleColumnKeys, relations by "is", "isnot", "less", "more", "begins",
// "ends", "contains", "excludes". Blanks around the first five fields are ignored.
#pragma once
#include <cstddef>

#include "config/display_rules.h"

// The file names of the rule columns, by rule column number.
extern const wchar_t* const RuleColumnKeys[RuleColumnCount];
extern const wchar_t* const RuleRelationKeys[RuleRelationCount];
extern const wchar_t* const RuleActionKeys[RuleActionCount];

// Writes the rule's line (without line end) into `out`; a rule always fits in
// RuleTextUnits.
constexpr size_t RuleTextUnits = RuleValueUnits + 64;
void FormatRuleText(const TDisplayRule& rule, wchar_t* out, size_t capacity);
// Reads a rule's line into a prepared `rule`; false when it is not one.
bool ParseRuleText(const wchar_t* text, TDisplayRule& rule);
