/* What the test file system does in place of the system, which Wine does not: the
 * registrations for file-system changes and process notifications, a second file system
 * that mounts volumes, and disks for it to mount. */
#pragma once
#include <ntifs.h>

#include "test_fs_protocol.h"

NTSTATUS TestSystemInitialize(PDRIVER_OBJECT driver);
void TestSystemUnload(void);
/* Handles the commands of the stand-in; FALSE for commands that are not its own. */
BOOLEAN TestSystemCommand(const TESTFS_COMMAND* command, TESTFS_RESULT* result, NTSTATUS* status);
/* The device that requests go to when a test chose the newest volume, else NULL. */
PDEVICE_OBJECT TestSystemTarget(void);

/* test_fs.c: answers a request as the test file system does. */
NTSTATUS TestFsAnswer(PIRP irp);
