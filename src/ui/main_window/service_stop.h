// The service manager's stop request, as the thread that runs the program sees it.
//
// The control handler runs on another thread. While the main window runs, the request
// closes it. Before that, the start-up loop may sit in a modal dialog or a message box
// that nobody in front of the console may answer: the request then ends those too,
// and the start-up loop runs no further step.
#pragma once
#include <windows.h>

// Sent to the start-up loop's own dialogs when the stop request ends them: a dialog
// that ends itself in its own time (a worker still runs) answers nonzero; the others
// are ended through their Cancel (or No, or OK) button.
constexpr UINT WMU_SERVICE_STOP = WM_APP + 0x53;

// On the thread that will run the program: makes it the target of a later request.
void ArmServiceStop();
void DisarmServiceStop();

// From any thread: marks the stop, closes the main window when it exists and ends the
// armed thread's modal dialogs and boxes, now or as soon as one runs.
void RequestServiceStop();

bool IsServiceStopRequested();
