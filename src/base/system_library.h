// System libraries taken from the system directory only.
#pragma once
#include <windows.h>

// Loads a system library from the system directory only: the program runs elevated,
// and a DLL of the same name beside it or in the current folder must not be taken.
HMODULE LoadSystemLibrary(const wchar_t* name);

// Restricts the process's own DLL search to the system directory and drops the
// current directory from it; the program's first statements call this. Where the
// system lacks the search flags, only the current directory is dropped.
void RestrictDllSearch();
