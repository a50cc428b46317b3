#include "ui/main_commands.h"

#include "config/settings.h"
#include "log/filter_settings.h"
#include "res/resource.h"
#include "ui/find_text_window.h"
#include "ui/log_clipboard.h"
#include "ui/log_list_view.h"
#include "ui/log_row_commands.h"
#include "ui/main_window_data.h"
#include "ui/message_box.h"
#include "ui/open_log.h"
#include "ui/save_log.h"
#include "ui/volumes_menu.h"

namespace {

// Commands whose dialogs, tool windows or row actions are not part of this program yet.
constexpr UINT UnbuiltCommands[] = {
    IDM_ABOUT,          IDM_EXCLUDE_PROCESS, IDM_PATH_FILTER,    IDM_COLUMNS,        IDM_PROCESS_FILTER,
    IDM_ATTACH_BY_NAME, IDM_REQUEST_FILTER,  IDM_DRIVER_STATISTICS, IDM_INCLUDE_PROCESS, IDM_VANT_OPTIONS,
    IDM_LOG_ORDER,      IDM_CHOOSE_DRIVER,   IDM_MSPY_OPTIONS,   IDM_SHOW_MINIFILTERS, IDM_COMMAND_LINE,
    IDM_SERVICE,        IDM_MANUAL_CRASH,    IDM_STATUS_FILTER,  IDM_BOOT_LOGGING,   IDM_RUN_KORBINEX,
};

// Read from Settings at each call, so copy, save and find work with the columns in force at that
// moment.
uint32_t VisibleColumns()
{
    return static_cast<uint32_t>(Settings.Columns);
}

// Any nonzero value counts as on: 5 becomes 0, and 0 becomes 1. The item is looked up by command
// id, which also searches submenus, so the menu bar's handle is enough.
void ToggleSetting(HMENU menu, UINT command, uint32_t* value)
{
    *value = *value ? 0 : 1;
    CheckMenuItem(menu, command, MF_BYCOMMAND | (*value ? MF_CHECKED : MF_UNCHECKED));
}

// Any answer but Yes, closing the box included, leaves the filters as they are.
void ResetFiltersAfterAsking(TMainWindowData* data)
{
    if (ShowMessageBox(data->MainWindow, BoxQuestion, IDS_RESET_FILTERS_QUESTION) == IDYES)
        ResetAllFilters();
}

}  // namespace

bool IsCommandBuilt(UINT command)
{
    for (UINT unbuilt : UnbuiltCommands)
        if (unbuilt == command)
            return false;
    return true;
}

void GreyUnbuiltCommands(HMENU menu)
{
    int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        if (HMENU popup = GetSubMenu(menu, position)) {
            GreyUnbuiltCommands(popup);
            continue;
        }
        UINT command = GetMenuItemID(menu, position);
        if (command != static_cast<UINT>(-1) && !IsCommandBuilt(command))
            EnableMenuItem(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_GRAYED);
    }
}

void DispatchCommand(HWND window, UINT command)
{
    TMainWindowData* data = GetMainWindowData(window);
    if (!data || !IsCommandBuilt(command))
        return;
    HMENU menu = GetMenu(window);
    switch (command) {
    case IDM_EXIT:
        PostMessageW(window, WM_CLOSE, 0, 0);
        return;
    case IDM_DELETE:
        DeleteSelectedRows(window, data->ListView);
        return;
    case IDM_CLEAR_DISPLAY:
        ClearDisplay(data->ListView, &data->NextNumber);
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
        SaveLogToFile(window, data->ListView, VisibleColumns());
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
        int count = static_cast<int>(SendMessageW(data->ListView, LVM_GETITEMCOUNT, 0, 0));
        if (Settings.AutoScroll && count > 0)
            SendMessageW(data->ListView, LVM_ENSUREVISIBLE, count - 1, FALSE);
        return;
    }
    case IDM_ALWAYS_ON_TOP:
        ToggleSetting(menu, command, &Settings.StayOnTop);
        SetWindowPos(window, Settings.StayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE);
        return;
    case IDM_CAPTURE_EVENTS:
        ToggleSetting(menu, command, &FilterSettings.CaptureEvents);
        return;
    case IDM_CONTROL_DEVICES:
    case IDM_NEWLY_MOUNTED:
        ToggleAttachOption(data, command);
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
