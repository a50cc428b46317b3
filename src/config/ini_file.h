// An ini document: sections of keys with text values, read from and written to an
// ANSI text file (UTF-8 with a byte-order mark when a text needs characters that the
// ANSI code page lacks). Names match without regard to the case of ASCII letters and keep the
// case under which they were first added; order is the file's, then the additions'.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

struct TIniKey {
    wchar_t* Name;
    wchar_t* Value;
    TIniKey* Next;         // in its section, in order
    TIniKey* NextInBucket;
    struct TIniSection* Section;
};

struct TIniSection {
    wchar_t* Name;
    TIniKey* FirstKey;
    TIniKey* LastKey;
    TIniSection* Next;     // in the document, in order
    TIniSection* NextInBucket;
    uint32_t KeyCount;
};

class TIniFile {
public:
    explicit TIniFile(const wchar_t* fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    // Reads the file into the document. A missing, oversized (1 MiB or more) or
    // unreadable file leaves it empty. 0, or ERROR_NO_DATA without a file name.
    DWORD Load();
    // Why the last Load left an existing file unread: ERROR_FILE_TOO_LARGE (1 MiB or
    // more), or the error of reading it; 0 when it was read or there was none.
    DWORD UnreadReason() const { return Unread; }
    // Writes the whole document: the text goes to a temporary file beside the file,
    // which then replaces the file in one step, so a failed save leaves the old file
    // as it was. 0, ERROR_NOT_ENOUGH_MEMORY or the system's error. A document whose
    // Load left the file unread writes nothing and answers UnreadReason: what was not
    // read is not overwritten with what is known.
    DWORD Save();

    TIniSection* FindSection(const wchar_t* name) const;
    TIniKey* FindKey(const wchar_t* section, const wchar_t* name) const;
    // Both return the existing entry of that name when there is one; null when out of memory.
    TIniSection* AddSection(const wchar_t* name);
    TIniKey* AddKey(TIniSection* section, const wchar_t* name);
    bool SetValue(TIniKey* key, const wchar_t* value);

    int32_t ReadBool(const wchar_t* section, const wchar_t* key, int32_t defaultValue) const;
    int32_t ReadInt(const wchar_t* section, const wchar_t* key, int32_t defaultValue) const;
    // Copies at most bytes / 2 - 1 characters and a terminator.
    void ReadString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue, wchar_t* buffer,
                    size_t bytes) const;
    // A new heap multi-string of the "|"-separated items (empty items skipped), or null
    // when there are none.
    wchar_t* ReadMultiString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue) const;

    DWORD WriteBool(const wchar_t* section, const wchar_t* key, int32_t value);
    DWORD WriteInt(const wchar_t* section, const wchar_t* key, int32_t value);
    // A section, key or value holding a line break is not written (ERROR_INVALID_DATA),
    // nor saved when it got into the document otherwise.
    DWORD WriteString(const wchar_t* section, const wchar_t* key, const wchar_t* value);
    DWORD WriteMultiString(const wchar_t* section, const wchar_t* key, const wchar_t* list);

    const wchar_t* FileName() const { return Name; }
    TIniSection* FirstSection() const { return First; }

private:
    DWORD Unread = 0;
    void Clear();
    bool GrowBuckets();
    TIniSection** SectionBucket(const wchar_t* name) const;
    TIniKey** KeyBucket(const TIniSection* section, const wchar_t* name) const;
    void ParseText(wchar_t* text, size_t length);

    wchar_t* Name;
    TIniSection* First;
    TIniSection* Last;
    // One hash table for sections and one for keys, so that a file of many thousand
    // lines loads in linear time.
    TIniSection** SectionBuckets;
    TIniKey** KeyBuckets;
    size_t BucketCount;
    size_t EntryCount;
};

// Reads an ini number: "0x"/"0X" then hexadecimal digits as an unsigned 32-bit value,
// or a decimal signed 32-bit value (leading blanks and a sign allowed, saturating).
// An empty text is 0. False when the text is not a number in whole.
bool ParseIniInt(const wchar_t* text, int32_t* value);
// "true"/"on"/"1" and "false"/"off"/"0", in any case; false for any other text.
bool ParseIniBool(const wchar_t* text, int32_t* value);
