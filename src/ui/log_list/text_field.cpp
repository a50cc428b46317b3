#include "ui/log_list/text_field.h"

namespace {

bool Escaped(wchar_t c)
{
    return c == L'\t' || c == L'\n' || c == L'\r' || c == L'\0';
}

bool IsHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f');
}

// "x" and two hexadecimal digits at `at`: what a reader would take for a written character.
bool LooksEscaped(const wchar_t* text, size_t length, size_t at)
{
    return at + 2 < length && text[at] == L'x' && IsHexDigit(text[at + 1]) && IsHexDigit(text[at + 2]);
}

}  // namespace

void AppendTextField(TTextBuffer& out, const wchar_t* text, size_t length)
{
    static const wchar_t Digits[] = L"0123456789ABCDEF";
    size_t start = 0;  // the part not yet written
    size_t at = 0;
    while (at < length) {
        // A run of backslashes (perhaps none) and the character after it.
        size_t next = at;
        while (next < length && text[next] == L'\\')
            ++next;
        if (next == length)
            break;
        bool escape = Escaped(text[next]);
        if (next > at && (escape || LooksEscaped(text, length, next))) {
            out.Append(text + start, next - start);  // up to the run's end ...
            out.Append(text + at, next - at);        // ... and the run once more
            start = next;
        }
        if (escape) {
            out.Append(text + start, next - start);
            unsigned code = static_cast<unsigned>(text[next]);
            wchar_t written[4] = {L'\\', L'x', Digits[(code >> 4) & 0xF], Digits[code & 0xF]};
            out.Append(written, 4);
            start = next + 1;
        }
        at = next + 1;
    }
    out.Append(text + start, length - start);
}
