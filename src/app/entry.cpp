// The program's entry: the argument list, then service or application.
#include <windows.h>

#include "app/arg_list.h"
#include "app/run_application.h"
#include "app/service_main.h"
#include "base/system_library.h"
#include "config/startup_state.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int)
{
    // Before anything can load a library: the program runs elevated, so neither its own
    // folder nor the current directory may supply one.
    RestrictDllSearch();
    BuildArgList(commandLine);
    ScanArguments();
    DWORD exitCode = RunningAsService ? RunServiceDispatcher() : RunApplication(instance);
    FreeArgList();
    return static_cast<int>(exitCode);
}
