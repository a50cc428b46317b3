#include "ui/dialogs/request_filter_pages.h"

#include <cstdint>

#include "log/filter_settings.h"
#include "res/resource.h"

namespace {

constexpr uint32_t Bit(uint32_t index)
{
    return 1u << index;
}

struct TQuickSet {
    int Button;
    uint32_t Bits;
};

// Box FirstBox + i stands for bit i of *Mask; Bits are the bits the page offers (a
// number without a box reads as unchecked).
struct TFilterPage {
    uint32_t* Mask;
    int FirstBox;
    uint32_t Bits;
    const TQuickSet* Sets;  // ended by a button of 0
};

// IRP major codes: bit = code.
constexpr TQuickSet LegacyIrpSets[] = {
    {IDC_QUICK_CREATES, Bit(0x00) | Bit(0x01) | Bit(0x13)},
    {IDC_QUICK_READS, Bit(0x03)},
    {IDC_QUICK_WRITES, Bit(0x04) | Bit(0x09)},
    {IDC_QUICK_QUERIES, Bit(0x05) | Bit(0x07) | Bit(0x0A) | Bit(0x0C) | Bit(0x14) | Bit(0x19)},
    {IDC_QUICK_SETS, Bit(0x06) | Bit(0x08) | Bit(0x0B) | Bit(0x15) | Bit(0x1A)},
    {IDC_QUICK_CLOSES, Bit(0x12) | Bit(0x02)},
    {IDC_QUICK_ALL, 0x1FFFFFFF},
    {0, 0},
};

// Fast I/O codes 1 to 22: bit = code - 1. "&Sets" has no codes and stays disabled.
constexpr uint32_t FastIo(uint32_t code)
{
    return Bit(code - 1);
}
constexpr TQuickSet FastIoSets[] = {
    {IDC_QUICK_CREATES, FastIo(12) | FastIo(22)},
    {IDC_QUICK_READS, FastIo(2) | FastIo(13) | FastIo(14) | FastIo(17) | FastIo(19)},
    {IDC_QUICK_WRITES, FastIo(3) | FastIo(15) | FastIo(16) | FastIo(18) | FastIo(20) | FastIo(21)},
    {IDC_QUICK_QUERIES, FastIo(1) | FastIo(4) | FastIo(5) | FastIo(12) | FastIo(22)},
    {IDC_QUICK_CLOSES, FastIo(11)},
    {IDC_QUICK_ALL, 0x3FFFFF},
    {0, 0},
};

// Operation codes -1 to -7 and -13 to -20: bit = n.
constexpr uint32_t OperationBits = 0x1FE0FE;
constexpr TQuickSet MinifilterSets[] = {
    {IDC_QUICK_NONE, 0},
    {IDC_QUICK_ALL, OperationBits},
    {0, 0},
};

const TFilterPage LegacyIrpPage = {&FilterSettings.IrpFilter1, IDC_IRP_FIRST, 0x1FFFFFFF, LegacyIrpSets};
const TFilterPage FastIoPage = {&FilterSettings.FastIoFilter, IDC_FASTIO_FIRST, 0x3FFFFF, FastIoSets};
const TFilterPage MinifilterPage = {&FilterSettings.IrpFilter2, IDC_OPERATION_FIRST, OperationBits, MinifilterSets};

void CheckBits(HWND page, const TFilterPage& filter, uint32_t bits)
{
    for (int bit = 0; bit < 32; ++bit)
        if (filter.Bits & Bit(bit))
            if (HWND box = GetDlgItem(page, filter.FirstBox + bit))
                SendMessageW(box, BM_SETCHECK, (bits & Bit(bit)) ? BST_CHECKED : BST_UNCHECKED, 0);
}

uint32_t CheckedBits(HWND page, const TFilterPage& filter)
{
    uint32_t bits = 0;
    for (int bit = 0; bit < 32; ++bit)
        if ((filter.Bits & Bit(bit)) && IsDlgButtonChecked(page, filter.FirstBox + bit) == BST_CHECKED)
            bits |= Bit(bit);
    return bits;
}

INT_PTR PageProc(const TFilterPage& filter, HWND page, UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_INITDIALOG:
        CheckBits(page, filter, *filter.Mask);
        return TRUE;
    case WM_COMMAND: {
        if (HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        int id = LOWORD(wParam);
        if (id == IDOK) {
            // Every other bit is 0: the page stands for the whole mask.
            *filter.Mask = CheckedBits(page, filter);
            return TRUE;
        }
        for (const TQuickSet* set = filter.Sets; set->Button; ++set) {
            if (set->Button == id) {
                CheckBits(page, filter, set->Bits);
                return TRUE;
            }
        }
        return FALSE;
    }
    }
    return FALSE;
}

}  // namespace

INT_PTR CALLBACK LegacyIrpPageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    return PageProc(LegacyIrpPage, page, message, wParam);
}

INT_PTR CALLBACK FastIoPageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    return PageProc(FastIoPage, page, message, wParam);
}

INT_PTR CALLBACK MinifilterPageProc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    return PageProc(MinifilterPage, page, message, wParam);
}
