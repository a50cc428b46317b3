#include "ui/log_list/column_scale.h"

#include "ui/toolkit/screen_scale.h"

namespace {

// One log list per process.
struct TColumnScale {
    int Dpi = 96;
    int Average = 0;
    int ReferenceAverage = 0;
} Scale;

HFONT ListFont(HWND list)
{
    return reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0));
}

}  // namespace

void BeginColumnScale(HWND list)
{
    Scale.Dpi = WindowDpi(list);
    Scale.ReferenceAverage = AverageCharWidth(list, ListFont(list));
    Scale.Average = Scale.ReferenceAverage;
}

void FollowListFont(HWND list)
{
    Scale.Average = AverageCharWidth(list, ListFont(list));
}

int ColumnPixels(int storedWidth)
{
    return ScaleWidth(storedWidth, Scale.Dpi, Scale.Average, Scale.ReferenceAverage);
}

int ColumnStoredWidth(int pixels)
{
    return UnscaleWidth(pixels, Scale.Dpi, Scale.Average, Scale.ReferenceAverage);
}
