/* The demo's files on the test file system (commands in demo_files_protocol.h). */
#pragma once
#include <ntifs.h>

#include "demo_files_protocol.h"

/* `volume`: the device whose stack the demo's requests go down. */
NTSTATUS DemoFilesInitialize(PDEVICE_OBJECT volume);
void DemoFilesUnload(void);
BOOLEAN DemoFilesHandles(uint32_t command);
/* `input`: the control request's buffer, which `result` shares. */
NTSTATUS DemoFilesCommand(const void* input, ULONG inputLength, TESTFS_RESULT* result);
/* Whether a request is on one of the demo's files, which DemoFilesDispatch answers. */
BOOLEAN DemoFilesOwns(PFILE_OBJECT fileObject);
NTSTATUS DemoFilesDispatch(PIRP irp, PIO_STACK_LOCATION stack);
