// Keeps the controls of a resizable dialog in place: each anchored edge keeps its
// distance to a point of the parent's client area (0 %, 50 % or 100 % of its width or
// height, or any percentage).
#pragma once
#include <windows.h>
#include <cstdint>

// Flags of AddAnchor; when both flags of an edge are given the 50 % one wins.
constexpr uint32_t AnchorLeft = 0x1;
constexpr uint32_t AnchorLeftCentre = 0x2;
constexpr uint32_t AnchorTop = 0x4;
constexpr uint32_t AnchorTopCentre = 0x8;
constexpr uint32_t AnchorRight = 0x10;
constexpr uint32_t AnchorRightCentre = 0x20;
constexpr uint32_t AnchorBottom = 0x40;
constexpr uint32_t AnchorBottomCentre = 0x80;
// A percentage that leaves its edge free.
constexpr int32_t AnchorNone = static_cast<int32_t>(0x80000000);

struct TAnchor {
    TAnchor* Next;
    HWND Control;
    int32_t Percent[4];  // left, top, right, bottom
    int32_t Offset[4];
    bool IsGroupBox;
};

class TAnchors {
public:
    TAnchors();
    ~TAnchors();
    TAnchors(const TAnchors&) = delete;
    TAnchors& operator=(const TAnchors&) = delete;

    bool AddAnchor(HWND control, uint32_t flags);
    bool AddAnchor(HWND dialog, int controlId, uint32_t flags);
    bool AddAnchorEx(HWND control, int32_t left, int32_t top, int32_t right, int32_t bottom);
    // On the parent's WM_SIZE.
    bool Resize();
    // On WM_GETMINMAXINFO: the parent cannot become smaller than when first anchored.
    void GetMinTrackSize(MINMAXINFO* info) const;

private:
    bool Add(HWND control, const int32_t percent[4], const wchar_t* caller);

    TAnchor* First;
    TAnchor* Last;
    RECT Reference;  // all 0: the parent's client rectangle
    HWND Parent;
    bool HasGroupBoxes;
    SIZE MinimumSize;
};
