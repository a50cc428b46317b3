// A cell of the text format (saved log text and copied rows): cells are joined by TABs
// and rows end in CR LF, so a cell must hold neither. The rule, reversible, and one
// that leaves every ordinary path as the list shows it:
// - a TAB, LF, CR or NUL in a cell is written as a backslash, "x" and its two
//   hexadecimal digits: \x09, \x0A, \x0D, \x00;
// - backslashes right before such a written character, or before an "x" and two
//   hexadecimal digits that the cell itself holds, are doubled; every other backslash
//   stays as it is.
// So "C:\temp\a b" stays, "a<TAB>b" becomes "a\x09b", and "C:\x64" becomes "C:\\x64".
// A reader turns 2k+1 backslashes before "x" and two hexadecimal digits into k
// backslashes and the character of that code, 2k of them into k backslashes and the
// three characters.
#pragma once
#include <cstddef>

#include "base/text_buffer.h"

void AppendTextField(TTextBuffer& out, const wchar_t* text, size_t length);
