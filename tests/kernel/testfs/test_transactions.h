/* The stand-in for the kernel transaction manager, which Wine lacks: transactions that
 * the test file system's creates carry, a resource manager's enlistments and their
 * notifications. */
#pragma once
#include <ntifs.h>

#include "kernel_seam.h"
#include "test_fs_protocol.h"

void TestTransactionsInitialize(void);
const VANT_TRANSACTION_ROUTINES* TestTransactionRoutines(void);
/* The file object being created now (NULL when the create has returned): it carries the
 * newest open transaction. */
void TestTransactionsCreating(PFILE_OBJECT fileObject);
/* Handles the commands of the stand-in; FALSE for commands that are not its own. */
BOOLEAN TestTransactionsCommand(const TESTFS_COMMAND* command, TESTFS_RESULT* result, NTSTATUS* status);
