// Letter-case folding of A-Z only, where file formats and switches define it so
// (system case rules would also fold letters that these texts do not).
#pragma once

inline wchar_t FoldAscii(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Whether `text` begins with `lowerPrefix` (written in lower case), folding A-Z.
inline bool StartsWithAscii(const wchar_t* text, const wchar_t* lowerPrefix)
{
    for (; *lowerPrefix; ++text, ++lowerPrefix)
        if (FoldAscii(*text) != *lowerPrefix)
            return false;
    return true;
}
