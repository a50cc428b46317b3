#include "ui/toolkit/anchors.h"

#include "base/heap.h"
#include "ui/toolkit/dialog_helpers.h"

namespace {

bool IsGroupBox(HWND control)
{
    wchar_t className[16];
    return GetClassNameW(control, className, 16) && lstrcmpiW(className, L"Button") == 0 &&
           (GetWindowLongW(control, GWL_STYLE) & 0xF) == BS_GROUPBOX;
}

// The flags of one edge as a percentage: the 50 % flag wins over the edge flag.
int32_t EdgePercent(uint32_t flags, uint32_t edgeFlag, int32_t edgePercent, uint32_t centreFlag)
{
    if (flags & centreFlag)
        return 50;
    if (flags & edgeFlag)
        return edgePercent;
    return AnchorNone;
}

// p * size / 100 in 32-bit signed arithmetic, rounding toward zero.
int32_t PercentOf(int32_t percent, int32_t size)
{
    return static_cast<int32_t>(static_cast<int64_t>(percent) * size / 100);
}

}  // namespace

TAnchors::TAnchors() : First(nullptr), Last(nullptr), Reference{}, Parent(nullptr), HasGroupBoxes(false), MinimumSize{}
{
}

TAnchors::~TAnchors()
{
    for (TAnchor* anchor = First; anchor;) {
        TAnchor* next = anchor->Next;
        HeapRelease(anchor);
        anchor = next;
    }
}

bool TAnchors::AddAnchor(HWND control, uint32_t flags)
{
    const int32_t percent[4] = {
        EdgePercent(flags, AnchorLeft, 0, AnchorLeftCentre),
        EdgePercent(flags, AnchorTop, 0, AnchorTopCentre),
        EdgePercent(flags, AnchorRight, 100, AnchorRightCentre),
        EdgePercent(flags, AnchorBottom, 100, AnchorBottomCentre),
    };
    return Add(control, percent, L"Invalid window handle passed to TAnchors::AddAnchor\n");
}

bool TAnchors::AddAnchor(HWND dialog, int controlId, uint32_t flags)
{
    return AddAnchor(GetDlgItem(dialog, controlId), flags);
}

bool TAnchors::AddAnchorEx(HWND control, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const int32_t percent[4] = {left, top, right, bottom};
    return Add(control, percent, L"Invalid window handle passed to TAnchors::AddAnchorEx\n");
}

bool TAnchors::Add(HWND control, const int32_t percent[4], const wchar_t* message)
{
    HWND parent = control ? GetParent(control) : nullptr;
    if (!control || !IsWindow(control) || !parent || !IsWindow(parent) ||
        !(GetWindowLongW(control, GWL_STYLE) & WS_CHILD)) {
        OutputDebugStringW(message);
        return false;
    }
    if (!Parent) {
        Parent = parent;
        RECT window;
        GetWindowRect(parent, &window);
        MinimumSize = {window.right - window.left, window.bottom - window.top};
    }
    auto* anchor = static_cast<TAnchor*>(HeapAllocZero(sizeof(TAnchor)));
    if (!anchor)
        return false;
    anchor->Control = control;
    anchor->IsGroupBox = IsGroupBox(control);
    if (anchor->IsGroupBox)
        HasGroupBoxes = true;

    RECT reference;
    GetClientRect(parent, &reference);
    ClientToScreenRect(parent, reference);
    int32_t width = reference.right - reference.left;
    int32_t height = reference.bottom - reference.top;
    RECT c;
    GetWindowRect(control, &c);
    for (int edge = 0; edge < 4; ++edge) {
        anchor->Percent[edge] = percent[edge];
        anchor->Offset[edge] = 0;
        if (percent[edge] == AnchorNone)
            continue;
        switch (edge) {
        case 0:
            anchor->Offset[0] = c.left - PercentOf(percent[0], width) - reference.left;
            break;
        case 1:
            anchor->Offset[1] = c.top - PercentOf(percent[1], height) - reference.top;
            break;
        case 2:
            anchor->Offset[2] = PercentOf(percent[2], width) + reference.left - c.right;
            break;
        case 3:
            anchor->Offset[3] = PercentOf(percent[3], height) + reference.top - c.bottom;
            break;
        }
    }
    (Last ? Last->Next : First) = anchor;
    Last = anchor;
    return true;
}

bool TAnchors::Resize()
{
    if (!First || !IsWindow(Parent))
        return false;
    if (HasGroupBoxes)
        for (TAnchor* anchor = First; anchor; anchor = anchor->Next)
            if (anchor->IsGroupBox)
                SendMessageW(anchor->Control, WM_SETREDRAW, FALSE, 0);

    RECT client;
    GetClientRect(Parent, &client);
    int32_t cw = client.right;
    int32_t ch = client.bottom;
    int count = 0;
    for (TAnchor* anchor = First; anchor; anchor = anchor->Next)
        ++count;
    HDWP positions = BeginDeferWindowPos(count);
    for (TAnchor* anchor = First; anchor; anchor = anchor->Next) {
        if (!IsWindow(anchor->Control) || GetParent(anchor->Control) != Parent)
            continue;
        RECT current;
        GetWindowRect(anchor->Control, &current);
        ScreenToClientRect(Parent, current);
        int32_t x = anchor->Percent[0] == AnchorNone ? current.left : PercentOf(anchor->Percent[0], cw) + anchor->Offset[0];
        int32_t y = anchor->Percent[1] == AnchorNone ? current.top : PercentOf(anchor->Percent[1], ch) + anchor->Offset[1];
        int32_t w = current.right - current.left;
        int32_t h = current.bottom - current.top;
        if (anchor->Percent[2] != AnchorNone) {
            int32_t right = PercentOf(anchor->Percent[2], cw) - anchor->Offset[2];
            if (anchor->Percent[0] == AnchorNone)
                x = right - w;
            w = right - x;
        }
        if (anchor->Percent[3] != AnchorNone) {
            int32_t bottom = PercentOf(anchor->Percent[3], ch) - anchor->Offset[3];
            if (anchor->Percent[1] == AnchorNone)
                y = bottom - h;
            h = bottom - y;
        }
        if (positions)
            positions = DeferWindowPos(positions, anchor->Control, nullptr, x, y, w, h,
                                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
    if (positions)
        EndDeferWindowPos(positions);

    if (HasGroupBoxes) {
        // Group boxes are transparent: repaint the parent around the other controls,
        // then let each group box paint itself over it.
        HRGN region = CreateRectRgnIndirect(&client);
        for (TAnchor* anchor = First; anchor; anchor = anchor->Next) {
            if (anchor->IsGroupBox || !IsWindow(anchor->Control))
                continue;
            RECT rect;
            GetWindowRect(anchor->Control, &rect);
            ScreenToClientRect(Parent, rect);
            HRGN hole = CreateRectRgnIndirect(&rect);
            CombineRgn(region, region, hole, RGN_DIFF);
            DeleteObject(hole);
        }
        InvalidateRgn(Parent, region, TRUE);
        DeleteObject(region);
        UpdateWindow(Parent);
        for (TAnchor* anchor = First; anchor; anchor = anchor->Next) {
            if (!anchor->IsGroupBox || !IsWindow(anchor->Control))
                continue;
            SendMessageW(anchor->Control, WM_SETREDRAW, TRUE, 0);
            HDC dc = GetWindowDC(anchor->Control);
            SendMessageW(anchor->Control, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_NONCLIENT | PRF_CLIENT);
            ReleaseDC(anchor->Control, dc);
        }
    }
    return true;
}

void TAnchors::GetMinTrackSize(MINMAXINFO* info) const
{
    info->ptMinTrackSize.x = MinimumSize.cx;
    info->ptMinTrackSize.y = MinimumSize.cy;
}
