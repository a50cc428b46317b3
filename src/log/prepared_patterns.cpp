#include "log/prepared_patterns.h"

#include <cwchar>

#include "base/heap.h"
#include "log/wildcard.h"

namespace {

inline wchar_t FoldAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
}

inline bool IsPrintableAscii(wchar_t c)
{
    return c >= 0x20 && c <= 0x7E;
}

inline bool IsWildcard(wchar_t c)
{
    return c == L'*' || c == L'?';
}

void Describe(TPreparedPattern& pattern, const wchar_t* text, wchar_t* folded, size_t length)
{
    pattern.Text = text;
    pattern.Folded = folded;
    pattern.Length = static_cast<uint32_t>(length);
    pattern.Printable = true;
    for (size_t i = 0; i < length; ++i) {
        folded[i] = FoldAscii(text[i]);
        pattern.Printable &= IsPrintableAscii(text[i]);
        if (IsPrintableAscii(text[i]) && !IsWildcard(text[i]))
            pattern.Needs[folded[i] >> 6] |= 1ull << (folded[i] & 63);
    }
    folded[length] = L'\0';
    size_t prefix = 0;
    while (prefix < length && !IsWildcard(text[prefix]))
        ++prefix;
    size_t suffix = 0;
    while (suffix < length && !IsWildcard(text[length - 1 - suffix]))
        ++suffix;
    pattern.PrefixLength = static_cast<uint32_t>(prefix);
    // A pattern without wildcards is all prefix; its suffix says nothing more.
    pattern.SuffixLength = prefix == length ? 0 : static_cast<uint32_t>(suffix);
    pattern.MatchesAll = length == 1 && text[0] == L'*';
    size_t rest = prefix;
    while (rest < length && text[rest] == L'*')
        ++rest;
    pattern.PrefixThenStars = prefix < length && rest == length;
}

// `count` characters of the path (folded here) against the folded pattern run; false
// at the path's end.
inline bool SameRun(const wchar_t* path, const wchar_t* folded, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (path[i] == L'\0' || FoldAscii(path[i]) != folded[i])
            return false;
    return true;
}

size_t LiteralRun(const wchar_t* folded)
{
    size_t length = 0;
    while (folded[length] != L'\0' && !IsWildcard(folded[length]))
        ++length;
    return length;
}

// The matcher's own steps over printable ASCII only, where comparing two characters
// ignoring case is comparing them folded. Path and pattern start behind the prefix,
// which the caller has compared.
bool MatchFolded(const wchar_t* path, const wchar_t* folded)
{
    uint32_t skip = 0;
    bool unlimited = false;
    for (;;) {
        wchar_t c = *folded;
        if (c == L'*') {
            while (*folded == L'*')
                ++folded;
            if (*folded == L'\0')
                return true;
            unlimited = true;
            continue;
        }
        if (c == L'?') {
            while (*folded == L'?') {
                ++folded;
                ++skip;
            }
            continue;
        }
        if (c == L'\0')
            return *path == L'\0';
        if (*path == L'\0')
            return false;
        if (FoldAscii(*path) == c) {
            skip = 0;
            unlimited = false;
            ++path;
            ++folded;
            continue;
        }
        if (skip == 0 && !unlimited)
            return false;
        size_t run = LiteralRun(folded);
        bool found = false;
        if (unlimited) {
            for (; *path != L'\0'; ++path) {
                if (FoldAscii(*path) == c && SameRun(path, folded, run)) {
                    found = true;
                    break;
                }
            }
        } else {
            found = SameRun(path, folded, run);
            for (uint32_t steps = 0; !found && *path != L'\0' && steps < skip; ++steps) {
                ++path;
                found = SameRun(path, folded, run);
            }
        }
        if (!found)
            return false;
        path += run;
        folded += run;
        skip = 0;
        unlimited = false;
    }
}

}  // namespace

TPreparedList* PreparePatterns(const wchar_t* list, bool* failed)
{
    if (failed)
        *failed = false;
    uint32_t count = 0;
    size_t textUnits = 0;
    for (const wchar_t* at = list; at && *at; at += wcslen(at) + 1) {
        ++count;
        textUnits += 2 * (wcslen(at) + 1);  // the pattern and its folded copy
    }
    if (count == 0)
        return nullptr;
    size_t header = offsetof(TPreparedList, Patterns) + count * sizeof(TPreparedPattern);
    header = (header + sizeof(wchar_t) - 1) & ~(sizeof(wchar_t) - 1);
    auto* prepared = static_cast<TPreparedList*>(HeapAllocZero(header + textUnits * sizeof(wchar_t)));
    if (!prepared) {
        if (failed)
            *failed = true;
        return nullptr;
    }
    prepared->Source = list;
    prepared->Count = count;
    auto* texts = reinterpret_cast<wchar_t*>(reinterpret_cast<uint8_t*>(prepared) + header);
    uint32_t index = 0;
    for (const wchar_t* at = list; *at; at += wcslen(at) + 1) {
        size_t length = wcslen(at);
        wchar_t* copy = texts;
        wmemcpy(copy, at, length + 1);
        wchar_t* folded = copy + length + 1;
        texts = folded + length + 1;
        Describe(prepared->Patterns[index++], copy, folded, length);
    }
    return prepared;
}

void FreePreparedPatterns(TPreparedList* list)
{
    HeapRelease(list);
}

TPathFacts MeasurePath(const wchar_t* path)
{
    TPathFacts facts{path, 0, true, false, {0, 0}};
    bool printable = true;
    size_t length = 0;
    for (wchar_t c; (c = path[length]) != L'\0'; ++length)
        printable &= IsPrintableAscii(c);
    facts.Length = length;
    facts.Printable = printable;
    return facts;
}

namespace {

void CollectCharacters(TPathFacts& path)
{
    uint64_t low = 0, high = 0;
    for (size_t i = 0; i < path.Length; ++i) {
        unsigned c = FoldAscii(path.Text[i]);
        uint64_t bit = 1ull << (c & 63);
        // Branch-free: printable characters are below 128.
        uint64_t upper = 0ull - static_cast<uint64_t>((c >> 6) & 1);
        high |= bit & upper;
        low |= bit & ~upper;
    }
    path.Has[0] = low;
    path.Has[1] = high;
    path.HasKnown = true;
}

}  // namespace

bool MatchPrepared(const TPreparedPattern& pattern, TPathFacts& path)
{
    if (pattern.MatchesAll)
        return true;
    if (path.Length == 0)
        return false;  // only a plain "*" matches the empty path
    // Outside printable ASCII the locale decides what equals what: the matcher itself.
    if (!pattern.Printable || !path.Printable)
        return MatchWildcard(path.Text, pattern.Text);

    // A match walks the prefix character by character from the start, and it ends
    // with the last literal run at the path's end: either one failing rejects.
    uint32_t prefix = pattern.PrefixLength;
    uint32_t suffix = pattern.SuffixLength;
    if (prefix > path.Length || suffix > path.Length)
        return false;
    for (uint32_t i = 0; i < prefix; ++i)
        if (FoldAscii(path.Text[i]) != pattern.Folded[i])
            return false;
    if (prefix == pattern.Length)
        return path.Length == prefix;
    const wchar_t* pathEnd = path.Text + path.Length - suffix;
    const wchar_t* patternEnd = pattern.Folded + pattern.Length - suffix;
    for (uint32_t i = 0; i < suffix; ++i)
        if (FoldAscii(pathEnd[i]) != patternEnd[i])
            return false;
    if (pattern.PrefixThenStars)
        return true;
    // Every literal character of the pattern stands somewhere in a path it matches:
    // "*\$Recycle.Bin\*" needs no search through a path without a '$'.
    if (!path.HasKnown)
        CollectCharacters(path);
    if ((pattern.Needs[0] & ~path.Has[0]) | (pattern.Needs[1] & ~path.Has[1]))
        return false;
    return MatchFolded(path.Text + prefix, pattern.Folded + prefix);
}

bool AnyPreparedMatch(const TPreparedList* list, TPathFacts& path)
{
    if (!list)
        return false;
    for (uint32_t i = 0; i < list->Count; ++i)
        if (MatchPrepared(list->Patterns[i], path))
            return true;
    return false;
}
