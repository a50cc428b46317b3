// What the system tells of a process beyond its image and times: its command line,
// its token's user, session and integrity level, and whether it runs under WOW64.
#pragma once
#include <windows.h>
#include <cstdint>

#include "log/process_list.h"

// Reads what an open process tells (a handle with PROCESS_QUERY_LIMITED_INFORMATION at
// least; `mayReadMemory` when it also has PROCESS_QUERY_INFORMATION | PROCESS_VM_READ,
// for a system without the command-line query). A session the token does not give is
// taken from `sessionId` when `sessionKnown`. Null when nothing is known.
TProcessDetails* ReadProcessDetails(HANDLE process, bool mayReadMemory, bool sessionKnown, uint32_t sessionId,
                                    TProcessAllocation allocate);
