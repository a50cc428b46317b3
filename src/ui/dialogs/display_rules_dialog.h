// "Display rules": the list of rules that decide which captured rows the log list
// shows and which it colours. Changes stay in the dialog until OK, which replaces
// DisplayRules (the caller then applies them to the log).
#pragma once
#include <windows.h>

#include "config/display_rules.h"

// `suggestions`: the selected row's cell texts by rule column (RuleColumnCount of
// them), offered as values; null when no row is selected. IDOK or IDCANCEL.
INT_PTR DisplayRulesDialog(HWND owner, const wchar_t* const* suggestions);
