#include "ui/tool_commands.h"

#include "capture/capture_interface.h"
#include "config/startup_state.h"
#include "res/resource.h"
#include "ui/about_dialog.h"
#include "ui/attach_by_name_dialog.h"
#include "ui/choose_driver_dialog.h"
#include "ui/command_line_help_dialog.h"
#include "ui/file_testing_tool.h"
#include "ui/main_window_data.h"
#include "ui/manual_crash_dialog.h"
#include "ui/message_box.h"
#include "ui/volumes_menu.h"

namespace {

void AttachByName(TMainWindowData* data)
{
    TXSpyInterface* capture = CaptureInterface;
    if (!capture || !(capture->Features & FeatureAttachByName)) {
        ShowMessageBox(data->MainWindow, BoxError, IDS_NOT_SUPPORTED);
        return;
    }
    wchar_t name[AttachNameCapacity];
    if (ShowAttachByNameDialog(data->MainWindow, name) == IDOK)
        AttachDevice(data, name, true);
}

// A restart closes this window; the start-up loop then runs again with the new driver.
void ChooseDriver(TMainWindowData* data)
{
    ShowChooseDriverDialog(data->MainWindow);
    if (RestartRequested)
        PostMessageW(data->MainWindow, WM_CLOSE, 0, 0);
}

}  // namespace

bool RunToolCommand(TMainWindowData* data, UINT command)
{
    switch (command) {
    case IDM_ABOUT:
        ShowAboutDialog(data->MainWindow);
        return true;
    case IDM_COMMAND_LINE:
        ShowCommandLineHelpDialog(data->MainWindow);
        return true;
    case IDM_ATTACH_BY_NAME:
        AttachByName(data);
        return true;
    case IDM_CHOOSE_DRIVER:
        ChooseDriver(data);
        return true;
    case IDM_MANUAL_CRASH:
        ShowManualCrashDialog(data->MainWindow);
        return true;
    case IDM_RUN_KORBINEX:
        RunFileTestingTool(data);
        return true;
    }
    return false;
}
