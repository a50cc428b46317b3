/*
 * Decides which log entries a list shows and highlights, by comparing entry values with the user's
 * rules. A rule must first go through PrepareDisplayRule, which checks it, folds its text to upper
 * case and parses numbers and times, so that matching repeats none of this work. RuleMatches then
 * compares either numbers or folded text, and the functions after it combine the results of
 * several rules. The fold table is shared by all of this and is filled on the first preparation or
 * call to FoldRuleUnit; matching relies on it being ready.
 */
#include "config/display_rules.h"

#include <cwchar>

TDisplayRules DisplayRules;

namespace {

constexpr uint32_t MillisecondsPerDay = 86400000;

// The system's upper case of every unit, made once: a rule compares millions of
// texts, and asking the system for each character would cost more than the rest.
wchar_t FoldTable[65536];
bool FoldTableReady;

void MapRange(uint32_t first, uint32_t end)
{
    int count = static_cast<int>(end - first);
    // The identity values are the input of the mapping and also the fallback: if the system call
    // fails or converts another number of units, each character simply folds to itself.
    for (uint32_t unit = first; unit < end; ++unit)
        FoldTable[unit] = static_cast<wchar_t>(unit);
    // Static because it takes 55296 * 2 = 110592 bytes, a lot for a stack. The larger range, 1 to
    // 0xD7FF, needs 55295 units and fits.
    static wchar_t upper[0xD800];
    if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, FoldTable + first, count, upper, count) == count)
        for (uint32_t unit = first; unit < end; ++unit)
            FoldTable[unit] = upper[unit - first];
}

void MakeFoldTable()
{
    if (FoldTableReady)
        return;
    // Zero must fold to zero, as the comparisons below use the folded value to recognize the end
    // of a text.
    FoldTable[0] = 0;
    // Surrogates stay as they are: a half of a pair has no case of its own.
    MapRange(1, 0xD800);
    for (uint32_t unit = 0xD800; unit < 0xE000; ++unit)
        FoldTable[unit] = static_cast<wchar_t>(unit);
    MapRange(0xE000, 0x10000);
    // Set last, so the flag never announces a table that is only partly filled.
    FoldTableReady = true;
}

// Accepts decimal digits, or hexadecimal ones after 0x, and nothing else: an empty text, a sign, a
// blank or a bare "0x" fails. The value is written only on success.
bool ParseNumber(const wchar_t* text, uint64_t* value)
{
    uint64_t result = 0;
    const wchar_t* at = text;
    if (at[0] == L'0' && (at[1] == L'x' || at[1] == L'X')) {
        at += 2;
        if (!*at)
            return false;
        for (; *at; ++at) {
            uint32_t digit;
            if (*at >= L'0' && *at <= L'9')
                digit = static_cast<uint32_t>(*at - L'0');
            else if (*at >= L'a' && *at <= L'f')
                digit = static_cast<uint32_t>(*at - L'a' + 10);
            else if (*at >= L'A' && *at <= L'F')
                digit = static_cast<uint32_t>(*at - L'A' + 10);
            else
                return false;
            if (result > 0xFFFFFFFFull)
                return false;
            result = result * 16 + digit;
        }
    } else {
        if (!*at)
            return false;
        for (; *at; ++at) {
            if (*at < L'0' || *at > L'9')
                return false;
            result = result * 10 + static_cast<uint64_t>(*at - L'0');
            // Testing after every digit keeps the 64-bit sum from wrapping however long the text
            // is. 4294967295 is accepted and 4294967296 is not.
            if (result > 0xFFFFFFFFull)
                return false;
        }
    }
    *value = result;
    return true;
}

// Two decimal digits at most, below `limit`.
bool ParseTimePart(const wchar_t*& at, uint32_t limit, uint32_t* value)
{
    uint32_t result = 0;
    int digits = 0;
    // Reading stops after two digits and leaves the position there. In "007:30" the third digit
    // then stands where the colon is expected, and the time is refused.
    for (; *at >= L'0' && *at <= L'9' && digits < 2; ++at, ++digits)
        result = result * 10 + static_cast<uint32_t>(*at - L'0');
    if (digits == 0 || result >= limit)
        return false;
    *value = result;
    return true;
}

// "hh:mm", "hh:mm:ss" or "hh:mm:ss.f" with one to three digits of the second.
bool ParseTimeOfDay(const wchar_t* text, uint64_t* value, uint32_t* unit)
{
    const wchar_t* at = text;
    uint32_t hours, minutes, seconds = 0, milliseconds = 0;
    if (!ParseTimePart(at, 24, &hours) || *at++ != L':' || !ParseTimePart(at, 60, &minutes))
        return false;
    *unit = 60000;
    if (*at == L':') {
        ++at;
        if (!ParseTimePart(at, 60, &seconds))
            return false;
        *unit = 1000;
        if (*at == L'.') {
            ++at;
            uint32_t scale = 100;
            int digits = 0;
            // The scale makes short fractions count as decimals: ".5" adds 500 milliseconds and
            // ".05" adds 50. A fourth digit is left unread and fails the end test below.
            for (; *at >= L'0' && *at <= L'9' && digits < 3; ++at, ++digits, scale /= 10)
                milliseconds += static_cast<uint32_t>(*at - L'0') * scale;
            if (digits == 0)
                return false;
            *unit = 1;
        }
    }
    if (*at)
        return false;
    uint64_t total = ((hours * 60ull + minutes) * 60ull + seconds) * 1000ull + milliseconds;
    *value = total / *unit;
    return true;
}

bool IsTextRelation(uint32_t relation)
{
    // Relies on the order of the enumeration: relations that make sense only for text must stand
    // at RuleBeginsWith or after it.
    return relation >= RuleBeginsWith;
}

// The value the rule compares for a number or time column.
uint64_t EntryNumber(const TDisplayRule& rule, const TLogEntry& entry)
{
    switch (rule.Column) {
    case RuleColumnNumber:
        return entry.Number;
    case RuleColumnDuration:
        return entry.Duration;
    case RuleColumnThreadId:
        return static_cast<uint32_t>(entry.ThreadId);
    case RuleColumnSequence:
        return entry.Sequence;
    case RuleColumnTime: {
        // The local time of day, as the cell shows it; days start at whole multiples
        // of a day since 1601.
        FILETIME local = LocalTimeSent(entry);
        uint64_t time = (static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
        // File times count 100-nanosecond steps, so dividing by 10000 gives milliseconds.
        // 12:30:45.123 is 45045123 ms into the day; with a unit of 60000 it becomes 750, which
        // equals a rule for "12:30", while "more than 12:30" starts at 12:31. TimeUnit must not be
        // 0, which preparation ensures.
        return time / 10000 % MillisecondsPerDay / rule.TimeUnit;
    }
    }
    return 0;
}

const wchar_t* SequenceText(uint32_t value, wchar_t* out)
{
    wchar_t reversed[12];
    int length = 0;
    // Digits come out lowest first and are reversed below. The loop runs at least once, so 0 gives
    // "0"; a 32-bit value has at most ten digits, which fit with the terminator.
    do {
        reversed[length++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value);
    for (int at = 0; at < length; ++at)
        out[at] = reversed[length - 1 - at];
    out[length] = L'\0';
    return out;
}

// Compares `text` from its start with the folded `value` of `length` units: true when
// the text begins with it.
bool FoldedPrefix(const wchar_t* text, const wchar_t* value, uint32_t length)
{
    for (uint32_t at = 0; at < length; ++at)
        if (!text[at] || FoldTable[static_cast<uint16_t>(text[at])] != value[at])
            return false;
    return true;
}

// <0, 0, >0 as the folded text orders before, equal to or after the value.
int FoldedCompare(const wchar_t* text, const wchar_t* value)
{
    for (;; ++text, ++value) {
        // The order is that of upper-case code units, not of a dictionary or of numbers: "file10"
        // comes before "file9" because '1' is below '9'. A text that is only the beginning of the
        // value meets its zero first and so orders before it.
        wchar_t a = FoldTable[static_cast<uint16_t>(*text)];
        if (a != *value)
            return a < *value ? -1 : 1;
        if (!a)
            return 0;
    }
}

bool FoldedContains(const wchar_t* text, const wchar_t* value, uint32_t length)
{
    // Returning here for an empty value also protects the length - 1 below, which would wrap from
    // 0.
    if (length == 0)
        return true;
    wchar_t first = value[0];
    for (; *text; ++text)
        if (FoldTable[static_cast<uint16_t>(*text)] == first && FoldedPrefix(text + 1, value + 1, length - 1))
            return true;
    return false;
}

bool TextMatches(const TDisplayRule& rule, const wchar_t* text)
{
    switch (rule.Relation) {
    case RuleIs:
        return FoldedCompare(text, rule.Folded) == 0;
    case RuleIsNot:
        return FoldedCompare(text, rule.Folded) != 0;
    case RuleLessThan:
        return FoldedCompare(text, rule.Folded) < 0;
    case RuleMoreThan:
        return FoldedCompare(text, rule.Folded) > 0;
    case RuleBeginsWith:
        return FoldedPrefix(text, rule.Folded, rule.Length);
    case RuleEndsWith: {
        size_t length = wcslen(text);
        // The length test comes first, since a shorter text would put the start of the comparison
        // before the text itself.
        return length >= rule.Length && FoldedPrefix(text + length - rule.Length, rule.Folded, rule.Length);
    }
    case RuleContains:
        return FoldedContains(text, rule.Folded, rule.Length);
    case RuleExcludes:
        // An empty value is contained in every text, so this relation with an empty value matches
        // nothing.
        return !FoldedContains(text, rule.Folded, rule.Length);
    }
    return false;
}

bool NumberMatches(uint32_t relation, uint64_t value, uint64_t wanted)
{
    switch (relation) {
    case RuleIs:
        return value == wanted;
    case RuleIsNot:
        return value != wanted;
    case RuleLessThan:
        return value < wanted;
    case RuleMoreThan:
        return value > wanted;
    }
    return false;
}

}  // namespace

TRuleValueKind RuleColumnKind(uint32_t column)
{
    switch (column) {
    case RuleColumnNumber:
    case RuleColumnDuration:
    case RuleColumnThreadId:
    case RuleColumnSequence:
        return RuleValueNumber;
    case RuleColumnTime:
        return RuleValueTime;
    }
    return RuleValueText;
}

wchar_t FoldRuleUnit(wchar_t unit)
{
    MakeFoldTable();
    return FoldTable[static_cast<uint16_t>(unit)];
}

bool PrepareDisplayRule(TDisplayRule& rule)
{
    MakeFoldTable();
    if (rule.Column >= RuleColumnCount || rule.Relation >= RuleRelationCount || rule.Action >= RuleActionCount)
        return false;
    size_t length = wcsnlen(rule.Value, RuleValueUnits);
    // No terminator was found within the array, so the value cannot be used as a string.
    if (length >= RuleValueUnits)
        return false;
    for (size_t at = 0; at < length; ++at) {
        if (rule.Value[at] == L'\r' || rule.Value[at] == L'\n')
            return false;
        rule.Folded[at] = FoldTable[static_cast<uint16_t>(rule.Value[at])];
    }
    rule.Folded[length] = L'\0';
    rule.Length = static_cast<uint32_t>(length);
    // These defaults describe a text rule. They also replace what an earlier preparation left when
    // the rule's column or relation has changed.
    rule.Numeric = false;
    rule.Number = 0;
    rule.TimeUnit = 1;
    TRuleValueKind kind = RuleColumnKind(rule.Column);
    // A number or time column with a text relation is compared by its displayed text, so a
    // duration that "begins with 1" is possible and the value need not parse as a number.
    if (kind == RuleValueText || IsTextRelation(rule.Relation))
        return true;
    rule.Numeric = true;
    if (kind == RuleValueNumber)
        return ParseNumber(rule.Value, &rule.Number);
    return ParseTimeOfDay(rule.Value, &rule.Number, &rule.TimeUnit);
}

bool PrepareDisplayRules(TDisplayRules& rules)
{
    if (rules.Count > MaxDisplayRules)
        return false;
    for (uint32_t index = 0; index < rules.Count; ++index) {
        // The first pass works on copies, so one bad rule leaves the whole set as it was. The
        // second pass then repeats preparations known to succeed. Disabled rules are checked as
        // well.
        TDisplayRule copy = rules.Rules[index];
        if (!PrepareDisplayRule(copy))
            return false;
    }
    for (uint32_t index = 0; index < rules.Count; ++index)
        PrepareDisplayRule(rules.Rules[index]);
    return true;
}

bool RuleMatches(const TDisplayRule& rule, const TLogEntry& entry, TRuleCellText cells, void* context)
{
    if (rule.Numeric)
        return NumberMatches(rule.Relation, EntryNumber(rule, entry), rule.Number);
    wchar_t number[12];
    // Sequence numbers and paths come straight from the entry, without calling back for the cell.
    // The number buffer lives only until the comparison below is finished.
    const wchar_t* text = rule.Column == RuleColumnSequence ? SequenceText(entry.Sequence, number)
                          : rule.Column == RuleColumnPath   ? entry.Path
                                                            : cells(entry, rule.Column, context);
    // A cell without text is treated as empty, so relations such as "is not" can still match it.
    return TextMatches(rule, text ? text : L"");
}

bool RulesHideRows(const TDisplayRules& rules)
{
    for (uint32_t index = 0; index < rules.Count; ++index)
        if (rules.Rules[index].Enabled && rules.Rules[index].Action != RuleHighlight)
            return true;
    return false;
}

bool RulesHighlight(const TDisplayRules& rules)
{
    for (uint32_t index = 0; index < rules.Count; ++index)
        if (rules.Rules[index].Enabled && rules.Rules[index].Action == RuleHighlight)
            return true;
    return false;
}

bool RulesShowEntry(const TDisplayRules& rules, const TLogEntry& entry, TRuleCellText cells, void* context)
{
    bool anyInclude = false;
    bool included = false;
    for (uint32_t index = 0; index < rules.Count; ++index) {
        const TDisplayRule& rule = rules.Rules[index];
        if (!rule.Enabled)
            continue;
        if (rule.Action == RuleExclude) {
            // One matching exclusion settles the matter, wherever it stands in the list and
            // whatever the inclusions say.
            if (RuleMatches(rule, entry, cells, context))
                return false;
        } else if (rule.Action == RuleInclude) {
            anyInclude = true;
            // One matching inclusion is enough, so later ones are not evaluated. The loop still
            // goes on, because an exclusion further down can hide the entry.
            if (!included && RuleMatches(rule, entry, cells, context))
                included = true;
        }
    }
    // Without an enabled inclusion everything not excluded is shown; with at least one, an entry
    // has to match one of them.
    return !anyInclude || included;
}

bool RulesHighlightEntry(const TDisplayRules& rules, const TLogEntry& entry, TRuleCellText cells, void* context,
                         COLORREF* color)
{
    for (uint32_t index = 0; index < rules.Count; ++index) {
        const TDisplayRule& rule = rules.Rules[index];
        // The first match in list order gives the colour, so the order of the rules is their
        // priority. Without a match, the caller's colour is left untouched.
        if (rule.Enabled && rule.Action == RuleHighlight && RuleMatches(rule, entry, cells, context)) {
            *color = rule.Color;
            return true;
        }
    }
    return false;
}

COLORREF NextHighlightColour(const TDisplayRules& rules)
{
    static const COLORREF Palette[] = {RGB(255, 230, 150), RGB(200, 240, 200), RGB(255, 200, 200),
                                       RGB(220, 210, 255), RGB(190, 235, 240), RGB(240, 210, 180)};
    for (COLORREF colour : Palette) {
        bool used = false;
        // Disabled highlight rules count too, so their colour is not handed out again and does not
        // clash when they are switched back on.
        for (uint32_t index = 0; index < rules.Count; ++index)
            used |= rules.Rules[index].Action == RuleHighlight && rules.Rules[index].Color == colour;
        if (!used)
            return colour;
    }
    // All six colours are taken, so they repeat by rule count: with 8 rules, 8 % 6 selects index
    // 2.
    return Palette[rules.Count % (sizeof(Palette) / sizeof(Palette[0]))];
}
