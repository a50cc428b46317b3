/* Diagnostic output, switched by the "DebugFlags" option. */
#pragma once
#include <ntifs.h>

#define VANT_DEBUG_FAILURES 0x00000002u /* a line for every failure (on by default) */
#define VANT_DEBUG_BREAK_AT_ENTRY 0x80000000u

extern ULONG VantDebugFlags;

#define VantTraceFailure(routine, status)                                                                         \
    do {                                                                                                          \
        if (VantDebugFlags & VANT_DEBUG_FAILURES)                                                                 \
            DbgPrintEx(DPFLTR_IHVDRIVER_ID, DPFLTR_ERROR_LEVEL, "Vant: %s: %s failed with 0x%08lx\n", __func__, \
                       (routine), (ULONG)(status));                                                               \
    } while (0)
