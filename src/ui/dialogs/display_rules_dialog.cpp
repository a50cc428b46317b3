#include "ui/dialogs/display_rules_dialog.h"

#include <commctrl.h>
#include <commdlg.h>
#include <cwchar>

#include "base/heap.h"
#include "base/resource_string.h"
#include "base/text_format.h"
#include "config/log_columns.h"
#include "res/resource.h"
#include "ui/toolkit/dialog_helpers.h"
#include "ui/toolkit/message_box.h"

namespace {

struct TRulesDialog {
    TDisplayRules Rules;  // the working copy
    const wchar_t* const* Suggestions;
    COLORREF Colour;  // of the rule being edited
    HBRUSH SwatchBrush;
    bool Filling;  // the list is being refilled: its notifications change nothing
    COLORREF CustomColours[16];
};

TRulesDialog* DialogState(HWND dialog)
{
    return reinterpret_cast<TRulesDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void ColumnTitle(uint32_t column, wchar_t* out, size_t capacity)
{
    CopyResourceText(column < LogColumnCount ? LogColumns[column].TitleId : IDS_RULE_COLUMN_SEQUENCE, out,
                     capacity);
}

int Selection(HWND combo)
{
    return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
}

void FillCombo(HWND dialog, int id, uint32_t firstString, uint32_t count)
{
    HWND combo = GetDlgItem(dialog, id);
    for (uint32_t index = 0; index < count; ++index) {
        wchar_t text[64];
        CopyResourceText(firstString + index, text, 64);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

void SetSwatch(HWND dialog, TRulesDialog* state, COLORREF colour)
{
    state->Colour = colour;
    if (state->SwatchBrush)
        DeleteObject(state->SwatchBrush);
    state->SwatchBrush = CreateSolidBrush(colour);
    InvalidateRect(GetDlgItem(dialog, IDC_RULE_SWATCH), nullptr, TRUE);
}

// The value box offers the selected row's cell of the chosen column.
void OfferSuggestion(HWND dialog, TRulesDialog* state)
{
    HWND value = GetDlgItem(dialog, IDC_RULE_VALUE);
    wchar_t typed[RuleValueUnits];
    GetWindowTextW(value, typed, RuleValueUnits);
    wchar_t offered[RuleValueUnits] = L"";
    if (SendMessageW(value, CB_GETCOUNT, 0, 0) > 0)
        SendMessageW(value, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(offered));
    SendMessageW(value, CB_RESETCONTENT, 0, 0);
    int column = Selection(GetDlgItem(dialog, IDC_RULE_COLUMN));
    const wchar_t* suggestion =
        state->Suggestions && column >= 0 && column < static_cast<int>(RuleColumnCount) ? state->Suggestions[column]
                                                                                         : nullptr;
    if (suggestion && suggestion[0] && wcslen(suggestion) < RuleValueUnits)
        SendMessageW(value, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(suggestion));
    // What the user typed stays; an untouched suggestion follows the column.
    if (!typed[0] || wcscmp(typed, offered) == 0)
        SetWindowTextW(value, suggestion && wcslen(suggestion) < RuleValueUnits ? suggestion : L"");
    else
        SetWindowTextW(value, typed);
}

void FillList(HWND dialog, TRulesDialog* state, int select)
{
    HWND list = GetDlgItem(dialog, IDC_RULE_LIST);
    state->Filling = true;
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (uint32_t index = 0; index < state->Rules.Count; ++index) {
        const TDisplayRule& rule = state->Rules.Rules[index];
        wchar_t column[64], relation[64], action[64], actionText[96];
        ColumnTitle(rule.Column, column, 64);
        CopyResourceText(IDS_RULE_RELATION_FIRST + rule.Relation, relation, 64);
        CopyResourceText(IDS_RULE_ACTION_FIRST + rule.Action, action, 64);
        if (rule.Action == RuleHighlight)
            FormatText(actionText, 96, L"%s #%02X%02X%02X", action, GetRValue(rule.Color), GetGValue(rule.Color),
                       GetBValue(rule.Color));
        else
            FormatText(actionText, 96, L"%s", action);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(index);
        item.pszText = column;
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        const wchar_t* cells[] = {relation, rule.Value, actionText};
        for (int sub = 1; sub <= 3; ++sub) {
            item.iSubItem = sub;
            item.pszText = const_cast<wchar_t*>(cells[sub - 1]);
            SendMessageW(list, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&item));
        }
        ListView_SetCheckState(list, index, rule.Enabled);
    }
    if (select >= 0 && select < static_cast<int>(state->Rules.Count)) {
        ListView_SetItemState(list, select, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(list, select, FALSE);
    }
    state->Filling = false;
}

int SelectedRule(HWND dialog)
{
    return static_cast<int>(
        SendMessageW(GetDlgItem(dialog, IDC_RULE_LIST), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void EnableButtons(HWND dialog, TRulesDialog* state)
{
    int selected = SelectedRule(dialog);
    bool any = selected >= 0;
    EnableWindow(GetDlgItem(dialog, IDC_RULE_REPLACE), any);
    EnableWindow(GetDlgItem(dialog, IDC_RULE_REMOVE), any);
    EnableWindow(GetDlgItem(dialog, IDC_RULE_UP), selected > 0);
    EnableWindow(GetDlgItem(dialog, IDC_RULE_DOWN), any && selected + 1 < static_cast<int>(state->Rules.Count));
    EnableWindow(GetDlgItem(dialog, IDC_RULE_COLOUR),
                 Selection(GetDlgItem(dialog, IDC_RULE_ACTION)) == static_cast<int>(RuleHighlight));
}

// Shows a rule in the editing fields.
void EditRule(HWND dialog, TRulesDialog* state, const TDisplayRule& rule)
{
    SendDlgItemMessageW(dialog, IDC_RULE_COLUMN, CB_SETCURSEL, rule.Column, 0);
    SendDlgItemMessageW(dialog, IDC_RULE_RELATION, CB_SETCURSEL, rule.Relation, 0);
    SendDlgItemMessageW(dialog, IDC_RULE_ACTION, CB_SETCURSEL, rule.Action, 0);
    OfferSuggestion(dialog, state);
    SetDlgItemTextW(dialog, IDC_RULE_VALUE, rule.Value);
    if (rule.Action == RuleHighlight)
        SetSwatch(dialog, state, rule.Color);
}

// The rule the editing fields describe; false (after saying why) when it is not sound.
bool ReadRule(HWND dialog, TRulesDialog* state, TDisplayRule& rule)
{
    rule = {};
    rule.Column = static_cast<uint32_t>(Selection(GetDlgItem(dialog, IDC_RULE_COLUMN)));
    rule.Relation = static_cast<uint32_t>(Selection(GetDlgItem(dialog, IDC_RULE_RELATION)));
    rule.Action = static_cast<uint32_t>(Selection(GetDlgItem(dialog, IDC_RULE_ACTION)));
    rule.Color = state->Colour;
    rule.Enabled = true;
    GetDlgItemTextW(dialog, IDC_RULE_VALUE, rule.Value, RuleValueUnits);
    if (PrepareDisplayRule(rule))
        return true;
    ShowMessageBox(dialog, BoxError, IDS_RULE_BAD_VALUE);
    SetFocus(GetDlgItem(dialog, IDC_RULE_VALUE));
    return false;
}

void OnInit(HWND dialog, TRulesDialog* state)
{
    SetDialogIcon(dialog, IDI_VANTREL);
    HWND list = GetDlgItem(dialog, IDC_RULE_LIST);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    RECT client;
    GetClientRect(list, &client);
    int width = client.right - GetSystemMetrics(SM_CXVSCROLL);
    const uint32_t titles[] = {IDS_RULE_LIST_COLUMN, IDS_RULE_LIST_RELATION, IDS_RULE_LIST_VALUE,
                               IDS_RULE_LIST_ACTION};
    const int shares[] = {22, 18, 38, 22};
    for (int index = 0; index < 4; ++index) {
        wchar_t title[64];
        CopyResourceText(titles[index], title, 64);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = width * shares[index] / 100;
        column.pszText = title;
        SendMessageW(list, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
    }
    HWND columns = GetDlgItem(dialog, IDC_RULE_COLUMN);
    for (uint32_t column = 0; column < RuleColumnCount; ++column) {
        wchar_t title[64];
        ColumnTitle(column, title, 64);
        SendMessageW(columns, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(title));
    }
    SendMessageW(columns, CB_SETCURSEL, RuleColumnPath, 0);
    FillCombo(dialog, IDC_RULE_RELATION, IDS_RULE_RELATION_FIRST, RuleRelationCount);
    SendDlgItemMessageW(dialog, IDC_RULE_RELATION, CB_SETCURSEL, RuleContains, 0);
    FillCombo(dialog, IDC_RULE_ACTION, IDS_RULE_ACTION_FIRST, RuleActionCount);
    SendDlgItemMessageW(dialog, IDC_RULE_VALUE, CB_LIMITTEXT, RuleValueUnits - 1, 0);
    SetSwatch(dialog, state, NextHighlightColour(state->Rules));
    OfferSuggestion(dialog, state);
    FillList(dialog, state, 0);
    if (state->Rules.Count)
        EditRule(dialog, state, state->Rules.Rules[0]);
    EnableButtons(dialog, state);
}

void OnCommand(HWND dialog, TRulesDialog* state, UINT notification, UINT id)
{
    int selected = SelectedRule(dialog);
    switch (id) {
    case IDC_RULE_COLUMN:
        if (notification == CBN_SELCHANGE)
            OfferSuggestion(dialog, state);
        return;
    case IDC_RULE_ACTION:
        if (notification == CBN_SELCHANGE)
            EnableButtons(dialog, state);
        return;
    case IDC_RULE_COLOUR: {
        CHOOSECOLORW choose{};
        choose.lStructSize = sizeof(choose);
        choose.hwndOwner = dialog;
        choose.rgbResult = state->Colour;
        choose.lpCustColors = state->CustomColours;
        choose.Flags = CC_RGBINIT | CC_FULLOPEN;
        if (ChooseColorW(&choose))
            SetSwatch(dialog, state, choose.rgbResult);
        return;
    }
    case IDC_RULE_ADD:
    case IDC_RULE_REPLACE: {
        TDisplayRule rule;
        if (!ReadRule(dialog, state, rule))
            return;
        if (id == IDC_RULE_REPLACE && selected >= 0) {
            rule.Enabled = state->Rules.Rules[selected].Enabled;
            state->Rules.Rules[selected] = rule;
        } else {
            if (state->Rules.Count >= MaxDisplayRules) {
                ShowMessageBox(dialog, BoxError, IDS_RULES_FULL);
                return;
            }
            selected = static_cast<int>(state->Rules.Count);
            state->Rules.Rules[state->Rules.Count++] = rule;
            // The next highlight rule gets a colour of its own.
            if (rule.Action == RuleHighlight)
                SetSwatch(dialog, state, NextHighlightColour(state->Rules));
        }
        FillList(dialog, state, selected);
        EnableButtons(dialog, state);
        return;
    }
    case IDC_RULE_REMOVE:
        if (selected >= 0) {
            TDisplayRules& rules = state->Rules;
            for (uint32_t index = static_cast<uint32_t>(selected); index + 1 < rules.Count; ++index)
                rules.Rules[index] = rules.Rules[index + 1];
            --rules.Count;
            FillList(dialog, state, selected < static_cast<int>(rules.Count) ? selected : selected - 1);
            EnableButtons(dialog, state);
        }
        return;
    case IDC_RULE_UP:
    case IDC_RULE_DOWN: {
        int other = id == IDC_RULE_UP ? selected - 1 : selected + 1;
        if (selected < 0 || other < 0 || other >= static_cast<int>(state->Rules.Count))
            return;
        TDisplayRule swap = state->Rules.Rules[selected];
        state->Rules.Rules[selected] = state->Rules.Rules[other];
        state->Rules.Rules[other] = swap;
        FillList(dialog, state, other);
        EnableButtons(dialog, state);
        return;
    }
    case IDOK:
        DisplayRules = state->Rules;
        EndDialog(dialog, IDOK);
        return;
    case IDCANCEL:
        EndDialog(dialog, IDCANCEL);
        return;
    }
}

INT_PTR CALLBACK DisplayRulesProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    TRulesDialog* state = DialogState(dialog);
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        OnInit(dialog, reinterpret_cast<TRulesDialog*>(lParam));
        return TRUE;
    case WM_COMMAND:
        if (state)
            OnCommand(dialog, state, HIWORD(wParam), LOWORD(wParam));
        return TRUE;
    case WM_CTLCOLORSTATIC:
        if (state && reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, IDC_RULE_SWATCH) && state->SwatchBrush)
            return reinterpret_cast<INT_PTR>(state->SwatchBrush);
        return FALSE;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (!state || header->idFrom != IDC_RULE_LIST || header->code != LVN_ITEMCHANGED || state->Filling)
            return FALSE;
        auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
        if (change->iItem < 0 || change->iItem >= static_cast<int>(state->Rules.Count))
            return FALSE;
        TDisplayRule& rule = state->Rules.Rules[change->iItem];
        if ((change->uChanged & LVIF_STATE) && ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK))
            rule.Enabled = ListView_GetCheckState(header->hwndFrom, change->iItem) != 0;
        if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED))
            EditRule(dialog, state, rule);
        EnableButtons(dialog, state);
        return TRUE;
    }
    case WM_DESTROY:
        if (state && state->SwatchBrush) {
            DeleteObject(state->SwatchBrush);
            state->SwatchBrush = nullptr;
        }
        return FALSE;
    }
    return FALSE;
}

}  // namespace

INT_PTR DisplayRulesDialog(HWND owner, const wchar_t* const* suggestions)
{
    auto* state = static_cast<TRulesDialog*>(HeapAllocZero(sizeof(TRulesDialog)));
    if (!state)
        return IDCANCEL;
    state->Rules = DisplayRules;
    state->Suggestions = suggestions;
    for (COLORREF& colour : state->CustomColours)
        colour = RGB(255, 255, 255);
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_DISPLAY_RULES), owner,
                                     DisplayRulesProc, reinterpret_cast<LPARAM>(state));
    HeapRelease(state);
    return result;
}
