#include "ui/main_window/tool_commands.h"

#include "capture/capture_interface.h"
#include "config/startup_state.h"
#include "res/resource.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/attach_by_name_dialog.h"
#include "ui/dialogs/choose_driver_dialog.h"
#include "ui/dialogs/command_line_help_dialog.h"
#include "ui/dialogs/file_testing_tool.h"
#include "ui/dialogs/manual_crash_dialog.h"
#include "ui/log_list/log_row_commands.h"
#include "ui/main_window/discard_question.h"
#include "ui/main_window/main_window_data.h"
#include "ui/main_window/volumes_menu.h"
#include "ui/toolkit/message_box.h"

namespace {

void ClearDisplayOf(TMainWindowData* data)
{
    ClearDisplay(data->ListView, &data->NextNumber);
}

void AttachByName(HWND window)
{
    TXSpyInterface* capture = CaptureInterface;
    if (!capture || !(capture->Features & FeatureAttachByName)) {
        ShowMessageBox(window, BoxError, IDS_NOT_SUPPORTED);
        return;
    }
    wchar_t name[AttachNameCapacity];
    // The dialog's message loop may see the window closed (a service stop): its record
    // is gone then, and there is nothing left to attach.
    if (ShowAttachByNameDialog(window, name) == IDOK && GetMainWindowData(window))
        AttachDevice(window, name, true);
}

// A restart closes this window; the start-up loop then runs again with the new driver.
void ChooseDriver(HWND window)
{
    ShowChooseDriverDialog(window);
    if (!RestartRequested || !GetMainWindowData(window))
        return;
    // Rows not saved are lost with the window: without the user's yes there is no
    // restart now (the chosen driver still starts next time, as after "No").
    if (!MayDiscardRows(window)) {
        RestartRequested = false;
        return;
    }
    if (TMainWindowData* data = GetMainWindowData(window)) {
        data->DiscardAgreed = true;
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

}  // namespace

bool RunToolCommand(HWND window, UINT command)
{
    switch (command) {
    case IDM_ABOUT:
        ShowAboutDialog(window);
        return true;
    case IDM_COMMAND_LINE:
        ShowCommandLineHelpDialog(window);
        return true;
    case IDM_ATTACH_BY_NAME:
        AttachByName(window);
        return true;
    case IDM_CHOOSE_DRIVER:
        ChooseDriver(window);
        return true;
    case IDM_MANUAL_CRASH:
        ShowManualCrashDialog(window);
        return true;
    case IDM_RUN_KORBINEX:
        if (TMainWindowData* data = GetMainWindowData(window))
            RunFileTestingTool(data, MayDiscardRows, ClearDisplayOf);
        return true;
    }
    return false;
}
