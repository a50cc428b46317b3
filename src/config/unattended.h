// A capture that runs without anyone at the screen, set up by the "/runtime:",
// "/saveas:" and "/minimized" switches and read by the main window.
#pragma once
#include <windows.h>
#include <cstdint>

struct TUnattendedRun {
    uint32_t RunSeconds;         // 0: the program runs until it is closed
    wchar_t SavePath[MAX_PATH];  // full path; empty: nothing is saved at close
    bool Minimized;              // the main window starts minimized
    DWORD SaveResult;            // the save at close: 0 or its error; ERROR_CANCELLED until it ran
};

extern TUnattendedRun Unattended;

// The longest capture "/runtime:" accepts: a timer's milliseconds must fit.
constexpr uint32_t MaxRunSeconds = 0x7FFFFFFFu / 1000u;

// With "/runtime" nobody may be at the screen: what would have been shown in a box is
// added to "<save file>.error.txt" (UTF-8 with a byte-order mark, a line each), and the
// run goes on as if the box had been answered with its safe button.
// A text longer than MaxProblemUnits is cut there.
constexpr size_t MaxProblemUnits = 65536;
bool IsUnattended();
void AppendUnattendedProblem(const wchar_t* text);
