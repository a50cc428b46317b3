// The installation progress box (dialog 107): installs the active back-end's driver on
// a worker thread while the user-interface thread waits in the box.
#pragma once
#include <windows.h>

// 0 when the run goes on (installed, or the user chose to continue after a failure),
// otherwise the installation's error.
DWORD RunInstallDialog();
