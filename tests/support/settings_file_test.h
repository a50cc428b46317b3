// A test of the settings file: its path is the program's own, removed before and after
// each test, with the whole file written and read back as bytes.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "config/settings.h"
#include "support/file_bytes.h"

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
    void Write(const std::string& bytes) { ASSERT_TRUE(WriteFileBytes(Path, bytes)); }
    std::string Read() { return ReadFileBytes(Path); }
    std::wstring Path;
};
