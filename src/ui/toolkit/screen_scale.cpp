#include "ui/toolkit/screen_scale.h"

namespace {

constexpr int BaseDpi = 96;

using TGetDpiForWindow = UINT(WINAPI*)(HWND);

TGetDpiForWindow DpiForWindowFunction()
{
    static TGetDpiForWindow function = [] {
        HMODULE user = GetModuleHandleW(L"user32.dll");
        return user ? reinterpret_cast<TGetDpiForWindow>(
                          reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")))
                    : nullptr;
    }();
    return function;
}

}  // namespace

int WindowDpi(HWND window)
{
    if (TGetDpiForWindow function = DpiForWindowFunction())
        if (UINT dpi = function(window))
            return static_cast<int>(dpi);
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : BaseDpi;
}

int AverageCharWidth(HWND window, HFONT font)
{
    HDC dc = GetDC(window);
    if (!dc)
        return 0;
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    // The letters' mean, as dialog units measure it: tmAveCharWidth is only the 'x'.
    static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size = {};
    GetTextExtentPoint32W(dc, letters, 52, &size);
    if (old)
        SelectObject(dc, old);
    ReleaseDC(window, dc);
    return (size.cx + 26) / 52;
}

int ScaleWidth(int width, int dpi, int average, int referenceAverage)
{
    if (width <= 0)
        return width;
    if (dpi <= 0)
        dpi = BaseDpi;
    if (average <= 0 || referenceAverage <= 0)
        average = referenceAverage = 1;
    return MulDiv(MulDiv(width, dpi, BaseDpi), average, referenceAverage);
}

int UnscaleWidth(int pixels, int dpi, int average, int referenceAverage)
{
    if (pixels <= 0)
        return pixels;
    if (dpi <= 0)
        dpi = BaseDpi;
    if (average <= 0 || referenceAverage <= 0)
        average = referenceAverage = 1;
    return MulDiv(MulDiv(pixels, referenceAverage, average), BaseDpi, dpi);
}
