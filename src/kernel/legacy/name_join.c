/* Joining a prefix and a device name that a caller sent, into a counted string of
 * pool. Used by every build of the driver, so the tests run the product's arithmetic. */
#include "vant.h"

#include "checked_size.h"
#include "trace.h"

_IRQL_requires_max_(APC_LEVEL)
_Must_inspect_result_
NTSTATUS VantJoinName(_In_reads_(prefixChars) const WCHAR* prefix, _In_ SIZE_T prefixChars,
                      _In_reads_(nameChars) const WCHAR* name, _In_ SIZE_T nameChars, _Out_ UNICODE_STRING* joined)
{
    SIZE_T bytes = 0;
    WCHAR* buffer = NULL;
    NTSTATUS status = STATUS_SUCCESS;

    RtlZeroMemory(joined, sizeof(*joined));
    if (!VantJoinedNameBytes(prefixChars, nameChars, &bytes) || bytes == 0) {
        status = STATUS_NAME_TOO_LONG;
        VantTraceFailure("VantJoinedNameBytes", status);
        goto Exit;
    }
    buffer = ExAllocatePoolWithTag(PagedPool, bytes, VANT_TAG_ATTACH);
    if (!buffer) {
        status = STATUS_INSUFFICIENT_RESOURCES;
        VantTraceFailure("ExAllocatePoolWithTag", status);
        goto Exit;
    }
    RtlCopyMemory(buffer, prefix, prefixChars * sizeof(WCHAR));
    RtlCopyMemory(buffer + prefixChars, name, nameChars * sizeof(WCHAR));
    joined->Buffer = buffer;
    joined->Length = joined->MaximumLength = (USHORT)bytes;
Exit:
    return status;
}

_IRQL_requires_max_(APC_LEVEL)
void VantFreeJoinedName(_Inout_ UNICODE_STRING* joined)
{
    if (joined->Buffer)
        ExFreePoolWithTag(joined->Buffer, VANT_TAG_ATTACH);
    RtlZeroMemory(joined, sizeof(*joined));
}
