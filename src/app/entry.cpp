// The program's entry: the argument list, then service or application.
#include <windows.h>

#include "app/arg_list.h"
#include "app/run_application.h"
#include "app/service_main.h"
#include "app/unattended_switches.h"
#include "base/system_library.h"
#include "config/startup_state.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int)
{
    // Before anything can load a library: the program runs elevated, so neither its own
    // folder nor the current directory may supply one.
    RestrictDllSearch();
    BuildArgList(commandLine);
    ScanArguments();
    // A switch with a bad value ends the run before anything is installed: a capture
    // that would not stop or not save is worse than none.
    wchar_t problem[600];
    DWORD exitCode = ScanUnattendedSwitches(problem, 600);
    if (exitCode != 0)
        ReportUnattendedProblem(problem);
    else
        exitCode = RunningAsService ? RunServiceDispatcher() : RunApplication(instance);
    FreeArgList();
    return static_cast<int>(exitCode);
}
