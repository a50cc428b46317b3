/* Who may open the control device: the local system and the Administrators group.
 * Every control code hands out other users' file names, data and kernel addresses, or
 * attaches the driver, so nobody else may open it; the descriptor is set before the
 * device can be opened at all. */
#include "vant.h"

#include "trace.h"

/* A SID with room for two sub-authorities, written out: the kernel's exported copies
 * are not filled in on every host. */
typedef struct VANT_SID {
    UCHAR Revision;
    UCHAR SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    ULONG SubAuthority[2];
} VANT_SID;

static const VANT_SID LocalSystemSid = {SID_REVISION, 1, {SECURITY_NT_AUTHORITY}, {SECURITY_LOCAL_SYSTEM_RID, 0}};
static const VANT_SID AdministratorsSid = {SID_REVISION, 2, {SECURITY_NT_AUTHORITY},
                                           {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}};

#define SID_BYTES(sid) (FIELD_OFFSET(VANT_SID, SubAuthority) + (sid).SubAuthorityCount * sizeof(ULONG))
#define ACE_BYTES(sid) (FIELD_OFFSET(ACCESS_ALLOWED_ACE, SidStart) + SID_BYTES(sid))

/* The descriptor "D:P(A;;GA;;;SY)(A;;GA;;;BA)": a protected list that allows all
 * access to the local system and the administrators, and nothing to anybody else. */
_IRQL_requires_max_(PASSIVE_LEVEL)
_Must_inspect_result_
NTSTATUS VantRestrictDeviceAccess(_In_ PDEVICE_OBJECT device)
{
    ULONG aclBytes = (ULONG)(sizeof(ACL) + ACE_BYTES(LocalSystemSid) + ACE_BYTES(AdministratorsSid));
    SECURITY_DESCRIPTOR descriptor;
    PACL acl = NULL;
    HANDLE handle = NULL;
    NTSTATUS status;

    acl = ExAllocatePoolWithTag(PagedPool, aclBytes, VANT_TAG_SECURITY);
    if (!acl) {
        status = STATUS_INSUFFICIENT_RESOURCES;
        VantTraceFailure("ExAllocatePoolWithTag", status);
        goto Exit;
    }
    status = RtlCreateAcl(acl, aclBytes, ACL_REVISION);
    if (!NT_SUCCESS(status)) {
        VantTraceFailure("RtlCreateAcl", status);
        goto Exit;
    }
    status = RtlAddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, (PSID)&LocalSystemSid);
    if (NT_SUCCESS(status))
        status = RtlAddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, (PSID)&AdministratorsSid);
    if (!NT_SUCCESS(status)) {
        VantTraceFailure("RtlAddAccessAllowedAce", status);
        goto Exit;
    }
    status = RtlCreateSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    if (NT_SUCCESS(status))
        status = RtlSetDaclSecurityDescriptor(&descriptor, TRUE, acl, FALSE);
    if (!NT_SUCCESS(status)) {
        VantTraceFailure("RtlSetDaclSecurityDescriptor", status);
        goto Exit;
    }
    /* Nothing the directory above would pass down may widen the list. */
    descriptor.Control |= SE_DACL_PROTECTED;

    status = ObOpenObjectByPointer(device, OBJ_KERNEL_HANDLE, NULL, WRITE_DAC, NULL, KernelMode, &handle);
    if (!NT_SUCCESS(status)) {
        VantTraceFailure("ObOpenObjectByPointer", status);
        handle = NULL;
        goto Exit;
    }
    status = ZwSetSecurityObject(handle, DACL_SECURITY_INFORMATION, &descriptor);
    if (!NT_SUCCESS(status))
        VantTraceFailure("ZwSetSecurityObject", status);
Exit:
    if (handle)
        ZwClose(handle);
    if (acl)
        ExFreePoolWithTag(acl, VANT_TAG_SECURITY);
    return status;
}
