#include "config/rule_text.h"

#include <cwchar>

#include "base/text_format.h"

const wchar_t* const RuleColumnKeys[RuleColumnCount] = {
    L"Number", L"TimeSent", L"Duration", L"Process", L"ThreadId", L"DeviceObject", L"Type",
    L"Irp", L"Request", L"IrpFlags", L"TopLevelIrp", L"FileObject", L"FsContext", L"FsContext2",
    L"FileObjectFlags", L"Sop", L"Path", L"Status", L"MoreInfo", L"Sequence",
};
const wchar_t* const RuleRelationKeys[RuleRelationCount] = {
    L"is", L"isnot", L"less", L"more", L"begins", L"ends", L"contains", L"excludes",
};
const wchar_t* const RuleActionKeys[RuleActionCount] = {L"include", L"exclude", L"highlight"};

namespace {

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// The next comma-separated field, blanks trimmed, into `field`; false at the end of
// the text or when the field is too long.
bool NextField(const wchar_t*& at, wchar_t* field, size_t capacity)
{
    while (IsBlank(*at))
        ++at;
    const wchar_t* start = at;
    while (*at && *at != L',')
        ++at;
    if (*at != L',')
        return false;
    const wchar_t* end = at;
    while (end > start && IsBlank(end[-1]))
        --end;
    size_t length = static_cast<size_t>(end - start);
    if (length >= capacity)
        return false;
    wmemcpy(field, start, length);
    field[length] = L'\0';
    ++at;
    return true;
}

template <size_t Count>
bool FindKey(const wchar_t* const (&keys)[Count], const wchar_t* field, uint32_t* index)
{
    for (size_t i = 0; i < Count; ++i)
        if (_wcsicmp(keys[i], field) == 0) {
            *index = static_cast<uint32_t>(i);
            return true;
        }
    return false;
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

bool ParseColor(const wchar_t* field, COLORREF* color)
{
    if (field[0] != L'#' || wcslen(field) != 7)
        return false;
    uint32_t rgb = 0;
    for (int at = 1; at < 7; ++at) {
        int digit = HexDigit(field[at]);
        if (digit < 0)
            return false;
        rgb = rgb << 4 | static_cast<uint32_t>(digit);
    }
    *color = RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
    return true;
}

}  // namespace

void FormatRuleText(const TDisplayRule& rule, wchar_t* out, size_t capacity)
{
    auto key = [](const wchar_t* const* keys, uint32_t index, uint32_t count) {
        return index < count ? keys[index] : L"?";
    };
    FormatText(out, capacity, L"%s,%s,#%02X%02X%02X,%s,%s,%s", rule.Enabled ? L"on" : L"off",
               key(RuleActionKeys, rule.Action, RuleActionCount), GetRValue(rule.Color), GetGValue(rule.Color),
               GetBValue(rule.Color), key(RuleColumnKeys, rule.Column, RuleColumnCount),
               key(RuleRelationKeys, rule.Relation, RuleRelationCount), rule.Value);
}

bool ParseRuleText(const wchar_t* text, TDisplayRule& rule)
{
    TDisplayRule parsed{};
    wchar_t field[32];
    const wchar_t* at = text;
    if (!NextField(at, field, 32))
        return false;
    if (_wcsicmp(field, L"on") == 0)
        parsed.Enabled = true;
    else if (_wcsicmp(field, L"off") != 0)
        return false;
    if (!NextField(at, field, 32) || !FindKey(RuleActionKeys, field, &parsed.Action))
        return false;
    if (!NextField(at, field, 32) || !ParseColor(field, &parsed.Color))
        return false;
    if (!NextField(at, field, 32) || !FindKey(RuleColumnKeys, field, &parsed.Column))
        return false;
    if (!NextField(at, field, 32) || !FindKey(RuleRelationKeys, field, &parsed.Relation))
        return false;
    size_t length = wcslen(at);
    if (length >= RuleValueUnits)
        return false;
    wmemcpy(parsed.Value, at, length + 1);
    if (!PrepareDisplayRule(parsed))
        return false;
    rule = parsed;
    return true;
}
