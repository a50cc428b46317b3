/*
 * Reads and writes DWORD values through registry handles and removes key trees; the two read
 * functions turn failures into the caller's default.
 */
#include "drivers/registry_values.h"

#include "base/text_format.h"

DWORD ReadRegistryDword(HKEY key, const wchar_t* name, DWORD defaultValue)
{
    DWORD value = 0;
    DWORD bytes = sizeof(value);
    DWORD type = 0;
    // `bytes` returns the stored size: a longer value fails the call, a shorter one fails the size
    // test.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
        bytes != sizeof(value))
        return defaultValue;
    return value;
}

DWORD WriteRegistryDword(HKEY key, const wchar_t* name, DWORD value)
{
    return static_cast<DWORD>(
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)));
}

DWORD ReadMachineDword(const wchar_t* path, const wchar_t* name, DWORD defaultValue)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return defaultValue;
    DWORD value = ReadRegistryDword(key, name, defaultValue);
    RegCloseKey(key);
    return value;
}

DWORD DeleteKeyTree(HKEY root, const wchar_t* path)
{
    // Succeeds at once for a key without subkeys; otherwise the children must go first.
    if (RegDeleteKeyW(root, path) == ERROR_SUCCESS)
        return 0;
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        wchar_t name[256];
        // Index 0 each time, because deleting a child moves the next one down.
        while (RegEnumKeyW(key, 0, name, 256) == ERROR_SUCCESS) {
            wchar_t child[1024];
            if (FormatText(child, 1024, L"%s\\%s", path, name) < 0 || DeleteKeyTree(root, child) != 0)
                break;
        }
        RegCloseKey(key);
    }
    // This retry's error tells the caller that a child remained.
    return static_cast<DWORD>(RegDeleteKeyW(root, path));
}
