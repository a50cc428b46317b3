// A growable UTF-16 text on the process heap, for texts built piece by piece (saved
// files, clipboard text). Growth doubles, so building is linear in the text's length.
#pragma once
#include <cstddef>
#include <cwchar>

#include "base/heap.h"

class TTextBuffer {
public:
    TTextBuffer() = default;
    ~TTextBuffer() { HeapRelease(Text); }
    TTextBuffer(const TTextBuffer&) = delete;
    TTextBuffer& operator=(const TTextBuffer&) = delete;

    void Append(const wchar_t* part) { Append(part, wcslen(part)); }
    void Append(const wchar_t* part, size_t length)
    {
        if (Failed || !Reserve(Length + length + 1))
            return;
        wmemcpy(Text + Length, part, length);
        Length += length;
        Text[Length] = L'\0';
    }
    // The text (always terminated once anything was appended); empty when none.
    const wchar_t* Get() const { return Text ? Text : L""; }
    // The text to change in place (its length stays); null when nothing was appended.
    wchar_t* Data() { return Text; }
    // Empties the text and keeps its memory for the next one; a failure is forgotten.
    void Reset()
    {
        Length = 0;
        Failed = false;
        if (Text)
            Text[0] = L'\0';
    }
    size_t Size() const { return Length; }
    // True once an allocation failed; later appends are ignored.
    bool OutOfMemory() const { return Failed; }

private:
    bool Reserve(size_t units)
    {
        if (units <= Capacity)
            return true;
        size_t wanted = Capacity ? Capacity : 256;
        while (wanted < units)
            wanted *= 2;
        auto* grown = static_cast<wchar_t*>(HeapAllocZero(wanted * sizeof(wchar_t)));
        if (!grown) {
            Failed = true;
            return false;
        }
        if (Text)
            wmemcpy(grown, Text, Length + 1);
        HeapRelease(Text);
        Text = grown;
        Capacity = wanted;
        return true;
    }

    wchar_t* Text = nullptr;
    size_t Length = 0;
    size_t Capacity = 0;
    bool Failed = false;
};
