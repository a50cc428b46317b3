#include "app/single_instance.h"

#include <aclapi.h>
#include <sddl.h>

#include "app/run_application.h"
#include "ui/main_window/main_window.h"

namespace {

bool IsAdministratorsOrSystem(PSID sid)
{
    return sid && (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid));
}

// The mutex exists: it is the program's own only when administrators or the system own
// it (every instance creates it so). One that cannot even be opened was made by
// somebody else, for the program's own grants administrators full access.
bool IsOwnMutex(HANDLE mutex)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    bool own = IsAdministratorsOrSystem(owner);
    LocalFree(descriptor);
    return own;
}

HANDLE CreateInstanceMutex(TInstanceState* state)
{
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(InstanceMutexAccess, SDDL_REVISION_1, &descriptor,
                                                             nullptr))
        attributes.lpSecurityDescriptor = descriptor;
    HANDLE mutex = CreateMutexW(&attributes, FALSE, InstanceMutexName);
    DWORD error = GetLastError();
    if (descriptor)
        LocalFree(descriptor);
    if (mutex && error == ERROR_ALREADY_EXISTS)
        *state = IsOwnMutex(mutex) ? TInstanceState::Elsewhere : TInstanceState::MutexTaken;
    else if (!mutex && error == ERROR_ACCESS_DENIED)
        *state = TInstanceState::MutexTaken;
    return mutex;
}

// The same file: the same volume and file index, whatever the paths look like.
bool IsSameFile(const wchar_t* a, const wchar_t* b)
{
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    for (int i = 0; i < 2; ++i) {
        HANDLE file = CreateFileW(i ? b : a, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        BOOL known = GetFileInformationByHandle(file, i ? &second : &first);
        CloseHandle(file);
        if (!known)
            return false;
    }
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

bool IsElevated(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD bytes = 0;
    bool elevated = false;
    if (GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &bytes)) {
        elevated = elevation.TokenIsElevated != 0;
    } else {
        // Before Windows Vista a token is elevated when its administrators group is on.
        HANDLE impersonation = nullptr;
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD sidBytes = sizeof(sid);
        BOOL member = FALSE;
        if (DuplicateToken(token, SecurityIdentification, &impersonation)) {
            if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &sidBytes) &&
                CheckTokenMembership(impersonation, sid, &member))
                elevated = member != FALSE;
            CloseHandle(impersonation);
        }
    }
    CloseHandle(token);
    return elevated;
}

}  // namespace

bool IsThisProgramElevated(DWORD processId, wchar_t* image, size_t imageCapacity)
{
    image[0] = L'\0';
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return false;
    DWORD size = static_cast<DWORD>(imageCapacity);
    if (!QueryFullProcessImageNameW(process, 0, image, &size))
        image[0] = L'\0';
    wchar_t own[MAX_PATH];
    DWORD ownLength = GetModuleFileNameW(nullptr, own, MAX_PATH);
    bool same = image[0] && ownLength > 0 && ownLength < MAX_PATH && IsSameFile(image, own) && IsElevated(process);
    CloseHandle(process);
    return same;
}

void CheckInstance(TInstanceCheck* check)
{
    check->State = TInstanceState::None;
    check->Window = nullptr;
    check->Image[0] = L'\0';
    check->Mutex = CreateInstanceMutex(&check->State);
    if (check->State == TInstanceState::MutexTaken)
        return;
    // Every window of the class is looked at: a planted one may come first.
    HWND squatter = nullptr;
    wchar_t squatterImage[MAX_PATH] = L"";
    for (HWND window = FindWindowExW(nullptr, nullptr, MainWindowClassName, nullptr); window;
         window = FindWindowExW(nullptr, window, MainWindowClassName, nullptr)) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        wchar_t image[MAX_PATH];
        if (processId != GetCurrentProcessId() && IsThisProgramElevated(processId, image, MAX_PATH)) {
            check->State = TInstanceState::Running;
            check->Window = window;
            return;
        }
        if (!squatter) {
            squatter = window;
            wcscpy(squatterImage, image);
        }
    }
    if (squatter) {
        check->State = TInstanceState::Squatted;
        check->Window = squatter;
        wcscpy(check->Image, squatterImage);
    }
}
