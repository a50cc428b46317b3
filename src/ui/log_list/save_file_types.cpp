#include "ui/log_list/save_file_types.h"

#include <cwchar>

#include "base/resource_string.h"
#include "res/resource.h"

namespace {

// "Text Files (*.txt)|*.txt|Log Files (*.log)|*.log|All Files (*.*)|*.*||"
constexpr uint32_t StringSaveFilter = 37;

}  // namespace

const TSaveFileType ExtraSaveFileTypes[] = {
    {IDS_SAVE_TYPE_CSV, TSaveFormat::Csv, L"csv"},
    {IDS_LOG_FILE_TYPE, TSaveFormat::LogFile, L"vlog"},
};
const size_t ExtraSaveFileTypeCount = sizeof(ExtraSaveFileTypes) / sizeof(ExtraSaveFileTypes[0]);

bool BuildSaveFilter(wchar_t* out, size_t capacity)
{
    if (capacity < 2)
        return false;
    out[0] = L'\0';
    TResourceText text = LoadResourceText(StringSaveFilter);
    // The end of the first pair: the extra types follow "Text Files (*.txt)|*.txt|".
    size_t firstPair = 0;
    for (int bars = 0; firstPair < text.Length && bars < 2; ++firstPair)
        if (text.Text[firstPair] == L'|')
            ++bars;
    size_t used = 0;
    auto append = [&](const wchar_t* from, size_t length) {
        if (used + length + 2 > capacity)
            return false;
        wmemcpy(out + used, from, length);
        used += length;
        return true;
    };
    bool fits = append(text.Text, firstPair);
    for (size_t type = 0; fits && type < ExtraSaveFileTypeCount; ++type) {
        TResourceText pair = LoadResourceText(ExtraSaveFileTypes[type].NameId);
        fits = append(pair.Text, pair.Length) && append(L"|", 1);
    }
    fits = fits && append(text.Text + firstPair, text.Length - firstPair);
    if (!fits) {
        out[0] = L'\0';
        return false;
    }
    out[used] = L'\0';
    out[used + 1] = L'\0';
    for (size_t at = 0; at < used; ++at)
        if (out[at] == L'|')
            out[at] = L'\0';
    return true;
}

TSaveFormat SaveFormatOfPath(const wchar_t* path)
{
    const wchar_t* dot = wcsrchr(path, L'.');
    const wchar_t* slash = wcsrchr(path, L'\\');
    if (dot && (!slash || dot > slash))
        for (size_t type = 0; type < ExtraSaveFileTypeCount; ++type)
            if (_wcsicmp(dot + 1, ExtraSaveFileTypes[type].Extension) == 0)
                return ExtraSaveFileTypes[type].Format;
    return TSaveFormat::Text;
}

TSaveFormat SaveFormatOfChoice(DWORD filterIndex, const wchar_t* path)
{
    if (filterIndex >= 2 && filterIndex - 2 < ExtraSaveFileTypeCount)
        return ExtraSaveFileTypes[filterIndex - 2].Format;
    return SaveFormatOfPath(path);
}

void SaveTypeExtension(const wchar_t* filter, DWORD filterIndex, wchar_t* out, size_t capacity)
{
    // Pairs of description and pattern: the pattern of pair `filterIndex`.
    const wchar_t* pattern = nullptr;
    for (DWORD pair = 1; filter && *filter; ++pair) {
        const wchar_t* second = filter + wcslen(filter) + 1;
        if (pair == filterIndex) {
            pattern = second;
            break;
        }
        if (!*second)
            break;
        filter = second + wcslen(second) + 1;
    }
    const wchar_t* extension = L"txt";
    if (pattern && pattern[0] == L'*' && pattern[1] == L'.' && pattern[2] && !wcspbrk(pattern + 2, L"*?;"))
        extension = pattern + 2;
    size_t length = wcslen(extension);
    if (length >= capacity)
        length = capacity ? capacity - 1 : 0;
    if (capacity) {
        wmemcpy(out, extension, length);
        out[length] = L'\0';
    }
}
