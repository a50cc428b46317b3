// Takes the program's single-instance names as any user could: "window" registers a
// window of the main window's class, "mutex" creates the instance mutex with an empty
// access list. Then waits until it is ended.
#include <windows.h>
#include <sddl.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int)
{
    if (wcsstr(commandLine, L"mutex")) {
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, FALSE};
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1,
                                                                  &attributes.lpSecurityDescriptor, nullptr))
            return 2;
        if (!CreateMutexW(&attributes, FALSE, L"Global\\VantrelGUIInstance"))
            return 3;
    } else {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = L"VantrelGUIWindow";
        if (!RegisterClassW(&windowClass) ||
            !CreateWindowW(L"VantrelGUIWindow", L"Vantrel", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           instance, nullptr))
            return 4;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
