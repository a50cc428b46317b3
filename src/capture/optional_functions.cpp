/*
 * Looks up system functions by name at run time, so that the program can start where a library or
 * an export is missing. LoadOptionalFunctions opens each library and Find stores the address or
 * null in the shared Optional table; callers test a pointer before using it. FreeOptionalFunctions
 * undoes this. Nothing here locks the table, so loading must be done before other threads use it
 * and freeing after they have finished.
 */
#include "capture/optional_functions.h"

TOptionalFunctions Optional;

namespace {

// The type T is taken on faith: a function type that differs from the real export compiles and
// fails only when called. A null module gives a null pointer, so the loader needs no checks.
template <typename T>
void Find(HMODULE module, const char* name, T& function)
{
    function = module ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

void LoadOptionalFunctions()
{
    Optional.Advapi32 = LoadSystemLibrary(L"Advapi32.dll");
    Find(Optional.Advapi32, "StopTraceW", Optional.StopTraceW);
    Optional.User32 = LoadSystemLibrary(L"User32.dll");
    Find(Optional.User32, "SetLayeredWindowAttributes", Optional.SetLayeredWindowAttributes);
    Optional.FltLib = LoadSystemLibrary(L"FltLib.dll");
    HMODULE fltLib = Optional.FltLib;
    // Without FltLib.dll the twelve pointers from here on all become null.
    Find(fltLib, "FilterLoad", Optional.FilterLoad);
    Find(fltLib, "FilterUnload", Optional.FilterUnload);
    Find(fltLib, "FilterConnectCommunicationPort", Optional.FilterConnectCommunicationPort);
    Find(fltLib, "FilterSendMessage", Optional.FilterSendMessage);
    Find(fltLib, "FilterVolumeFindFirst", Optional.FilterVolumeFindFirst);
    Find(fltLib, "FilterVolumeFindNext", Optional.FilterVolumeFindNext);
    Find(fltLib, "FilterVolumeFindClose", Optional.FilterVolumeFindClose);
    Find(fltLib, "FilterVolumeInstanceFindFirst", Optional.FilterVolumeInstanceFindFirst);
    Find(fltLib, "FilterVolumeInstanceFindNext", Optional.FilterVolumeInstanceFindNext);
    Find(fltLib, "FilterVolumeInstanceFindClose", Optional.FilterVolumeInstanceFindClose);
    Find(fltLib, "FilterAttach", Optional.FilterAttach);
    Find(fltLib, "FilterDetach", Optional.FilterDetach);
}

void FreeOptionalFunctions()
{
    // The handles are copied first because the fields are cleared before the libraries are freed.
    HMODULE fltLib = Optional.FltLib;
    HMODULE user32 = Optional.User32;
    HMODULE advapi32 = Optional.Advapi32;
    // Cleared before FreeLibrary, so that no pointer in the table leads into an unloaded library.
    Optional.FilterLoad = nullptr;
    Optional.FilterUnload = nullptr;
    Optional.FilterConnectCommunicationPort = nullptr;
    Optional.FilterSendMessage = nullptr;
    Optional.FilterVolumeFindFirst = nullptr;
    Optional.FilterVolumeFindNext = nullptr;
    Optional.FilterVolumeFindClose = nullptr;
    Optional.FilterVolumeInstanceFindFirst = nullptr;
    Optional.FilterVolumeInstanceFindNext = nullptr;
    Optional.FilterVolumeInstanceFindClose = nullptr;
    Optional.FilterAttach = nullptr;
    Optional.FilterDetach = nullptr;
    Optional.FltLib = nullptr;
    if (fltLib)
        FreeLibrary(fltLib);
    Optional.SetLayeredWindowAttributes = nullptr;
    Optional.User32 = nullptr;
    if (user32)
        FreeLibrary(user32);
    Optional.StopTraceW = nullptr;
    Optional.Advapi32 = nullptr;
    if (advapi32)
        FreeLibrary(advapi32);
}
