// File version resources, read through the system's version library, which is loaded
// from the system directory when first needed: the program does not import it, so
// that a "version.dll" beside the program is never loaded into the elevated process.
#pragma once
#include <windows.h>

// The version resource of `path` as a heap block (HeapRelease), or null when the file
// has none or the library is missing.
void* ReadFileVersionInfo(const wchar_t* path);
// VerQueryValueW on a block from ReadFileVersionInfo.
bool QueryFileVersionValue(void* block, const wchar_t* subBlock, void** value, UINT* bytes);
