#include "ui/log_list/row_command_states.h"

#include <commctrl.h>
#include <initializer_list>

#include "res/resource.h"

namespace {

void Enable(HMENU menu, UINT command, bool enabled)
{
    EnableMenuItem(menu, command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

}  // namespace

void GreyRowCommands(HMENU menu, HWND list)
{
    if (!menu)
        return;
    bool selected = list && SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) > 0;
    bool focused = list && SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED) >= 0;
    Enable(menu, IDM_COPY, selected);
    Enable(menu, IDM_DELETE, selected);
    for (UINT command : {IDM_INCLUDE_PROCESS, IDM_EXCLUDE_PROCESS, IDM_EXCLUDE_PATH, IDM_HIGHLIGHT_PROCESS,
                         IDM_HIGHLIGHT_REQUEST, IDM_HIGHLIGHT_FSCONTEXT, IDM_HIGHLIGHT_PATH})
        Enable(menu, command, focused);
}
