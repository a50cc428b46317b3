/* What the Wine test build (MSPY_WINE_SEAMS) calls in place of the headers' inline
 * routines; the product build compiles nothing of it. */
#pragma once
#include <ntifs.h>

#ifdef MSPY_WINE_SEAMS
/* Wine hosts the driver in a user-mode process, where the headers' inline forms of the
 * next two routines fault on every call and are emulated by Wine's exception handler
 * (the time is a load from the kernel's shared data page, the level a read of cr8):
 * thousands of cycles each, several times a record. The test build asks the kernel for
 * the time and answers the level itself. */

/* The system time, from the kernel's exported routine (which the headers declare only for
 * 32-bit systems; the test build links the import of its own). */
#undef KeQuerySystemTime
NTKERNELAPI VOID NTAPI KeQuerySystemTime(_Out_ PLARGE_INTEGER CurrentTime);

/* The level: Wine runs every callback in a thread of its host at PASSIVE_LEVEL, and
 * nothing there raises it: its spin locks raise nothing (KeAcquireSpinLockRaiseToDpc
 * answers PASSIVE_LEVEL), its KfRaiseIrql and KeLowerIrql do nothing, its emulated cr8
 * always reads 0, and it exports no KeGetCurrentIrql. So PASSIVE_LEVEL is what the inline
 * read answered here every time, and a constant answers it without the fault. (This
 * driver raises the level only by taking its own spin lock, and asks for it under none:
 * the places that ask want the level it was called at.) */
FORCEINLINE KIRQL MSpyWineCurrentIrql(void)
{
    return PASSIVE_LEVEL;
}
#define KeGetCurrentIrql() MSpyWineCurrentIrql()
#endif
