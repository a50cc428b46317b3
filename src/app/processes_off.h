// "/psoff": only processes started after the program are monitored. The processes
// that run when the process table is first filled get logging switched off; processes
// that start later follow "LogNewProcesses" as always.
#pragma once

// Call once, after the process table was created (it holds the running processes).
void ApplyProcessesOffAtStart();
