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

// Closes a kernel handle (null and INVALID_HANDLE_VALUE are ignored).
class TScopedHandle {
public:
    explicit TScopedHandle(HANDLE handle = nullptr) : Handle(handle) {}
    ~TScopedHandle() { Close(); }
    TScopedHandle(const TScopedHandle&) = delete;
    TScopedHandle& operator=(const TScopedHandle&) = delete;

    HANDLE Get() const { return Handle; }
    bool Valid() const { return Handle != nullptr && Handle != INVALID_HANDLE_VALUE; }
    void Close()
    {
        if (Valid())
            CloseHandle(Handle);
        Handle = nullptr;
    }

private:
    HANDLE Handle;
};
