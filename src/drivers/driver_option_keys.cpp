/*
 * Opens or creates the drivers' option keys below one shared root, which is HKEY_LOCAL_MACHINE
 * until SetDriverOptionsRoot sets another.
 */
#include "drivers/driver_option_keys.h"

namespace {

HKEY Root = nullptr;

}  // namespace

HKEY DriverOptionsRoot()
{
    return Root ? Root : HKEY_LOCAL_MACHINE;
}

void SetDriverOptionsRoot(HKEY root)
{
    Root = root;
}

// On success the caller owns the key and closes it with RegCloseKey.
DWORD OpenOptionsKey(const wchar_t* path, bool write, HKEY* key)
{
    *key = nullptr;
    if (!write)
        return static_cast<DWORD>(RegOpenKeyExW(DriverOptionsRoot(), path, 0, KEY_QUERY_VALUE, key));
    return static_cast<DWORD>(RegCreateKeyExW(DriverOptionsRoot(), path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                              KEY_SET_VALUE, nullptr, key, nullptr));
}
