/*
 * Looks up string-table texts without copying them and remembers the results in a lock-free table
 * indexed by id. CopyResourceText builds on LoadResourceText for callers that need a terminated
 * string of their own.
 */
#include "base/resource_string.h"

#include <windows.h>
#include <atomic>
#include <cwchar>

namespace {

constexpr uint32_t CachedStrings = 512;

// A non-null Text marks the slot as filled, so Length has to be stored before it.
struct TCachedText {
    std::atomic<const wchar_t*> Text;  // null until first loaded
    std::atomic<size_t> Length;
};

TCachedText Cache[CachedStrings];

TResourceText LoadUncached(uint32_t id)
{
    const wchar_t* text = nullptr;
    // A buffer length of 0 asks for a pointer to the text inside the resource.
    int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    // A missing string gets a non-null empty text, so the miss is cached as well.
    if (length <= 0 || !text)
        return {L"", 0};
    return {text, static_cast<size_t>(length)};
}

}  // namespace

TResourceText LoadResourceText(uint32_t id)
{
    if (id >= CachedStrings)
        return LoadUncached(id);
    TCachedText& slot = Cache[id];
    // The acquire pairs with the release store below: whoever sees the pointer also sees its
    // length.
    if (const wchar_t* text = slot.Text.load(std::memory_order_acquire))
        return {text, slot.Length.load(std::memory_order_relaxed)};
    TResourceText loaded = LoadUncached(id);
    // Threads that race here store the same values.
    slot.Length.store(loaded.Length, std::memory_order_relaxed);
    slot.Text.store(loaded.Text, std::memory_order_release);
    return loaded;
}

bool CopyResourceText(uint32_t id, wchar_t* out, size_t capacity)
{
    if (capacity == 0)
        return false;
    TResourceText text = LoadResourceText(id);
    // A longer text is cut: with a capacity of 256, at most 255 units are copied.
    size_t length = text.Length < capacity - 1 ? text.Length : capacity - 1;
    wmemcpy(out, text.Text, length);
    out[length] = L'\0';
    return text.Length != 0;
}
