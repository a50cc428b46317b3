// Dialog 111 "About Vantrel": the program's and the active driver's versions and two links.
#pragma once
#include <windows.h>
#include <cstddef>

void ShowAboutDialog(HWND owner);

// "<system directory>\Drivers\<ServiceName>.sys" of the active back-end; empty when
// there is none or it names no service.
void GetActiveDriverPath(wchar_t* path, size_t capacity);
