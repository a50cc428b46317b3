// Waiting for an event a test can only observe by asking: the condition is asked
// again until it holds or a generous limit passes. The limit only ends a test that
// has already failed; a passing test never waits for it.
#pragma once
#include <windows.h>

// Generous enough for a loaded two-core machine running Wine.
constexpr DWORD WaitLimitMs = 30000;

template <typename TCondition>
bool WaitUntil(TCondition condition, DWORD limitMs = WaitLimitMs)
{
    ULONGLONG end = GetTickCount64() + limitMs;
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount64() >= end)
            return condition();
        Sleep(10);
    }
}
