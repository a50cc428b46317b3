// The display rules at work on the log list: the cell texts they compare, the rows
// they hide and the colours they draw, and the rules made from a cell of the list.
#pragma once
#include <windows.h>
#include <cstdint>

#include "config/display_rules.h"
#include "log/log_rows.h"
#include "ui/log_list/log_cells.h"

// What a walk over rows needs to give the rules the cells' texts: one description
// (the Request and More info texts are made only when a rule asks for them, the
// process names it has looked up are remembered) and room for a number's text.
struct TRuleCells {
    TEntryDescription Described;
    wchar_t Scratch[CellScratchUnits];
};
// TRuleCellText over a TRuleCells (the context).
const wchar_t* RuleCellText(const TLogEntry& entry, uint32_t column, void* context);

// Whether DisplayRules show the entry; whether they give it a colour.
bool DisplayRulesShow(const TLogEntry& entry);
bool DisplayRulesColour(const TLogEntry& entry, COLORREF* color);

// Hides the rows in view that DisplayRules do not show; false when out of memory.
bool HideRowsByDisplayRules(TLogRows& rows);
// Shows only the rows, of all held, that DisplayRules show; false when out of memory.
bool ShowRowsByDisplayRules(TLogRows& rows);

// The context menu's three rule commands for the cell under `screen` (the menu's
// position): "Include", "Exclude" and "Highlight" with the cell's value, put at the
// top of `popup`. Nothing when no cell is there.
void AddCellRuleItems(HMENU popup, HWND list, POINT screen);
// Adds the rule that a cell command of the last context menu stands for. False when
// there is none, or no room for one more rule.
bool AddRuleFromCell(uint32_t command);
