/* The communication port "\MSpyPort": one client at a time, and the commands it sends.
 * The message buffers belong to the caller: they are read and written only through
 * the protected copy. */
#include "mspy.h"

static FLT_CONNECT_NOTIFY Connect;
static FLT_DISCONNECT_NOTIFY Disconnect;

_Function_class_(FLT_CONNECT_NOTIFY)
_IRQL_requires_(PASSIVE_LEVEL)
static NTSTATUS Connect(PFLT_PORT clientPort, PVOID serverCookie, PVOID context, ULONG contextBytes,
                        PVOID* connectionCookie)
{
    UNREFERENCED_PARAMETER(serverCookie);
    UNREFERENCED_PARAMETER(context);
    UNREFERENCED_PARAMETER(contextBytes);
    *connectionCookie = NULL;
    MSpy.ClientPort = clientPort;
    return STATUS_SUCCESS;
}

/* The records nobody fetched go with the program that disconnects: no one else would
 * read them, and the next program would receive another's records. */
_Function_class_(FLT_DISCONNECT_NOTIFY)
_IRQL_requires_(PASSIVE_LEVEL)
static VOID Disconnect(PVOID connectionCookie)
{
    UNREFERENCED_PARAMETER(connectionCookie);
    FltCloseClientPort(MSpy.Filter, &MSpy.ClientPort);
    MSpyFlushRecords();
}

/* MSpy.Filter must be registered beforehand. A client may connect as soon as the port exists, so
   whatever Connect and MSpyMessage use has to be set up before this call. */
NTSTATUS MSpyCreatePort(void)
{
    UNICODE_STRING name = RTL_CONSTANT_STRING(MSPY_PORT_NAME);
    PSECURITY_DESCRIPTOR descriptor = NULL;
    OBJECT_ATTRIBUTES attributes;
    /* The default descriptor admits only SYSTEM and the Administrators. */
    NTSTATUS status = FltBuildDefaultSecurityDescriptor(&descriptor, FLT_PORT_ALL_ACCESS);
    if (!NT_SUCCESS(status)) {
        MSPY_TRACE("FltBuildDefaultSecurityDescriptor", status);
        goto Exit;
    }
    InitializeObjectAttributes(&attributes, &name, OBJ_KERNEL_HANDLE | OBJ_CASE_INSENSITIVE, NULL, descriptor);
    status = FltCreateCommunicationPort(MSpy.Filter, &MSpy.ServerPort, &attributes, NULL, Connect, Disconnect,
                                        MSpyMessage, 1);
    if (!NT_SUCCESS(status))
        MSPY_TRACE("FltCreateCommunicationPort", status);
/* Success passes through here too: the descriptor is needed only while the port is being created. */
Exit:
    if (descriptor)
        FltFreeSecurityDescriptor(descriptor);
    return status;
}

/* The mask works only for powers of two: for 8 it is 7, so address 0x1004 leaves 4 and fails. NULL
   passes, so callers that need a buffer test for it separately. */
static BOOLEAN Aligned(const void* pointer, ULONG alignment)
{
    return ((ULONG_PTR)pointer & (alignment - 1)) == 0;
}

/* Commands 3 and 4: one u32 value in a 16-byte message. */
static NTSTATUS SetValue(const MSPY_COMMAND* command, ULONG inputLength, const void* input, ULONG code)
{
    if (!Aligned(input, 4))
        return STATUS_DATATYPE_MISALIGNMENT;
    if (inputLength != MSPY_COMMAND_VALUE_LENGTH)
        return STATUS_INVALID_PARAMETER;
    if (code == MSPY_CMD_SET_MAX_RECORDS) {
        /* TakeAllowance reads the limit without a lock, hence the interlocked store. Records
           already out are not recalled: with 50 out and a stored limit of 20, further ones are
           refused until the count falls to 19. */
        InterlockedExchange(&MSpy.MaxRecords, MSpyBoundMaxRecords(command->Value));
        return STATUS_SUCCESS;
    }
    if (!MSpyIsNameQueryMethod(command->Value))
        return STATUS_INVALID_PARAMETER;
    InterlockedExchange(&MSpy.NameQueryMethod, (LONG)command->Value);
    return STATUS_SUCCESS;
}

static NTSTATUS NewVolumes(const MSPY_COMMAND* command, ULONG inputLength, const void* input, PVOID output,
                           ULONG outputLength)
{
    ULONG answer;
    if (!Aligned(input, 4) || !Aligned(output, 4))
        return STATUS_DATATYPE_MISALIGNMENT;
    if (inputLength != MSPY_COMMAND_VALUE_LENGTH || !output || outputLength != sizeof(ULONG))
        return STATUS_INVALID_PARAMETER;
    /* Off and on are stored and then answered like a query, so the caller reads the setting back
       in the same call. */
    if (command->Value == MSPY_NEW_VOLUMES_OFF || command->Value == MSPY_NEW_VOLUMES_ON)
        InterlockedExchange(&MSpy.AttachNewVolumes, (LONG)command->Value);
    else if (command->Value != MSPY_NEW_VOLUMES_QUERY)
        return STATUS_SUCCESS;
    answer = (ULONG)MSpy.AttachNewVolumes;
    return MSpyCopyProtected(output, &answer, sizeof(answer));
}

NTSTATUS MSpyMessage(PVOID portCookie, PVOID input, ULONG inputLength, PVOID output, ULONG outputLength,
                     PULONG returned)
{
    MSPY_COMMAND command = {0};
    NTSTATUS status;
    ULONG copyLength;

    UNREFERENCED_PARAMETER(portCookie);
    *returned = 0;
    if (!input || inputLength < sizeof(ULONG))
        return STATUS_INVALID_PARAMETER;
    copyLength = inputLength < sizeof(command) ? inputLength : sizeof(command);
    status = MSpyCopyProtected(&command, input, copyLength);
    if (!NT_SUCCESS(status))
        return status;

    switch (command.Command) {
    case MSPY_CMD_RESET_STATISTICS:
        for (ULONG i = 0; i < MSPY_STATISTICS_COUNT; ++i)
            InterlockedExchange(&MSpy.Statistics[i], 0);
        return STATUS_SUCCESS;

    case MSPY_CMD_GET_RECORDS:
        if (!output || outputLength == 0)
            return STATUS_INVALID_PARAMETER;
        if (!Aligned(output, MSpyCallerIs32Bit() ? 4 : 8))
            return STATUS_DATATYPE_MISALIGNMENT;
        return MSpyCopyRecords(output, outputLength, returned);

    case MSPY_CMD_GET_VERSION: {
        USHORT version[2] = {MSPY_VERSION_MAJOR, MSPY_VERSION_MINOR};
        if (!output || outputLength < MSPY_VERSION_LENGTH)
            return STATUS_INVALID_PARAMETER;
        if (!Aligned(output, 4))
            return STATUS_DATATYPE_MISALIGNMENT;
        status = MSpyCopyProtected(output, version, sizeof(version));
        if (NT_SUCCESS(status))
            *returned = MSPY_VERSION_LENGTH;
        return status;
    }

    case MSPY_CMD_SET_MAX_RECORDS:
    case MSPY_CMD_SET_NAME_QUERY_METHOD:
        return SetValue(&command, inputLength, input, command.Command);

    case MSPY_CMD_NEW_VOLUMES:
        return NewVolumes(&command, inputLength, input, output, outputLength);

    case MSPY_CMD_CAPTURE_STACKS:
        if (!Aligned(input, 4) || !Aligned(output, 4))
            return STATUS_DATATYPE_MISALIGNMENT;
        if (inputLength != MSPY_COMMAND_VALUE_LENGTH || !output || outputLength != sizeof(ULONG))
            return STATUS_INVALID_PARAMETER;
        return MSpyStackSwitch(command.Value, output, returned);

    case MSPY_CMD_GET_STATISTICS: {
        ULONG counters[MSPY_STATISTICS_COUNT];
        if (!output || outputLength < MSPY_STATISTICS_LENGTH)
            return STATUS_INVALID_PARAMETER;
        for (ULONG i = 0; i < MSPY_STATISTICS_COUNT; ++i)
            counters[i] = (ULONG)MSpy.Statistics[i];
        status = MSpyCopyProtected(output, counters, sizeof(counters));
        if (NT_SUCCESS(status))
            *returned = MSPY_STATISTICS_LENGTH;
        return status;
    }

    default:
        return STATUS_INVALID_PARAMETER;
    }
}
