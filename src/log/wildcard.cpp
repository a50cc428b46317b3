#include "log/wildcard.h"

#include <windows.h>
#include <cstdint>

namespace {

inline wchar_t FoldAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
}

bool IsPrintableAscii(wchar_t c)
{
    return c >= 0x20 && c <= 0x7E;
}

// One character against one, ignoring case by the user's locale. Between two
// printable ASCII characters the locale comparison only folds letter case, so
// those (nearly every path character) are settled without the slow locale call.
bool SameCharacterIgnoringCase(wchar_t a, wchar_t b)
{
    if (a == b)
        return true;
    if (IsPrintableAscii(a) && IsPrintableAscii(b))
        return FoldAscii(a) == FoldAscii(b);
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, &a, 1, &b, 1) == CSTR_EQUAL;
}

// The first `count` characters of both texts are equal with ASCII letters folded
// (what _wcsnicmp does in the C locale).
inline bool SameRunIgnoringAsciiCase(const wchar_t* text, const wchar_t* run, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (FoldAscii(text[i]) != FoldAscii(run[i]))
            return false;
        if (text[i] == L'\0')
            return false;
    }
    return true;
}

// Characters before the next '*', '?' or the end of the pattern.
size_t LiteralRunLength(const wchar_t* pattern)
{
    size_t length = 0;
    while (pattern[length] != L'\0' && pattern[length] != L'*' && pattern[length] != L'?')
        ++length;
    return length;
}

// A match consumes the whole text and the whole pattern, so the pattern's final
// literal characters must stand at the text's end. Checked from the back while both
// sides are printable ASCII (where equality is plain case folding), this rejects most
// "*.ext" patterns without searching the text.
bool EndsCanMatch(const wchar_t* text, const wchar_t* pattern)
{
    const wchar_t* textEnd = text;
    while (*textEnd)
        ++textEnd;
    const wchar_t* patternEnd = pattern;
    while (*patternEnd)
        ++patternEnd;
    while (textEnd > text && patternEnd > pattern) {
        wchar_t p = *--patternEnd;
        wchar_t t = *--textEnd;
        if (p == L'*' || p == L'?' || !IsPrintableAscii(p) || !IsPrintableAscii(t))
            return true;
        if (FoldAscii(p) != FoldAscii(t))
            return false;
    }
    return true;
}

}  // namespace

bool MatchWildcard(const wchar_t* text, const wchar_t* pattern)
{
    if (text[0] == L'\0')
        return pattern != nullptr && pattern[0] == L'*' && pattern[1] == L'\0';
    if (pattern == nullptr || pattern[0] == L'\0')
        return false;

    // A leading '*' would scan the whole text anyway; the end check is cheaper.
    if (pattern[0] == L'*' && !EndsCanMatch(text, pattern))
        return false;

    uint32_t skip = 0;       // characters that '?' allows to pass over
    bool unlimited = false;  // a '*' allows any number
    for (;;) {
        wchar_t c = *pattern;
        if (c == L'*') {
            while (*pattern == L'*')
                ++pattern;
            if (*pattern == L'\0')
                return true;
            unlimited = true;
            continue;
        }
        if (c == L'?') {
            while (*pattern == L'?') {
                ++pattern;
                ++skip;
            }
            continue;
        }
        // Both ends are decided here, never by the locale comparison: it treats some
        // characters (U+00AD, U+FEFF) as equal to the terminator and would step
        // past the end of the pattern or the text.
        if (c == L'\0')
            return *text == L'\0';
        if (*text == L'\0')
            return false;

        if (SameCharacterIgnoringCase(*text, c)) {
            skip = 0;
            unlimited = false;
            ++text;
            ++pattern;
            continue;
        }
        if (skip == 0 && !unlimited)
            return false;

        size_t run = LiteralRunLength(pattern);
        bool found;
        if (unlimited) {
            // Any number of characters may be passed over: jump between the places
            // where the run's first character stands.
            wchar_t lower = FoldAscii(*pattern);
            wchar_t upper = (lower >= L'a' && lower <= L'z') ? static_cast<wchar_t>(lower - (L'a' - L'A')) : lower;
            found = false;
            for (; *text != L'\0'; ++text) {
                if ((*text == lower || *text == upper) && SameRunIgnoringAsciiCase(text, pattern, run)) {
                    found = true;
                    break;
                }
            }
        } else {
            found = SameRunIgnoringAsciiCase(text, pattern, run);
            for (uint32_t steps = 0; !found && *text != L'\0' && steps < skip; ++steps) {
                ++text;
                found = SameRunIgnoringAsciiCase(text, pattern, run);
            }
        }
        if (!found)
            return false;
        text += run;
        pattern += run;
        skip = 0;
        unlimited = false;
    }
}
