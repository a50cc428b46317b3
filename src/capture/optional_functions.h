// System functions the program uses only where the system has them, loaded at start-up.
#pragma once
#include <windows.h>

#include "base/system_library.h"

using TStopTraceW = ULONG(WINAPI*)(ULONGLONG, LPCWSTR, void*);
using TSetLayeredWindowAttributes = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
using TFilterLoad = HRESULT(WINAPI*)(LPCWSTR);
using TFilterUnload = HRESULT(WINAPI*)(LPCWSTR);
using TFilterConnectCommunicationPort = HRESULT(WINAPI*)(LPCWSTR, DWORD, LPCVOID, WORD, LPSECURITY_ATTRIBUTES, HANDLE*);
using TFilterSendMessage = HRESULT(WINAPI*)(HANDLE, LPVOID, DWORD, LPVOID, DWORD, LPDWORD);
using TFilterVolumeFindFirst = HRESULT(WINAPI*)(int, LPVOID, DWORD, LPDWORD, HANDLE*);
using TFilterVolumeFindNext = HRESULT(WINAPI*)(HANDLE, int, LPVOID, DWORD, LPDWORD);
using TFilterVolumeFindClose = HRESULT(WINAPI*)(HANDLE);
using TFilterVolumeInstanceFindFirst = HRESULT(WINAPI*)(LPCWSTR, int, LPVOID, DWORD, LPDWORD, HANDLE*);
using TFilterVolumeInstanceFindNext = HRESULT(WINAPI*)(HANDLE, int, LPVOID, DWORD, LPDWORD);
using TFilterVolumeInstanceFindClose = HRESULT(WINAPI*)(HANDLE);
using TFilterAttach = HRESULT(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPWSTR);
using TFilterDetach = HRESULT(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR);

// Null when the library or the function is missing.
struct TOptionalFunctions {
    // Each module handle is kept because the functions after it are valid only while that library
    // stays loaded.
    HMODULE Advapi32;
    // Declared with plain types, so this header does not need evntrace.h. When it is null,
    // LoadedStopTraceW uses ControlTraceW instead.
    TStopTraceW StopTraceW;
    HMODULE User32;
    TSetLayeredWindowAttributes SetLayeredWindowAttributes;
    HMODULE FltLib;
    // The filter functions return an HRESULT, not a Win32 error code, so test them with SUCCEEDED
    // or FAILED.
    TFilterLoad FilterLoad;
    TFilterUnload FilterUnload;
    TFilterConnectCommunicationPort FilterConnectCommunicationPort;
    // Takes the port handle that FilterConnectCommunicationPort gives out.
    TFilterSendMessage FilterSendMessage;
    // FindFirst opens a search handle, FindNext continues with it, and FindClose must release it.
    // The int is the information class, which decides the layout of the returned buffer.
    TFilterVolumeFindFirst FilterVolumeFindFirst;
    TFilterVolumeFindNext FilterVolumeFindNext;
    TFilterVolumeFindClose FilterVolumeFindClose;
    TFilterVolumeInstanceFindFirst FilterVolumeInstanceFindFirst;
    TFilterVolumeInstanceFindNext FilterVolumeInstanceFindNext;
    TFilterVolumeInstanceFindClose FilterVolumeInstanceFindClose;
    TFilterAttach FilterAttach;
    TFilterDetach FilterDetach;
};

// Static storage starts zeroed, so before loading every pointer reads as null, the same as a
// missing function.
extern TOptionalFunctions Optional;

// Call it before the first use of Optional.
void LoadOptionalFunctions();
// Clears the filter-manager pointers and frees FltLib.dll, then User32.dll, then Advapi32.dll.
void FreeOptionalFunctions();
