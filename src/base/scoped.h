// Tiny RAII helpers used instead of ad-hoc cleanup.
#pragma once
#include <windows.h>

// Holds a critical section for the lifetime of the guard.
class TCriticalSectionGuard {
public:
    explicit TCriticalSectionGuard(CRITICAL_SECTION& section) : Section(section) { EnterCriticalSection(&Section); }
    ~TCriticalSectionGuard() { LeaveCriticalSection(&Section); }
    TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
    TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

private:
    CRITICAL_SECTION& Section;
};
