/* What the legacy driver's Wine build finds in place of the system's registrations that
 * Wine lacks (file-system changes, process notifications, the kernel transaction
 * manager): a table that the test file system, standing in for the system, keeps in the
 * extension of an unnamed device of this type of its driver object. */
#pragma once
#include <ntifs.h>

#include "kernel_seam.h"

#define VANT_SEAM_REGISTRY_DRIVER L"\\Driver\\VantTestFs"
#define VANT_SEAM_REGISTRY_DEVICE_TYPE 0x8756
#define VANT_SEAM_REGISTRY_SIGNATURE 0x72537456u
typedef struct VANT_SEAM_REGISTRY {
    ULONG Signature;
    NTSTATUS (*SetProcessNotify)(PCREATE_PROCESS_NOTIFY_ROUTINE routine, BOOLEAN remove);
    NTSTATUS (*RegisterFsChanges)(PDRIVER_OBJECT driver, PDRIVER_FS_NOTIFICATION routine);
    void (*UnregisterFsChanges)(PDRIVER_OBJECT driver, PDRIVER_FS_NOTIFICATION routine);
    const VANT_TRANSACTION_ROUTINES* Transactions;
} VANT_SEAM_REGISTRY;
