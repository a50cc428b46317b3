// Points the user's application-data folder elsewhere for one test (the shell reads
// it from the user's shell-folder key) and gives the old value back afterwards.
#pragma once
#include <windows.h>

#include <cwchar>

class TAppDataRedirect {
public:
    explicit TAppDataRedirect(const wchar_t* folder)
    {
        // A null Key is the one sign of failure: Active() then returns false and the destructor
        // leaves the registry alone.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, FoldersKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &Key) != 0) {
            Key = nullptr;
            return;
        }
        DWORD bytes = sizeof(Saved);
        Had = RegQueryValueExW(Key, L"AppData", nullptr, &SavedType, reinterpret_cast<BYTE*>(Saved), &bytes) == 0;
        // The size is in bytes and counts the terminator: a folder of 10 characters is written as
        // (10 + 1) * 2 = 22 bytes.
        RegSetValueExW(Key, L"AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder),
                       static_cast<DWORD>((wcslen(folder) + 1) * sizeof(wchar_t)));
    }
    ~TAppDataRedirect()
    {
        if (!Key)
            return;
        // The old text goes back with its old type, so a REG_SZ value does not become
        // REG_EXPAND_SZ; where nothing was read, the value is deleted.
        if (Had)
            RegSetValueExW(Key, L"AppData", 0, SavedType, reinterpret_cast<const BYTE*>(Saved),
                           static_cast<DWORD>((wcslen(Saved) + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(Key, L"AppData");
        RegCloseKey(Key);
    }
    bool Active() const { return Key != nullptr; }

private:
    static constexpr const wchar_t* FoldersKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    HKEY Key = nullptr;
    bool Had = false;
    DWORD SavedType = REG_EXPAND_SZ;
    wchar_t Saved[MAX_PATH * 2] = L"";
};
