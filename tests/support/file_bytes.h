// Whole files as bytes: tests prepare what the program reads and look at what it wrote,
// byte for byte, with no text conversion on the way.
#pragma once
#include <windows.h>

#include <string>

// What a missing or unreadable file reads as.
inline const std::string MissingFile = "<missing>";

inline std::string ReadFileBytes(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return MissingFile;
    std::string bytes;
    char chunk[65536];
    DWORD read = 0;
    BOOL ok;
    while ((ok = ReadFile(file, chunk, sizeof(chunk), &read, nullptr)) && read > 0)
        bytes.append(chunk, read);
    CloseHandle(file);
    return ok ? bytes : MissingFile;
}

// Creates or replaces the file; false unless every byte was written.
inline bool WriteFileBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool whole = bytes.empty() ||
                 (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size());
    return CloseHandle(file) && whole;
}
