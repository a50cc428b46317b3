// Telling the running instance from a name somebody else took. Anyone may create a
// window of the main window's class or, in another session or before the program
// starts, the machine-wide instance mutex: neither proves that Vantrel runs.
#pragma once
#include <windows.h>

enum class TInstanceState {
    None,        // no instance: this one runs
    Running,     // an instance runs here, Window is its main window
    Elsewhere,   // an instance holds the mutex, but its window is not on this desktop
    Squatted,    // a window of the class belongs to another program (Window, Image)
    MutexTaken,  // the mutex name is held by an object the program did not create
};

struct TInstanceCheck {
    TInstanceState State = TInstanceState::None;
    HANDLE Mutex = nullptr;    // this process's handle on the instance mutex, when it has one
    HWND Window = nullptr;
    wchar_t Image[MAX_PATH];   // the program behind a squatted window (empty when unknown)
};

// Creates (or opens) the instance mutex and looks for the running instance's window.
void CheckInstance(TInstanceCheck* check);

// True when the process runs this very executable with an elevated token.
bool IsThisProgramElevated(DWORD processId, wchar_t* image, size_t imageCapacity);
