// A test of the settings file: its path is the program's own, removed before and after
// each test, with the whole file written and read back as bytes.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "config/settings.h"

class SettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t path[MAX_PATH + 16];
        ASSERT_TRUE(GetSettingsPath(path, MAX_PATH + 16));
        Path = path;
        DeleteFileW(Path.c_str());
    }
    void TearDown() override
    {
        FreeSettings();
        DeleteFileW(Path.c_str());
    }
    void Write(const std::string& bytes)
    {
        HANDLE file = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    std::string Read()
    {
        HANDLE file = CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return "<missing>";
        std::string bytes(2 * 1024 * 1024, '\0');
        DWORD read = 0;
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
        CloseHandle(file);
        bytes.resize(read);
        return bytes;
    }
    std::wstring Path;
};
