/* A stand-in for the filter manager's user-mode library, for tests under Wine (whose
 * own aborts on most calls). It speaks to the stand-in filter manager's control device
 * (tests/kernel/fltmgr); loading and unloading go through the service manager. */
#include <windows.h>
#include <fltuser.h>
#include <winternl.h>

#include "flt_standin_protocol.h"

#define STANDIN_EXPORT __declspec(dllexport)

/* Built a second time as the "planted" library, whose FilterLoad answers only this. */
#define PLANTED_ANSWER ((HRESULT)0x8BADF00D)

ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status);

/* Turns a driver status into the HRESULT the library's callers expect. Zero and positive values,
   thus also informational ones, become S_OK. A filter manager status keeps its severity bit and
   its code: 0xC01C000D gives 0x8000000D, and with the facility added 0x801F000D. */
static HRESULT FromNtStatus(LONG status)
{
    if (status >= 0)
        return S_OK;
    /* The filter manager's own statuses keep their code in the library's facility. */
    if ((status & 0x0FFF0000) == 0x001C0000)
        return (HRESULT)((status & 0x8000FFFF) | 0x001F0000);
    /* Other statuses take the way through Win32 error codes: STATUS_INVALID_PARAMETER becomes
       error 87 and thus 0x80070057. */
    return HRESULT_FROM_WIN32(RtlNtStatusToDosError(status));
}

/* Call it directly after the failing function, before a close or free that could change the
   thread's last error. A last error of zero becomes E_FAIL, because HRESULT_FROM_WIN32(0) would be
   S_OK and hide the failure. */
static HRESULT LastError(void)
{
    DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

/* Opens a handle of its own on each call. The driver keeps a connection with the file object
   behind the handle, so separate opens can be separate clients. */
static HANDLE OpenControl(void)
{
    return CreateFileW(FLTSI_DOS_NAME, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       OPEN_EXISTING, 0, NULL);
}

/* One request on a temporary handle: open, send, close. It suits requests that need no connection.
   The byte count is stored on success alone, and returned may be NULL. */
static HRESULT Control(DWORD code, const void* input, DWORD inputBytes, void* output, DWORD outputBytes,
                       DWORD* returned)
{
    HANDLE control = OpenControl();
    DWORD bytes = 0;
    BOOL done;
    if (control == INVALID_HANDLE_VALUE)
        return LastError();
    done = DeviceIoControl(control, code, (void*)input, inputBytes, output, outputBytes, &bytes, NULL);
    if (!done) {
        /* The error is taken before CloseHandle, which may replace it. */
        HRESULT result = LastError();
        CloseHandle(control);
        return result;
    }
    CloseHandle(control);
    if (returned)
        *returned = bytes;
    return S_OK;
}

STANDIN_EXPORT HRESULT WINAPI FilterLoad(LPCWSTR name)
{
#ifdef PLANTED
    (void)name;
    return PLANTED_ANSWER;
#else
    SC_HANDLE manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, name, SERVICE_START) : NULL;
    HRESULT result = S_OK;
    /* If the manager could not be opened, service is NULL too, and LastError reports the failure
       of OpenSCManagerW. The result has to be fixed before the handles are closed below. */
    if (!service || !StartServiceW(service, 0, NULL))
        result = LastError();
    if (service)
        CloseServiceHandle(service);
    if (manager)
        CloseServiceHandle(manager);
    return result;
#endif
}

STANDIN_EXPORT HRESULT WINAPI FilterUnload(LPCWSTR name)
{
    SC_HANDLE manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_CONNECT);
    /* SERVICE_QUERY_STATUS is for the polling below: without it the first query would fail and end
       the wait at once. */
    SC_HANDLE service = manager ? OpenServiceW(manager, name, SERVICE_STOP | SERVICE_QUERY_STATUS) : NULL;
    SERVICE_STATUS status;
    HRESULT result = S_OK;
    if (!service || !ControlService(service, SERVICE_CONTROL_STOP, &status))
        result = LastError();
    /* The real call returns once the driver has gone, which on a loaded machine may take a
     * while: asked again until then, within the tests' common limit. */
    ULONGLONG end = GetTickCount64() + 30000;
    /* result does not change inside the loop, so the breaks end it: the service has stopped, the
       query fails, or the time is up. In all three cases the accepted stop request is still
       reported as S_OK. */
    while (result == S_OK) {
        if (!QueryServiceStatus(service, &status) || status.dwCurrentState == SERVICE_STOPPED ||
            GetTickCount64() >= end)
            break;
        Sleep(10);
    }
    if (service)
        CloseServiceHandle(service);
    if (manager)
        CloseServiceHandle(manager);
    return result;
}

STANDIN_EXPORT HRESULT WINAPI FilterConnectCommunicationPort(LPCWSTR portName, DWORD options, LPCVOID context,
                                                             WORD contextBytes, LPSECURITY_ATTRIBUTES security,
                                                             HANDLE* port)
{
    HANDLE control;
    DWORD bytes = 0;
    (void)options;
    (void)context;
    (void)contextBytes;
    (void)security;
    *port = INVALID_HANDLE_VALUE;
    /* The control handle itself becomes the port handle. The caller owns it, and closing it is
       what disconnects the client in the driver. */
    control = OpenControl();
    if (control == INVALID_HANDLE_VALUE)
        return LastError();
    /* The name travels with its terminator, and the driver strips trailing zeros before comparing. */
    if (!DeviceIoControl(control, FLTSI_IOCTL_CONNECT, (void*)portName,
                         (DWORD)((lstrlenW(portName) + 1) * sizeof(WCHAR)), NULL, 0, &bytes, NULL)) {
        HRESULT result = LastError();
        CloseHandle(control);
        return result;
    }
    *port = control;
    return S_OK;
}

STANDIN_EXPORT HRESULT WINAPI FilterSendMessage(HANDLE port, LPVOID input, DWORD inputBytes, LPVOID output,
                                                DWORD outputBytes, LPDWORD returned)
{
    FLTSI_SEND request;
    FLTSI_REPLY* reply;
    DWORD bytes = 0;
    /* The reply is a fixed header with the caller's output bytes directly behind it. */
    DWORD replyBytes = sizeof(FLTSI_REPLY) + outputBytes;
    HRESULT result;

    *returned = 0;
    /* Input has a fixed size in the request, so a longer message is refused before anything is
       sent. *returned is already 0 here and stays so on each failing path. */
    if (inputBytes > sizeof(request.Input))
        return E_INVALIDARG;
    ZeroMemory(&request, sizeof(request));
    request.InputLength = inputBytes;
    request.OutputLength = outputBytes;
    /* A NULL output pointer has to be told to the driver explicitly, since the reply buffer exists
       in either case. */
    request.Flags = output ? 0 : FLTSI_SEND_NO_OUTPUT;
    if (input)
        CopyMemory(request.Input, input, inputBytes);
    /* Up to eight bytes of what the caller's buffer holds go along, so that the message routine
       finds them in its output buffer. */
    if (output)
        CopyMemory(request.OutputPreset, output, outputBytes < 8 ? outputBytes : 8);
    reply = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, replyBytes);
    if (!reply)
        return E_OUTOFMEMORY;
    if (!DeviceIoControl(port, FLTSI_IOCTL_SEND, &request, sizeof(request), reply, replyBytes, &bytes, NULL)) {
        result = LastError();
    } else {
        /* The part behind the header. The comparison keeps a short answer from wrapping below
           zero; when no output was asked for, this is 0. */
        DWORD written = bytes > sizeof(FLTSI_REPLY) ? bytes - (DWORD)sizeof(FLTSI_REPLY) : 0;
        result = FromNtStatus(reply->Status);
        /* The driver wrote into the caller's buffer, whatever it reports. */
        if (output)
            CopyMemory(output, reply + 1, written < outputBytes ? written : outputBytes);
        /* The count is limited to the caller's buffer. After a failing status it stays 0, although
           output bytes may have been copied. */
        if (result == S_OK)
            *returned = reply->Returned < outputBytes ? reply->Returned : outputBytes;
    }
    HeapFree(GetProcessHeap(), 0, reply);
    return result;
}

/* Enumerations: the handle is a heap block with the list and the next index. */
typedef struct STANDIN_FIND {
    /* Index of the entry to hand out next. It advances after a successful copy, so a find-next
       call with too small a buffer can be repeated for the same entry. */
    DWORD Next;
    /* Set for instance lists. A list of volume names ends at an empty string instead. */
    DWORD Count;
    /* Holds either zero-terminated names one after another or an array of FLTSI_INSTANCE. The
       block is allocated zeroed. */
    BYTE List[4096];
} STANDIN_FIND;

static HRESULT NoMoreItems(void)
{
    return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
}

/* Walks the names from the start, skipping those already handed out. With one name in the list,
   Next = 0 finds it, while Next = 1 lands on the empty string behind it and ends the enumeration.
   *returned receives the needed size even when the buffer is too small. */
static HRESULT VolumeEntry(STANDIN_FIND* find, LPVOID buffer, DWORD bufferBytes, LPDWORD returned)
{
    const WCHAR* name = (const WCHAR*)find->List;
    FILTER_VOLUME_BASIC_INFORMATION* basic = buffer;
    DWORD chars, needed;
    for (DWORD i = 0; i < find->Next && *name; ++i)
        name += lstrlenW(name) + 1;
    if (!*name)
        return NoMoreItems();
    chars = (DWORD)lstrlenW(name);
    needed = (DWORD)(FIELD_OFFSET(FILTER_VOLUME_BASIC_INFORMATION, FilterVolumeName) + chars * sizeof(WCHAR));
    *returned = needed;
    if (needed > bufferBytes)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    /* The length is in bytes, and the name is copied without a terminator. */
    basic->FilterVolumeNameLength = (USHORT)(chars * sizeof(WCHAR));
    CopyMemory(basic->FilterVolumeName, name, chars * sizeof(WCHAR));
    ++find->Next;
    return S_OK;
}

STANDIN_EXPORT HRESULT WINAPI FilterVolumeFindFirst(FILTER_VOLUME_INFORMATION_CLASS infoClass, LPVOID buffer,
                                                    DWORD bufferBytes, LPDWORD returned, HANDLE* handle)
{
    STANDIN_FIND* find;
    HRESULT result;
    *handle = INVALID_HANDLE_VALUE;
    if (infoClass != FilterVolumeBasicInformation)
        return E_INVALIDARG;
    find = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(*find));
    if (!find)
        return E_OUTOFMEMORY;
    /* The last four bytes are withheld from the driver and remain zero. They form two terminators,
       so the walk in VolumeEntry stops even if the answer fills the rest. */
    result = Control(FLTSI_IOCTL_VOLUMES, NULL, 0, find->List, sizeof(find->List) - 4, NULL);
    if (result == S_OK)
        result = VolumeEntry(find, buffer, bufferBytes, returned);
    /* On failure the list is freed and the handle stays INVALID_HANDLE_VALUE. That includes an
       empty list, which already fails here with ERROR_NO_MORE_ITEMS. On success the caller owns
       the block until the matching close. */
    if (result != S_OK) {
        HeapFree(GetProcessHeap(), 0, find);
        return result;
    }
    *handle = find;
    return S_OK;
}

STANDIN_EXPORT HRESULT WINAPI FilterVolumeFindNext(HANDLE handle, FILTER_VOLUME_INFORMATION_CLASS infoClass,
                                                   LPVOID buffer, DWORD bufferBytes, LPDWORD returned)
{
    if (infoClass != FilterVolumeBasicInformation)
        return E_INVALIDARG;
    return VolumeEntry(handle, buffer, bufferBytes, returned);
}

STANDIN_EXPORT HRESULT WINAPI FilterVolumeFindClose(HANDLE handle)
{
    HeapFree(GetProcessHeap(), 0, handle);
    return S_OK;
}

/* Writes a fixed header followed by three texts without terminators; their offsets count from the
   start of the buffer. For "MSpy - Top instance" (38 bytes) and "385000" (12 bytes), the altitude
   starts 38 bytes after the name and the filter name 12 bytes after that. */
static HRESULT InstanceEntry(STANDIN_FIND* find, LPVOID buffer, DWORD bufferBytes, LPDWORD returned)
{
    const FLTSI_INSTANCE* instance = (const FLTSI_INSTANCE*)find->List + find->Next;
    INSTANCE_FULL_INFORMATION* full = buffer;
    const WCHAR* texts[3];
    USHORT* lengths[3];
    USHORT* offsets[3];
    DWORD at = sizeof(*full);
    if (find->Next >= find->Count)
        return NoMoreItems();
    texts[0] = (const WCHAR*)instance->InstanceName;
    texts[1] = (const WCHAR*)instance->Altitude;
    texts[2] = (const WCHAR*)instance->FilterName;
    lengths[0] = &full->InstanceNameLength;
    lengths[1] = &full->AltitudeLength;
    lengths[2] = &full->FilterNameLength;
    offsets[0] = &full->InstanceNameBufferOffset;
    offsets[1] = &full->AltitudeBufferOffset;
    offsets[2] = &full->FilterNameBufferOffset;
    if (bufferBytes < sizeof(*full))
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    /* Leaves NextEntryOffset at zero, which marks a single entry, and the volume name fields
       empty. */
    ZeroMemory(full, sizeof(*full));
    for (int i = 0; i < 3; ++i) {
        DWORD bytes = (DWORD)(lstrlenW(texts[i]) * sizeof(WCHAR));
        /* Next has not moved yet, so the same entry is offered again, though earlier texts may
           already be in the buffer. */
        if (at + bytes > bufferBytes)
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        CopyMemory((BYTE*)buffer + at, texts[i], bytes);
        *lengths[i] = (USHORT)bytes;
        *offsets[i] = (USHORT)at;
        at += bytes;
    }
    *returned = at;
    ++find->Next;
    return S_OK;
}

STANDIN_EXPORT HRESULT WINAPI FilterVolumeInstanceFindFirst(LPCWSTR volume, INSTANCE_INFORMATION_CLASS infoClass,
                                                            LPVOID buffer, DWORD bufferBytes, LPDWORD returned,
                                                            LPHANDLE handle)
{
    STANDIN_FIND* find;
    DWORD bytes = 0;
    HRESULT result;
    *handle = INVALID_HANDLE_VALUE;
    if (infoClass != InstanceFullInformation)
        return E_INVALIDARG;
    find = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(*find));
    if (!find)
        return E_OUTOFMEMORY;
    result = Control(FLTSI_IOCTL_INSTANCES, volume, (DWORD)((lstrlenW(volume) + 1) * sizeof(WCHAR)), find->List,
                     sizeof(find->List), &bytes);
    /* bytes is still 0 when the request failed. The driver sends whole records, so the division
       gives their number. */
    find->Count = bytes / sizeof(FLTSI_INSTANCE);
    if (result == S_OK)
        result = InstanceEntry(find, buffer, bufferBytes, returned);
    if (result != S_OK) {
        HeapFree(GetProcessHeap(), 0, find);
        return result;
    }
    *handle = find;
    return S_OK;
}

STANDIN_EXPORT HRESULT WINAPI FilterVolumeInstanceFindNext(HANDLE handle, INSTANCE_INFORMATION_CLASS infoClass,
                                                           LPVOID buffer, DWORD bufferBytes, LPDWORD returned)
{
    if (infoClass != InstanceFullInformation)
        return E_INVALIDARG;
    return InstanceEntry(handle, buffer, bufferBytes, returned);
}

STANDIN_EXPORT HRESULT WINAPI FilterVolumeInstanceFindClose(HANDLE handle)
{
    HeapFree(GetProcessHeap(), 0, handle);
    return S_OK;
}

/* A failure can arrive on two levels: the request itself fails, or it succeeds and carries the
   status of the attach or detach in its output. Both end up in one HRESULT. */
static HRESULT AttachOrDetach(DWORD code, LPCWSTR volume)
{
    LONG status = 0;
    HRESULT result = Control(code, volume, (DWORD)((lstrlenW(volume) + 1) * sizeof(WCHAR)), &status, sizeof(status),
                             NULL);
    return result == S_OK ? FromNtStatus(status) : result;
}

STANDIN_EXPORT HRESULT WINAPI FilterAttach(LPCWSTR filter, LPCWSTR volume, LPCWSTR instance, DWORD createdBytes,
                                           LPWSTR created)
{
    (void)filter;
    (void)instance;
    (void)createdBytes;
    (void)created;
    /* The names and the created buffer are not used. The driver attaches under its default
       instance name, so a second attach to the volume ends in a name collision. */
    return AttachOrDetach(FLTSI_IOCTL_ATTACH, volume);
}

STANDIN_EXPORT HRESULT WINAPI FilterDetach(LPCWSTR filter, LPCWSTR volume, LPCWSTR instance)
{
    (void)filter;
    (void)instance;
    /* No instance name is sent: the driver detaches all instances on the volume. */
    return AttachOrDetach(FLTSI_IOCTL_DETACH, volume);
}
