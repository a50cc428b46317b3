/*
 * Defines the start-up globals; RestartRequested starts true so that the start-up loop makes its
 * first pass.
 */
#include "config/startup_state.h"

wchar_t** ArgList = nullptr;
uint32_t ArgCount = 0;
bool RunningAsService = false;
bool WinlogonDesktop = false;
bool ProcessesOffAtStart = false;
uint32_t OsVersion = 0;
uint32_t AvailableDrivers = 0;
bool RestartRequested = true;
bool ReadingOnly = false;
HINSTANCE ProgramInstance = nullptr;
const wchar_t* OwnServiceName = L"Vantrel";
