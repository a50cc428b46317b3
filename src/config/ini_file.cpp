#include "config/ini_file.h"

#include <climits>
#include <cstring>
#include <cwchar>

#include "base/ascii_text.h"
#include "base/heap.h"
#include "base/safe_file.h"
#include "base/text_buffer.h"
#include "base/text_format.h"

namespace {

constexpr DWORD MaxFileBytes = 1024 * 1024;
constexpr char Utf8Mark[3] = {'\xEF', '\xBB', '\xBF'};

// True when `bytes` in the ANSI code page read back as exactly `text`.
bool DecodesTo(const char* bytes, int byteCount, const wchar_t* text, int length)
{
    // The first call only counts characters; a different count already proves a mismatch and lets
    // the comparison below use one length for both.
    int units = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes, byteCount, nullptr, 0);
    if (units != length)
        return false;
    auto* back = static_cast<wchar_t*>(HeapAllocZero(static_cast<size_t>(units) * sizeof(wchar_t)));
    // Running out of memory counts as a mismatch, which makes EncodeText fall back to UTF-8.
    if (!back)
        return false;
    MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes, byteCount, back, units);
    bool same = wmemcmp(back, text, static_cast<size_t>(length)) == 0;
    HeapRelease(back);
    return same;
}

bool SameName(const wchar_t* a, const wchar_t* b)
{
    // Stops at the end of `a` or at the first difference, so the last comparison holds only when
    // both names end together: "Log" against "Logs" compares the terminator with "s" and fails.
    for (; *a && FoldAscii(*a) == FoldAscii(*b); ++a, ++b) {
    }
    return FoldAscii(*a) == FoldAscii(*b);
}

size_t HashName(const wchar_t* name, size_t seed)
{
    // FNV-1a over folded characters. It must fold exactly as SameName does, or equal names would
    // fall into different buckets and not be found.
    size_t hash = 14695981039346656037ull ^ seed;
    for (; *name; ++name)
        hash = (hash ^ FoldAscii(*name)) * 1099511628211ull;
    return hash;
}

wchar_t* CopyText(const wchar_t* text, size_t length)
{
    // The block is zeroed and one character longer than the text, which supplies the terminator.
    // The caller releases the copy.
    wchar_t* copy = static_cast<wchar_t*>(HeapAllocZero((length + 1) * sizeof(wchar_t)));
    if (copy)
        wmemcpy(copy, text, length);
    return copy;
}

wchar_t* CopyText(const wchar_t* text)
{
    return CopyText(text, wcslen(text));
}

bool HasLineBreak(const wchar_t* text)
{
    return text && wcspbrk(text, L"\r\n") != nullptr;
}

}  // namespace

// Accepts an empty text as 0, hexadecimal after a leading "0x", or a signed decimal. Out-of-range
// numbers are clamped rather than refused. On failure `*value` is left untouched.
bool ParseIniInt(const wchar_t* text, int32_t* value)
{
    if (*text == L'\0') {
        *value = 0;
        return true;
    }
    // The prefix counts only at the very start: " 0x10" is taken as decimal, stops at the "x" and
    // fails.
    if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        // Hexadecimal values are bit masks: read as unsigned, so 0xFFFFFFFF stays all ones.
        const wchar_t* digit = text + 2;
        if (*digit == L'\0')
            return false;
        uint32_t result = 0;
        bool saturated = false;
        for (; *digit; ++digit) {
            uint32_t nibble;
            if (*digit >= L'0' && *digit <= L'9')
                nibble = *digit - L'0';
            else if (*digit >= L'a' && *digit <= L'f')
                nibble = *digit - L'a' + 10;
            else if (*digit >= L'A' && *digit <= L'F')
                nibble = *digit - L'A' + 10;
            else
                return false;
            // A value above 0x0FFFFFFF has its top digit in use, so the next shift would lose it.
            // For 0x1FFFFFFFF the first eight digits give 0x1FFFFFFF, the ninth sets the flag and
            // the result is all ones. Leading zeros do no harm.
            if (result > 0x0FFFFFFF)
                saturated = true;
            result = (result << 4) | nibble;
        }
        *value = static_cast<int32_t>(saturated ? 0xFFFFFFFF : result);
        return true;
    }
    const wchar_t* at = text;
    while (*at == L' ' || *at == L'\t')
        ++at;
    bool negative = false;
    if (*at == L'+' || *at == L'-')
        negative = *at++ == L'-';
    if (*at < L'0' || *at > L'9')
        return false;
    int64_t result = 0;
    for (; *at >= L'0' && *at <= L'9'; ++at) {
        result = result * 10 + (*at - L'0');
        // Clamping at each digit keeps a long number from overflowing 64 bits. The limit is one
        // above INT_MAX so that -2147483648 can still be reached: "99999999999" ends as
        // 2147483647, and with a minus sign as -2147483648.
        if (result > static_cast<int64_t>(INT_MAX) + 1)
            result = static_cast<int64_t>(INT_MAX) + 1;
    }
    // Anything after the digits fails the parse, even a space, so "12 " is not a number although "
    // 12" is.
    if (*at != L'\0')
        return false;
    if (negative)
        result = -result;
    if (result > INT_MAX)
        result = INT_MAX;
    *value = static_cast<int32_t>(result);
    return true;
}

bool ParseIniBool(const wchar_t* text, int32_t* value)
{
    // The whole text must match, with no blanks trimmed, and unlike ParseIniInt an empty value is
    // refused.
    if (SameName(text, L"true") || SameName(text, L"on") || SameName(text, L"1")) {
        *value = 1;
        return true;
    }
    if (SameName(text, L"false") || SameName(text, L"off") || SameName(text, L"0")) {
        *value = 0;
        return true;
    }
    return false;
}

// No bucket table exists until the first section is added. A null file name is allowed, but Load
// and Save then return ERROR_NO_DATA.
TIniFile::TIniFile(const wchar_t* fileName)
    : Name(fileName ? CopyText(fileName) : nullptr), First(nullptr), Last(nullptr), SectionBuckets(nullptr),
      KeyBuckets(nullptr), BucketCount(0), EntryCount(0)
{
}

TIniFile::~TIniFile()
{
    Clear();
    HeapRelease(Name);
}

void TIniFile::Clear()
{
    for (TIniSection* section = First; section;) {
        for (TIniKey* key = section->FirstKey; key;) {
            // The link must be read before its node is released.
            TIniKey* next = key->Next;
            HeapRelease(key->Name);
            HeapRelease(key->Value);
            HeapRelease(key);
            key = next;
        }
        TIniSection* next = section->Next;
        HeapRelease(section->Name);
        HeapRelease(section);
        section = next;
    }
    // Name is kept and the rest returns to its initial state, so the object can be filled again
    // after Clear.
    First = Last = nullptr;
    HeapRelease(SectionBuckets);
    HeapRelease(KeyBuckets);
    SectionBuckets = nullptr;
    KeyBuckets = nullptr;
    BucketCount = 0;
    EntryCount = 0;
}

bool TIniFile::GrowBuckets()
{
    // Sizes run 64, 256, 1024 and so on. They must stay powers of two because the bucket functions
    // mask the hash with BucketCount - 1.
    size_t count = BucketCount ? BucketCount * 4 : 64;
    auto sections = static_cast<TIniSection**>(HeapAllocZero(count * sizeof(TIniSection*)));
    auto keys = static_cast<TIniKey**>(HeapAllocZero(count * sizeof(TIniKey*)));
    // Both new tables must exist before the old ones go, so a failure leaves the index usable as
    // it was.
    if (!sections || !keys) {
        HeapRelease(sections);
        HeapRelease(keys);
        return false;
    }
    HeapRelease(SectionBuckets);
    HeapRelease(KeyBuckets);
    SectionBuckets = sections;
    KeyBuckets = keys;
    BucketCount = count;
    // A node's bucket depends on the table size, so each section and key is linked afresh. The new
    // tables and count must already be set, since the bucket functions read them.
    for (TIniSection* section = First; section; section = section->Next) {
        TIniSection** bucket = SectionBucket(section->Name);
        section->NextInBucket = *bucket;
        *bucket = section;
        for (TIniKey* key = section->FirstKey; key; key = key->Next) {
            TIniKey** keyBucket = KeyBucket(section, key->Name);
            key->NextInBucket = *keyBucket;
            *keyBucket = key;
        }
    }
    return true;
}

TIniSection** TIniFile::SectionBucket(const wchar_t* name) const
{
    // Needs existing tables: with a BucketCount of 0 the mask would be all ones. FindSection
    // checks for that, and other callers already hold a section or have just grown the tables.
    return &SectionBuckets[HashName(name, 0) & (BucketCount - 1)];
}

TIniKey** TIniFile::KeyBucket(const TIniSection* section, const wchar_t* name) const
{
    // Seeding with the section's address spreads keys of the same name in different sections.
    // Buckets can still mix sections, so a lookup must compare key->Section as well as the name.
    return &KeyBuckets[HashName(name, reinterpret_cast<size_t>(section)) & (BucketCount - 1)];
}

TIniSection* TIniFile::FindSection(const wchar_t* name) const
{
    if (!BucketCount)
        return nullptr;
    for (TIniSection* section = *SectionBucket(name); section; section = section->NextInBucket)
        if (SameName(section->Name, name))
            return section;
    return nullptr;
}

TIniKey* TIniFile::FindKey(const wchar_t* sectionName, const wchar_t* name) const
{
    TIniSection* section = FindSection(sectionName);
    if (!section)
        return nullptr;
    for (TIniKey* key = *KeyBucket(section, name); key; key = key->NextInBucket)
        if (key->Section == section && SameName(key->Name, name))
            return key;
    return nullptr;
}

TIniSection* TIniFile::AddSection(const wchar_t* name)
{
    // A section header that appears twice therefore adds to the first section instead of making a
    // second.
    if (TIniSection* existing = FindSection(name))
        return existing;
    // Sections and keys share one count, so the 65th entry of either kind grows both tables from
    // 64 to 256 buckets.
    if (EntryCount + 1 > BucketCount && !GrowBuckets())
        return nullptr;
    auto section = static_cast<TIniSection*>(HeapAllocZero(sizeof(TIniSection)));
    wchar_t* copy = CopyText(name);
    if (!section || !copy) {
        HeapRelease(section);
        HeapRelease(copy);
        return nullptr;
    }
    section->Name = copy;
    (Last ? Last->Next : First) = section;
    Last = section;
    // Looked up only now, because GrowBuckets may have replaced the table.
    TIniSection** bucket = SectionBucket(name);
    section->NextInBucket = *bucket;
    *bucket = section;
    ++EntryCount;
    return section;
}

TIniKey* TIniFile::AddKey(TIniSection* section, const wchar_t* name)
{
    for (TIniKey* key = *KeyBucket(section, name); key; key = key->NextInBucket)
        if (key->Section == section && SameName(key->Name, name))
            return key;
    if (EntryCount + 1 > BucketCount && !GrowBuckets())
        return nullptr;
    auto key = static_cast<TIniKey*>(HeapAllocZero(sizeof(TIniKey)));
    wchar_t* copy = CopyText(name);
    // A new key gets its own empty value at once, so Value is not null even if the SetValue that
    // follows fails.
    wchar_t* value = CopyText(L"", 0);
    if (!key || !copy || !value) {
        HeapRelease(key);
        HeapRelease(copy);
        HeapRelease(value);
        return nullptr;
    }
    key->Name = copy;
    key->Value = value;
    key->Section = section;
    (section->LastKey ? section->LastKey->Next : section->FirstKey) = key;
    section->LastKey = key;
    ++section->KeyCount;
    TIniKey** bucket = KeyBucket(section, name);
    key->NextInBucket = *bucket;
    *bucket = key;
    ++EntryCount;
    return key;
}

bool TIniFile::SetValue(TIniKey* key, const wchar_t* value)
{
    // Copied before the old value is released: a failure keeps the old value, and the new text may
    // even point into it.
    wchar_t* copy = CopyText(value);
    if (!copy)
        return false;
    HeapRelease(key->Value);
    key->Value = copy;
    return true;
}

DWORD TIniFile::Load()
{
    if (!Name || !*Name)
        return ERROR_NO_DATA;
    HANDLE file = CreateFileW(Name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    Unread = 0;
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Missing is nothing to keep; a file there that cannot be opened is.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            Unread = error;
        return 0;
    }
    LARGE_INTEGER size{};
    char* bytes = nullptr;
    DWORD read = 0;
    if (!GetFileSizeEx(file, &size)) {
        Unread = GetLastError() ? GetLastError() : ERROR_READ_FAULT;
    } else if (size.QuadPart >= MaxFileBytes) {
        Unread = ERROR_FILE_TOO_LARGE;
    } else if (size.QuadPart > 0) {
        bytes = static_cast<char*>(HeapAllocZero(static_cast<size_t>(size.QuadPart)));
        if (!bytes) {
            Unread = ERROR_NOT_ENOUGH_MEMORY;
        } else if (!ReadFile(file, bytes, static_cast<DWORD>(size.QuadPart), &read, nullptr) || read == 0) {
            Unread = GetLastError() ? GetLastError() : ERROR_READ_FAULT;
            HeapRelease(bytes);
            bytes = nullptr;
        }
    }
    CloseHandle(file);
    if (!bytes)
        return 0;
    // A file that the ANSI code page could not hold was saved as UTF-8 behind a mark.
    bool utf8 = read >= sizeof(Utf8Mark) && memcmp(bytes, Utf8Mark, sizeof(Utf8Mark)) == 0;
    const char* body = utf8 ? bytes + sizeof(Utf8Mark) : bytes;
    int bodyBytes = static_cast<int>(utf8 ? read - sizeof(Utf8Mark) : read);
    UINT codePage = utf8 ? CP_UTF8 : CP_ACP;
    DWORD flags = utf8 ? 0 : MB_PRECOMPOSED;
    int units = bodyBytes > 0 ? MultiByteToWideChar(codePage, flags, body, bodyBytes, nullptr, 0) : 0;
    wchar_t* text = units > 0 ? static_cast<wchar_t*>(HeapAllocZero((units + 1) * sizeof(wchar_t))) : nullptr;
    if (text) {
        MultiByteToWideChar(codePage, flags, body, bodyBytes, text, units);
        text[units] = L'\0';
        ParseText(text, static_cast<size_t>(units));
        HeapRelease(text);
    }
    HeapRelease(bytes);
    return 0;
}

void TIniFile::ParseText(wchar_t* text, size_t length)
{
    // Line ends become NULs; a NUL in the file ends its line too.
    wchar_t* end = text + length;
    for (wchar_t* at = text; at < end; ++at)
        if (*at == L'\r' || *at == L'\n')
            *at = L'\0';
    TIniSection* current = nullptr;
    for (wchar_t* line = text; line < end;) {
        // Control characters count as blanks here, so this also steps over the NULs left by line
        // ends and by empty lines.
        while (line < end && *line <= L' ')
            ++line;
        if (line >= end)
            break;
        size_t lineLength = wcslen(line);
        // One past the line's terminator. For the last line this lies beyond `end`, which stops
        // the loop.
        wchar_t* next = line + lineLength + 1;
        if (*line == L'[') {
            wchar_t* name = line + 1;
            if (lineLength > 1 && line[lineLength - 1] == L']')
                line[lineLength - 1] = L'\0';
            // If the section cannot be added, `current` becomes null and its keys are dropped
            // instead of joining the section before it.
            current = AddSection(name);
        } else if (current) {
            // Splits at the first "=", so "Path=a=b" gives the value "a=b". Blanks around the sign
            // stay in the name and value. Lines without "=" and lines before the first section are
            // not kept, so a later Save leaves them out.
            if (wchar_t* equals = wcschr(line, L'=')) {
                *equals = L'\0';
                // A key that appears again takes the later value.
                if (TIniKey* key = AddKey(current, line))
                    SetValue(key, equals + 1);
            }
        }
        line = next;
    }
}

namespace {

// `text` in the ANSI code page when that holds every character of it; otherwise in
// UTF-8 behind its mark, for a character the code page lacks would come back as "?",
// a wildcard in a path pattern.
DWORD EncodeText(const wchar_t* text, int length, char** bytes, int* byteCount)
{
    int ansiBytes = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, text, length, nullptr, 0, nullptr, nullptr);
    char* ansi = ansiBytes > 0 ? static_cast<char*>(HeapAllocZero(static_cast<size_t>(ansiBytes))) : nullptr;
    if (ansi) {
        WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, text, length, ansi, ansiBytes, nullptr, nullptr);
        // Converting back is the test for lost characters; only an exact round trip is saved in
        // the ANSI code page. The caller releases whichever buffer is returned.
        if (DecodesTo(ansi, ansiBytes, text, length)) {
            *bytes = ansi;
            *byteCount = ansiBytes;
            return 0;
        }
        HeapRelease(ansi);
    }
    int utf8Bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (utf8Bytes <= 0)
        return GetLastError();
    auto* utf8 = static_cast<char*>(HeapAllocZero(sizeof(Utf8Mark) + static_cast<size_t>(utf8Bytes)));
    if (!utf8)
        return ERROR_NOT_ENOUGH_MEMORY;
    memcpy(utf8, Utf8Mark, sizeof(Utf8Mark));
    WideCharToMultiByte(CP_UTF8, 0, text, length, utf8 + sizeof(Utf8Mark), utf8Bytes, nullptr, nullptr);
    *bytes = utf8;
    *byteCount = static_cast<int>(sizeof(Utf8Mark)) + utf8Bytes;
    return 0;
}

}  // namespace

DWORD TIniFile::Save()
{
    if (!Name || !*Name)
        return ERROR_NO_DATA;
    if (Unread)
        return Unread;
    TTextBuffer builder;
    for (TIniSection* section = First; section; section = section->Next) {
        // Whatever put a line break into the document, none reaches the file.
        if (HasLineBreak(section->Name))
            continue;
        builder.Append(L"[");
        builder.Append(section->Name);
        builder.Append(L"]\r\n");
        for (TIniKey* key = section->FirstKey; key; key = key->Next) {
            if (HasLineBreak(key->Name) || HasLineBreak(key->Value))
                continue;
            builder.Append(key->Name);
            builder.Append(L"=");
            builder.Append(key->Value);
            builder.Append(L"\r\n");
        }
        builder.Append(L"\r\n");
    }
    if (builder.OutOfMemory())
        return ERROR_NOT_ENOUGH_MEMORY;

    char* bytes = nullptr;
    int byteCount = 0;
    if (builder.Size() > 0) {
        if (builder.Size() > INT_MAX)
            return ERROR_NOT_ENOUGH_MEMORY;
        DWORD result = EncodeText(builder.Get(), static_cast<int>(builder.Size()), &bytes, &byteCount);
        if (result != 0)
            return result;
    }

    DWORD result = WriteWholeSafeFile(Name, bytes ? bytes : "", static_cast<DWORD>(byteCount));
    HeapRelease(bytes);
    return result;
}

int32_t TIniFile::ReadBool(const wchar_t* section, const wchar_t* name, int32_t defaultValue) const
{
    const TIniKey* key = FindKey(section, name);
    int32_t value;
    // A missing key and a value that does not parse both give the default; `value` is read only
    // after a successful parse.
    return key && ParseIniBool(key->Value, &value) ? value : defaultValue;
}

int32_t TIniFile::ReadInt(const wchar_t* section, const wchar_t* name, int32_t defaultValue) const
{
    const TIniKey* key = FindKey(section, name);
    int32_t value;
    // Differs from ReadBool for an empty value: "Size=" parses as 0 and does not give the default.
    return key && ParseIniInt(key->Value, &value) ? value : defaultValue;
}

void TIniFile::ReadString(const wchar_t* section, const wchar_t* name, const wchar_t* defaultValue,
                          wchar_t* buffer, size_t bytes) const
{
    // The size is given in bytes: 520 bytes hold 260 characters, that is 259 of text and the
    // terminator. Longer values are cut, and a buffer too small for one character is left
    // untouched.
    size_t capacity = bytes / sizeof(wchar_t);
    if (capacity == 0)
        return;
    const TIniKey* key = FindKey(section, name);
    const wchar_t* value = key ? key->Value : (defaultValue ? defaultValue : L"");
    size_t length = wcslen(value);
    if (length > capacity - 1)
        length = capacity - 1;
    wmemcpy(buffer, value, length);
    buffer[length] = L'\0';
}

// Turns "a|b" into consecutive strings closed by an extra NUL, in a block the caller releases.
// Returns null when there are no items or no memory. A key that is present but empty gives null,
// not the default.
wchar_t* TIniFile::ReadMultiString(const wchar_t* section, const wchar_t* name,
                                   const wchar_t* defaultValue) const
{
    const TIniKey* key = FindKey(section, name);
    const wchar_t* value = key ? key->Value : defaultValue;
    if (!value)
        return nullptr;
    size_t length = wcslen(value);
    // Two extra characters close the last item and the list: "a|b" has length 3 and becomes a,
    // NUL, b, NUL, NUL, which is 5.
    wchar_t* list = static_cast<wchar_t*>(HeapAllocZero((length + 2) * sizeof(wchar_t)));
    if (!list)
        return nullptr;
    // Items are copied one after the other; an empty item ("a||b", a leading or
    // trailing "|") is skipped rather than taken for the end of the list.
    size_t out = 0;
    // The loop includes the terminator, which closes the last item just as a "|" would.
    for (size_t at = 0; at <= length; ++at) {
        wchar_t c = value[at];
        if (c == L'|' || c == L'\0') {
            if (out > 0 && list[out - 1] != L'\0')
                list[out++] = L'\0';
        } else {
            list[out++] = c;
        }
    }
    if (out == 0) {
        HeapRelease(list);
        return nullptr;
    }
    list[out] = L'\0';
    return list;
}

DWORD TIniFile::WriteString(const wchar_t* sectionName, const wchar_t* name, const wchar_t* value)
{
    // The file keeps one item a line and knows no escape: a line break in a text would
    // add sections and keys of its own at the next start. Such a text is not written.
    if (HasLineBreak(sectionName) || HasLineBreak(name) || HasLineBreak(value))
        return ERROR_INVALID_DATA;
    TIniSection* section = AddSection(sectionName);
    TIniKey* key = section ? AddKey(section, name) : nullptr;
    if (!key || !SetValue(key, value ? value : L""))
        return ERROR_NOT_ENOUGH_MEMORY;
    return 0;
}

DWORD TIniFile::WriteBool(const wchar_t* section, const wchar_t* name, int32_t value)
{
    return WriteString(section, name, value ? L"true" : L"false");
}

DWORD TIniFile::WriteInt(const wchar_t* section, const wchar_t* name, int32_t value)
{
    // The longest result, "-2147483648", needs 12 characters with its terminator.
    wchar_t text[16];
    FormatText(text, 16, L"%d", value);
    return WriteString(section, name, text);
}

DWORD TIniFile::WriteMultiString(const wchar_t* section, const wchar_t* name, const wchar_t* list)
{
    TTextBuffer builder;
    builder.Append(L"");
    bool first = true;
    for (const wchar_t* item = list; item && *item; item += wcslen(item) + 1) {
        // An item the file could not keep on its line is left out, not the whole list.
        if (HasLineBreak(item))
            continue;
        if (!first)
            builder.Append(L"|");
        builder.Append(item);
        first = false;
    }
    if (builder.OutOfMemory())
        return ERROR_NOT_ENOUGH_MEMORY;
    return WriteString(section, name, builder.Get());
}
