// Small registry helpers shared by the installation and the option dialogs.
#pragma once
#include <windows.h>

// The REG_DWORD `name` under `key`, or `defaultValue` on any failure.
DWORD ReadRegistryDword(HKEY key, const wchar_t* name, DWORD defaultValue);
DWORD WriteRegistryDword(HKEY key, const wchar_t* name, DWORD value);
// ReadRegistryDword of a value under HKEY_LOCAL_MACHINE\<path>.
DWORD ReadMachineDword(const wchar_t* path, const wchar_t* name, DWORD defaultValue);
// Deletes a key with all its subkeys, depth first.
DWORD DeleteKeyTree(HKEY root, const wchar_t* path);
