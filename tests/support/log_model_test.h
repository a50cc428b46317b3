// The log model as a reader thread finds it, for tests that feed records to the
// ingestion: drive C: stands on "\Device\HarddiskVolume1" in the device-name map, the
// process table and the log store are empty, the filters are at their defaults.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "log/device_name_map.h"
#include "log/filter_settings.h"
#include "log/log_entry.h"
#include "log/log_list.h"
#include "log/process_list.h"

constexpr wchar_t DriveCVolume[] = L"\\Device\\HarddiskVolume1";

// How often the device-name map was filled: each fill asks for A: first.
inline int DriveMapRefreshes = 0;

// The drive-letter links of the stand-in system: C: and nothing else.
inline bool DriveCOnly(wchar_t letter, wchar_t* buffer, uint32_t capacity, uint32_t* bytes)
{
    if (letter == L'A')
        ++DriveMapRefreshes;
    if (letter != L'C')
        return false;
    *bytes = sizeof(DriveCVolume) - sizeof(wchar_t);
    memcpy(buffer, DriveCVolume, *bytes < capacity ? *bytes : capacity);
    return true;
}

class TLogModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        DeviceNameMap.Create(DriveCOnly);
        CreateProcessTable();
        LogList.Init();
        SetDefaultFilters();
    }
    void TearDown() override
    {
        for (TLogEntry* entry : Taken)
            FreeLogEntry(entry);
        Taken.clear();
        LogList.Clear();
        LogList.Destroy();
        SetPathLists(nullptr, nullptr);
        ProcessList.Destroy();
        DeviceNameMap.Destroy();
    }
    virtual void CreateProcessTable() { ProcessList.Create(); }

    // Every entry the store holds now, in order; freed with the test.
    std::vector<TLogEntry*> TakeAll()
    {
        std::vector<TLogEntry*> entries;
        while (TLogEntry* entry = LogList.TakeFirst())
            entries.push_back(entry);
        Taken.insert(Taken.end(), entries.begin(), entries.end());
        return entries;
    }

    const uint64_t Pid = GetCurrentProcessId();
    std::vector<TLogEntry*> Taken;
};
