// The modules of processes that ran before the driver could report their image
// loads, and the kernel's images: read from the system once, when the process first
// appears (or at the start of capture, for the kernel).
#pragma once
#include <windows.h>
#include <cstdint>

#include "log/module_table.h"

// Puts the modules of `processId` into `table`, seen from the process's start time
// (0 when it cannot be read), and marks the process known whatever the snapshot gave.
// Answers how many modules were taken.
uint32_t TakeProcessModules(TModuleTable& table, uint64_t processId);
// The kernel's images (the system's module list, or the device-driver list when that
// is refused), under KernelModulesId; marks the kernel known.
uint32_t TakeKernelModules(TModuleTable& table);
// Takes the modules of a process the table does not know yet (the kernel's for
// KernelModulesId).
void EnsureModulesOf(TModuleTable& table, uint64_t processId);
