#include "ui/log_list/log_display_rules.h"

#include <commctrl.h>
#include <cwchar>

#include "base/heap.h"
#include "base/resource_string.h"
#include "base/text_format.h"
#include "capture/create_capture_interface.h"
#include "res/resource.h"
#include "ui/log_list/log_view_rows.h"

namespace {

// One walk's cells for the drain and the painting: both run on the user-interface
// thread, one row at a time.
TRuleCells SharedCells;

// The cell of the last context menu, for its rule commands.
struct TMenuCell {
    bool Known;
    uint32_t Column;
    wchar_t Value[RuleValueUnits];
};
TMenuCell MenuCell;

// The value shown in a menu item is cut to this many characters.
constexpr size_t MenuValueUnits = 48;

bool KeepShown(const TLogEntry& entry, void* context)
{
    return RulesShowEntry(DisplayRules, entry, RuleCellText, context);
}

}  // namespace

const wchar_t* RuleCellText(const TLogEntry& entry, uint32_t column, void* context)
{
    auto& cells = *static_cast<TRuleCells*>(context);
    // The Request name alone: making the More info text would cost more than the rules.
    if (column == ColumnRequest && cells.Described.Entry != &entry)
        return LogRequestName(entry, CaptureInterface);
    return LogCellText(entry, column, cells.Described, cells.Scratch);
}

bool DisplayRulesShow(const TLogEntry& entry)
{
    // Process names change: each row looks its own up afresh.
    SharedCells.Described.RememberedCount = 0;
    SharedCells.Described.Entry = nullptr;
    return RulesShowEntry(DisplayRules, entry, RuleCellText, &SharedCells);
}

bool DisplayRulesColour(const TLogEntry& entry, COLORREF* color)
{
    SharedCells.Described.RememberedCount = 0;
    SharedCells.Described.Entry = nullptr;
    return RulesHighlightEntry(DisplayRules, entry, RuleCellText, &SharedCells, color);
}

bool HideRowsByDisplayRules(TLogRows& rows)
{
    if (!RulesHideRows(DisplayRules))
        return true;
    // One walk remembers the process names it has looked up.
    auto* cells = static_cast<TRuleCells*>(HeapAllocZero(sizeof(TRuleCells)));
    if (!cells)
        return false;
    bool done = rows.HideMore(KeepShown, cells);
    HeapRelease(cells);
    return done;
}

bool ShowRowsByDisplayRules(TLogRows& rows)
{
    auto* cells = static_cast<TRuleCells*>(HeapAllocZero(sizeof(TRuleCells)));
    if (!cells)
        return false;
    bool done = rows.ShowOnly(KeepShown, cells);
    HeapRelease(cells);
    return done;
}

void AddCellRuleItems(HMENU popup, HWND list, POINT screen)
{
    MenuCell.Known = false;
    LVHITTESTINFO hit{};
    hit.pt = screen;
    ScreenToClient(list, &hit.pt);
    if (SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) < 0 || hit.iItem < 0 ||
        hit.iSubItem < 0 || static_cast<uint32_t>(hit.iSubItem) >= LogColumnCount)
        return;
    const TLogEntry* entry = GetRowEntry(list, hit.iItem);
    if (!entry)
        return;
    auto* cells = static_cast<TRuleCells*>(HeapAllocZero(sizeof(TRuleCells)));
    if (!cells)
        return;
    const wchar_t* text = RuleCellText(*entry, static_cast<uint32_t>(hit.iSubItem), cells);
    // A value a rule cannot hold (too long, with line breaks) gets no item.
    size_t length = wcslen(text);
    bool fits = length < RuleValueUnits && !wcspbrk(text, L"\r\n");
    if (fits) {
        MenuCell.Known = true;
        MenuCell.Column = static_cast<uint32_t>(hit.iSubItem);
        wmemcpy(MenuCell.Value, text, length + 1);
    }
    HeapRelease(cells);
    if (!fits)
        return;
    wchar_t shown[MenuValueUnits + 4];
    if (length > MenuValueUnits)
        FormatText(shown, MenuValueUnits + 4, L"%.*s...", static_cast<int>(MenuValueUnits), MenuCell.Value);
    else
        FormatText(shown, MenuValueUnits + 4, L"%s", MenuCell.Value);
    // "&" would underline the next character of the value.
    for (wchar_t* at = shown; *at; ++at)
        if (*at == L'&')
            *at = L'+';
    const uint32_t items[][2] = {{IDM_RULE_INCLUDE_CELL, IDS_RULE_INCLUDE_CELL},
                                 {IDM_RULE_EXCLUDE_CELL, IDS_RULE_EXCLUDE_CELL},
                                 {IDM_RULE_HIGHLIGHT_CELL, IDS_RULE_HIGHLIGHT_CELL}};
    UINT position = 0;
    for (const auto& item : items) {
        wchar_t pattern[64], label[MenuValueUnits + 80];
        CopyResourceText(item[1], pattern, 64);
        FormatText(label, MenuValueUnits + 80, pattern, shown);
        InsertMenuW(popup, position++, MF_BYPOSITION | MF_STRING, item[0], label);
    }
    InsertMenuW(popup, position, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

bool AddRuleFromCell(uint32_t command)
{
    if (!MenuCell.Known || DisplayRules.Count >= MaxDisplayRules)
        return false;
    TDisplayRule rule{};
    rule.Column = MenuCell.Column;
    rule.Relation = RuleIs;
    rule.Enabled = true;
    switch (command) {
    case IDM_RULE_INCLUDE_CELL:
        rule.Action = RuleInclude;
        break;
    case IDM_RULE_EXCLUDE_CELL:
        rule.Action = RuleExclude;
        break;
    case IDM_RULE_HIGHLIGHT_CELL:
        rule.Action = RuleHighlight;
        rule.Color = NextHighlightColour(DisplayRules);
        break;
    default:
        return false;
    }
    wmemcpy(rule.Value, MenuCell.Value, RuleValueUnits);
    // A number column's cell is always a number, the time a time: the rule is sound.
    if (!PrepareDisplayRule(rule))
        return false;
    DisplayRules.Rules[DisplayRules.Count++] = rule;
    MenuCell.Known = false;
    return true;
}
