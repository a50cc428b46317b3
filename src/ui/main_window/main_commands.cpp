#include "ui/main_window/summary_commands.h"
#include "ui/main_window/main_commands.h"

#include "capture/create_capture_interface.h"
#include "config/settings.h"
#include "config/startup_state.h"
#include "log/filter_settings.h"
#include "res/resource.h"
#include "ui/dialogs/boot_logging_dialog.h"
#include "ui/dialogs/minifilters_dialog.h"
#include "ui/dialogs/mspy_options_dialog.h"
#include "ui/dialogs/vant_options_dialog.h"
#include "ui/log_list/auto_scroll.h"
#include "ui/log_list/find_text_window.h"
#include "ui/log_list/log_clipboard.h"
#include "ui/log_list/log_list_view.h"
#include "ui/log_list/log_row_commands.h"
#include "ui/log_list/log_view_filter.h"
#include "ui/log_list/open_log.h"
#include "ui/log_list/process_tree_window.h"
#include "ui/log_list/properties_window.h"
#include "ui/log_list/save_log.h"
#include "ui/main_window/discard_question.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/main_window_data.h"
#include "ui/toolkit/message_box.h"
// The filter and view dialogs and the processes window.
#include "ui/dialogs/log_order_dialog.h"
#include "ui/dialogs/path_filter_dialog.h"
#include "ui/dialogs/processes_window.h"
#include "ui/dialogs/request_filter_dialog.h"
#include "ui/dialogs/select_columns_dialog.h"
#include "ui/dialogs/service_dialog.h"
#include "ui/dialogs/status_filter_dialog.h"
#include "ui/main_window/rule_commands.h"
#include "ui/main_window/status_bar.h"
#include "ui/main_window/toolbar.h"
#include "ui/main_window/tool_commands.h"
#include "ui/main_window/volumes_menu.h"

namespace {

uint32_t VisibleColumns()
{
    return static_cast<uint32_t>(Settings.Columns);
}

void ToggleSetting(HMENU menu, UINT command, uint32_t* value)
{
    *value = *value ? 0 : 1;
    CheckMenuItem(menu, command, MF_BYCOMMAND | (*value ? MF_CHECKED : MF_UNCHECKED));
}

// Shows a hidden tool window or hides a shown one; the menu item's check mark follows.
void ToggleToolWindow(HMENU menu, UINT command, HWND tool)
{
    if (!tool)
        return;
    bool show = !IsWindowVisible(tool);
    ShowWindow(tool, show ? SW_SHOW : SW_HIDE);
    CheckMenuItem(menu, command, MF_BYCOMMAND | (show ? MF_CHECKED : MF_UNCHECKED));
}

// Driver options, statistics and minifilters; false for any other command. A driver's
// options dialog opens only when the system can run that driver (its item is greyed
// otherwise, but a posted command still arrives).
bool RunDriverCommand(HWND window, TMainWindowData* data, UINT command)
{
    switch (command) {
    case IDM_VANT_OPTIONS:
        if (AvailableDrivers & AvailableLegacy)
            ShowVantOptions(window);
        return true;
    case IDM_MSPY_OPTIONS:
        if (AvailableDrivers & AvailableMinifilter)
            ShowMSpyOptions(window);
        return true;
    case IDM_BOOT_LOGGING:
        if (AvailableDrivers & AvailableFileTrace)
            ShowBootLogging(window);
        return true;
    case IDM_SHOW_MINIFILTERS:
        ShowMinifilters(window);
        return true;
    case IDM_DRIVER_STATISTICS:
        ToggleToolWindow(data->VolumesMenu, command, data->StatisticsWnd);
        return true;
    }
    return false;
}

void ResetFiltersAfterAsking(TMainWindowData* data)
{
    if (ShowMessageBox(data->MainWindow, BoxQuestion, IDS_RESET_FILTERS_QUESTION) == IDYES)
        ResetAllFilters();
}

// Shows a tool window when hidden and hides it when shown; its menu item's check mark
// tells which.
void ToggleToolWindow(HWND toolWindow, HMENU menu, UINT command)
{
    if (!toolWindow)
        return;
    bool show = !IsWindowVisible(toolWindow);
    ShowWindow(toolWindow, show ? SW_SHOW : SW_HIDE);
    CheckMenuItem(menu, command, MF_BYCOMMAND | (show ? MF_CHECKED : MF_UNCHECKED));
}

// The Options menu's filter and view commands, and the row commands that act through
// the processes window. False for any other command.
bool DispatchFilterCommand(TMainWindowData* data, UINT command)
{
    HWND window = data->MainWindow;
    switch (command) {
    case IDM_REQUEST_FILTER:
        RequestFilterDialog(window);
        return true;
    case IDM_STATUS_FILTER:
        StatusFilterDialog(window);
        return true;
    case IDM_PATH_FILTER:
        PathFilterDialog(window);
        return true;
    case IDM_COLUMNS:
        if (SelectColumnsDialog(window) == IDOK)
            ApplyVisibleColumns(data->ListView, VisibleColumns());
        return true;
    case IDM_LOG_ORDER:
        LogOrderDialog(window);
        return true;
    case IDM_APPLY_FILTERS_TO_LOG:
        ApplyFiltersToLog(window, data->ListView,
                          CaptureInterface && (CaptureInterface->Features & FeatureFastIoAsIrp));
        RefreshMainTitle(window);
        return true;
    case IDM_SHOW_ALL_ROWS:
        ShowAllLogRows(data->ListView);
        RefreshMainTitle(window);
        return true;
    case IDM_PROCESS_FILTER:
        ToggleToolWindow(data->ProcessesWnd, data->OptionsMenu, IDM_PROCESS_FILTER);
        return true;
    case IDM_INCLUDE_PROCESS:
    case IDM_EXCLUDE_PROCESS:
        SetProcessLoggingFromRow(window, data->ListView, data->ProcessesWnd, command == IDM_INCLUDE_PROCESS);
        return true;
    }
    return false;
}

// Clear Display: the rows go only when the user agrees; afterwards the title names no
// opened file, since none of its rows are shown.
void ClearDisplayAfterAsking(HWND window)
{
    if (!MayDiscardRows(window))
        return;
    TMainWindowData* data = GetMainWindowData(window);
    ClearDisplay(data->ListView, &data->NextNumber);
    data->RowsUnsaved = false;
    data->OpenedLogTitle[0] = L'\0';
    RefreshMainTitle(window);
}

}  // namespace

void DispatchCommand(HWND window, UINT command)
{
    TMainWindowData* data = GetMainWindowData(window);
    if (!data)
        return;
    if (RunToolCommand(window, command))
        return;
    HMENU menu = GetMenu(window);
    if (DispatchFilterCommand(data, command) || DispatchRuleCommand(data, command))
        return;
    if (RunDriverCommand(window, data, command))
        return;
    if (RunSummaryCommand(window, data, command))
        return;
    switch (command) {
    case IDM_EXIT:
        PostMessageW(window, WM_CLOSE, 0, 0);
        return;
    case IDM_DELETE:
        DeleteSelectedRows(window, data->ListView);
        RefreshMainTitle(window);  // the count of rows shown
        return;
    case IDM_CLEAR_DISPLAY:
        ClearDisplayAfterAsking(window);
        return;
    case IDM_PROCESS_TREE:
        ShowProcessTree(window, data->ListView);
        return;
    case IDM_PROPERTIES:
        ShowRowProperties(window, data->ListView);
        return;
    case IDM_COPY:
        CopySelectedRows(window, data->ListView, VisibleColumns());
        return;
    case IDM_OPEN:
        OpenLogFile(window, data, nullptr);
        return;
    case IDM_OPEN_FROM_COMMAND_LINE:
        if (const wchar_t* file = FindOpenSwitch())
            OpenLogFile(window, data, file);
        return;
    case IDM_SAVE_AS:
        if (SaveLogToFile(window, data->ListView, VisibleColumns()) && GetMainWindowData(window))
            NoteLogSaved(data);
        return;
    case IDM_FIND:
        ShowFindWindow(data->FindTextWnd, data->ListView, VisibleColumns());
        return;
    case IDM_FIND_NEXT:
        FindNext(data->FindTextWnd, data->ListView, VisibleColumns());
        return;
    case IDM_EXPLORER_JUMP:
        ExplorerJump(window, data->ListView, true);
        return;
    case IDM_EXCLUDE_PATH:
        ExcludePathFromRow(window, data->ListView);
        return;
    case IDM_FONT:
        ChooseListFont(window, data->ListView);
        return;
    case IDM_AUTO_SCROLL: {
        ToggleSetting(menu, command, &Settings.AutoScroll);
        ResumeAutoScroll(data);
        int count = static_cast<int>(SendMessageW(data->ListView, LVM_GETITEMCOUNT, 0, 0));
        if (Settings.AutoScroll && count > 0)
            SendMessageW(data->ListView, LVM_ENSUREVISIBLE, count - 1, FALSE);
        return;
    }
    case IDM_STATUS_BAR:
        ToggleStatusBar(data);
        return;
    case IDM_TOOLBAR:
        ToggleToolbar(data);
        return;
    case IDM_SELECT_ALL: {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageW(data->ListView, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
        return;
    }
    case IDM_ALWAYS_ON_TOP:
        ToggleSetting(menu, command, &Settings.StayOnTop);
        SetWindowPos(window, Settings.StayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE);
        return;
    case IDM_CAPTURE_EVENTS:
        // Without a driver the switch would turn on and capture nothing: say why instead.
        if (ReadingOnly) {
            ShowMessageBox(window, BoxInformation, IDS_READING_ONLY_NO_CAPTURE);
            return;
        }
        ToggleSetting(menu, command, &FilterSettings.CaptureEvents);
        return;
    case IDM_CONTROL_DEVICES:
    case IDM_NEWLY_MOUNTED:
        ToggleAttachOption(data, command);
        return;
    case IDM_SERVICE:
        ShowServiceDialog(window);
        return;
    case IDM_RESET_FILTERS:
        ResetFiltersAfterAsking(data);
        return;
    case IDM_HIGHLIGHT_PATH:
    case IDM_HIGHLIGHT_PROCESS:
    case IDM_HIGHLIGHT_CANCEL:
    case IDM_HIGHLIGHT_REQUEST:
    case IDM_HIGHLIGHT_FSCONTEXT:
        SetHighlight(data, command);
        return;
    }
    if (command >= IDM_VOLUME_FIRST && command <= IDM_VOLUME_LAST)
        ToggleVolumeItem(data, command);
}
