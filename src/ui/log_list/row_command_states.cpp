#include "ui/log_list/row_command_states.h"

#include <commctrl.h>
#include <initializer_list>

#include "res/resource.h"

bool RowCommandAvailable(UINT command, HWND list)
{
    switch (command) {
    case IDM_COPY:
    case IDM_DELETE:
        return list && SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) > 0;
    case IDM_INCLUDE_PROCESS:
    case IDM_EXCLUDE_PROCESS:
    case IDM_EXCLUDE_PATH:
    case IDM_HIGHLIGHT_PROCESS:
    case IDM_HIGHLIGHT_REQUEST:
    case IDM_HIGHLIGHT_FSCONTEXT:
    case IDM_HIGHLIGHT_PATH:
        return list && SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED) >= 0;
    }
    return true;
}

void GreyRowCommands(HMENU menu, HWND list)
{
    if (!menu)
        return;
    for (UINT command : {IDM_COPY, IDM_DELETE, IDM_INCLUDE_PROCESS, IDM_EXCLUDE_PROCESS, IDM_EXCLUDE_PATH,
                         IDM_HIGHLIGHT_PROCESS, IDM_HIGHLIGHT_REQUEST, IDM_HIGHLIGHT_FSCONTEXT, IDM_HIGHLIGHT_PATH})
        EnableMenuItem(menu, command,
                       MF_BYCOMMAND | (RowCommandAvailable(command, list) ? MF_ENABLED : MF_GRAYED));
}
