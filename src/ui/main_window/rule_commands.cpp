#include "ui/main_window/rule_commands.h"

#include <commctrl.h>
#include <commdlg.h>
#include <cwchar>

#include "base/heap.h"
#include "base/resource_string.h"
#include "base/window_messages.h"
#include "capture/create_capture_interface.h"
#include "config/saved_configuration.h"
#include "config/settings.h"
#include "res/resource.h"
#include "ui/dialogs/display_rules_dialog.h"
#include "ui/log_list/log_bookmarks.h"
#include "ui/log_list/log_display_rules.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/log_view_filter.h"
#include "ui/log_list/log_view_rows.h"
#include "ui/main_window/main_window.h"
#include "ui/toolkit/message_box.h"

namespace {

bool FastIoAsIrp()
{
    return CaptureInterface && (CaptureInterface->Features & FeatureFastIoAsIrp);
}

void ApplyRules(TMainWindowData* data)
{
    ApplyDisplayRulesToLog(data->MainWindow, data->ListView, FastIoAsIrp());
    RefreshMainTitle(data->MainWindow);
    InvalidateRect(data->ListView, nullptr, FALSE);
}

// The focused row's cells, offered as the rules' values.
struct TSuggestions {
    wchar_t Texts[RuleColumnCount][RuleValueUnits];
    const wchar_t* Pointers[RuleColumnCount];
};

bool GatherSuggestions(HWND list, TSuggestions& out)
{
    int row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    const TLogEntry* entry = GetRowEntry(list, row);
    if (!entry)
        return false;
    auto* cells = static_cast<TRuleCells*>(HeapAllocZero(sizeof(TRuleCells)));
    if (!cells)
        return false;
    for (uint32_t column = 0; column < RuleColumnCount; ++column) {
        out.Texts[column][0] = L'\0';
        if (column == RuleColumnSequence) {
            _snwprintf(out.Texts[column], RuleValueUnits - 1, L"%u", entry->Sequence);
            out.Texts[column][RuleValueUnits - 1] = L'\0';
        } else {
            const wchar_t* text = RuleCellText(*entry, column, cells);
            if (wcslen(text) < RuleValueUnits && !wcspbrk(text, L"\r\n"))
                wcscpy(out.Texts[column], text);
        }
        out.Pointers[column] = out.Texts[column];
    }
    HeapRelease(cells);
    return true;
}

void ShowRulesDialog(TMainWindowData* data)
{
    auto* suggestions = static_cast<TSuggestions*>(HeapAllocZero(sizeof(TSuggestions)));
    bool offered = suggestions && GatherSuggestions(data->ListView, *suggestions);
    INT_PTR result = DisplayRulesDialog(data->MainWindow, offered ? suggestions->Pointers : nullptr);
    HeapRelease(suggestions);
    if (result == IDOK)
        ApplyRules(data);
}

bool ChooseConfigurationFile(HWND owner, wchar_t* name, bool save)
{
    wchar_t filter[160] = {};
    CopyResourceText(IDS_CONFIGURATION_FILE_TYPE, filter, 157);
    for (wchar_t* at = filter; *at; ++at)
        if (*at == L'|')
            *at = L'\0';
    wchar_t title[120] = {};
    CopyResourceText(save ? IDS_SAVE_CONFIGURATION_TITLE : IDS_LOAD_CONFIGURATION_TITLE, title, 120);
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = name;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrTitle = title;
    dialog.lpstrDefExt = L"vconfig";
    dialog.Flags = save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR
                        : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    return (save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog)) != 0;
}

void SaveConfigurationAsked(TMainWindowData* data)
{
    wchar_t name[MAX_PATH] = L"Vantrel.vconfig";
    if (!ChooseConfigurationFile(data->MainWindow, name, true))
        return;
    // The columns as they stand on the screen now.
    StoreColumnLayout(data->ListView);
    if (DWORD result = SaveConfigurationFile(name)) {
        wchar_t* reason = GetErrorText(result);
        ShowMessageBox(data->MainWindow, BoxError, IDS_CONFIGURATION_NOT_SAVED, name, reason ? reason : L"");
        HeapRelease(reason);
    }
}

void LoadConfigurationAsked(TMainWindowData* data)
{
    wchar_t name[MAX_PATH] = L"";
    if (!ChooseConfigurationFile(data->MainWindow, name, false))
        return;
    if (LoadConfigurationReporting(data->MainWindow, name) == 0)
        ShowLoadedConfiguration(data);
}

}  // namespace

DWORD LoadConfigurationReporting(HWND owner, const wchar_t* path)
{
    uint32_t line = 0;
    wchar_t lineText[160];
    DWORD result = LoadConfigurationFile(path, &line, lineText, 160);
    if (result == ErrorConfigurationLine) {
        ShowMessageBox(owner, BoxError, IDS_CONFIGURATION_BAD_LINE, path, line, lineText);
    } else if (result) {
        wchar_t* reason = GetErrorText(result);
        ShowMessageBox(owner, BoxError, IDS_CONFIGURATION_UNREADABLE, path, reason ? reason : L"");
        HeapRelease(reason);
    }
    return result;
}

void ShowLoadedConfiguration(TMainWindowData* data)
{
    ApplyColumnOrder(data->ListView);
    ApplyVisibleColumns(data->ListView, static_cast<uint32_t>(Settings.Columns));
    ApplyRules(data);
    // "Include newly created processes" follows LogNewProcesses.
    PostMessageW(data->MainWindow, WMU_PROCESSES_CHANGED, 0, 0);
}

bool DispatchRuleCommand(TMainWindowData* data, UINT command)
{
    HWND list = data->ListView;
    switch (command) {
    case IDM_DISPLAY_RULES:
        ShowRulesDialog(data);
        return true;
    case IDM_RULE_INCLUDE_CELL:
    case IDM_RULE_EXCLUDE_CELL:
    case IDM_RULE_HIGHLIGHT_CELL:
        if (DisplayRules.Count >= MaxDisplayRules)
            ShowMessageBox(data->MainWindow, BoxError, IDS_RULES_FULL);
        else if (AddRuleFromCell(command))
            ApplyRules(data);
        return true;
    case IDM_TOGGLE_BOOKMARK:
        if (!ToggleBookmarks(list))
            ShowMessageBox(data->MainWindow, BoxError, IDS_NO_ITEMS_SELECTED);
        return true;
    case IDM_NEXT_BOOKMARK:
    case IDM_PREVIOUS_BOOKMARK:
        if (!GoToBookmark(list, command == IDM_NEXT_BOOKMARK))
            MessageBeep(MB_ICONWARNING);
        return true;
    case IDM_SAVE_CONFIGURATION:
        SaveConfigurationAsked(data);
        return true;
    case IDM_LOAD_CONFIGURATION:
        LoadConfigurationAsked(data);
        return true;
    }
    return false;
}
