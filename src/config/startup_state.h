// Process-wide start-up state read by other subsystems.
#pragma once
#include <windows.h>
#include <cstdint>

// Entry 0 is the executable's full path; entries 1 on are the command-line tokens.
extern wchar_t** ArgList;
extern uint32_t ArgCount;
// The process runs under the system account and is to be a service.
extern bool RunningAsService;
// "/winlogon": in service mode the main window goes to the Winlogon desktop.
extern bool WinlogonDesktop;
// "/psoff" was given: the processes that run at start are not logged.
extern bool ProcessesOffAtStart;
// Operating system version: major << 8 | minor (0x0500 Windows 2000, 0x0600 Vista).
extern uint32_t OsVersion;
// Which capture back-ends can work here (AvailableLegacy, ...).
extern uint32_t AvailableDrivers;
// The start-up loop is to run (again); the driver-choice dialog sets it.
extern bool RestartRequested;
// The run was started only to open a log file ("/open:" or a log file's name alone):
// it installed no driver, connects to none and captures nothing. Cleared when the
// start-up loop runs again for a driver the user chose.
extern bool ReadingOnly;
// The program's module, kept for the whole run.
extern HINSTANCE ProgramInstance;

// The name (and display name) of the program's own service: "Vantrel". Tests give a
// name of their own, so that they never touch a real registration.
extern const wchar_t* OwnServiceName;
