// Makes a tool window translucent while the mouse is away from it; a system-menu item
// "Fade window" switches the behaviour off and on.
#pragma once
#include <windows.h>
#include <cstdint>

constexpr UINT_PTR FaderTimerId = 0x2504;
constexpr UINT FaderMenuItem = 16;
constexpr BYTE FadedAlpha = 50;

class TWindowFader {
public:
    TWindowFader();
    // Adds WS_EX_LAYERED to the window at once.
    void Attach(HWND window);
    // The window's procedure passes every message here first.
    void OnMessage(HWND window, UINT message, WPARAM wParam);
    void SetEnabled(bool enabled);
    void StopTimer();

    bool Enabled() const { return IsEnabled; }
    bool Faded() const { return IsFaded; }

private:
    void Fade();
    void ShowOpaque();
    bool CursorIsOver() const;
    void SetAlpha(BYTE alpha);

    HWND Window;
    bool IsFaded;
    UINT_PTR Timer;
    bool IsEnabled;
    bool MenuAdded;
    UINT Period;
};
