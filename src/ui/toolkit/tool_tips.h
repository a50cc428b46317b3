// Tooltips on a dialog's controls.
#pragma once
#include <windows.h>
#include <cstdint>

class TToolTips {
public:
    TToolTips() : Owner(nullptr), Window(nullptr), NextToolId(1) {}
    void Create(HWND dialog);
    // `text` is a string-table number or, above 0x10000, a text.
    void AddTool(HWND control, UINT_PTR text);
    void Destroy();

    HWND Handle() const { return Window; }

private:
    HWND Owner;
    HWND Window;
    UINT NextToolId;
};
