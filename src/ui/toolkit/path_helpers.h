// Path texts and file versions.
#pragma once
#include <windows.h>
#include <cstdint>

// Appends "\" (or "/" to an http:, https: or ftp: address) unless the path is empty
// or already ends in a separator. The buffer has room for one more character.
void AddPathSeparator(wchar_t* path);
// The part after the last "\", or the whole path when it has none.
wchar_t* GetFileNamePart(wchar_t* path);
const wchar_t* GetFileNamePart(const wchar_t* path);
// Cuts a file's path to the folder that holds it: at its last "\", which stays when it
// ends a drive's root ("C:\pagefile.sys" gives "C:\", never "C:", the current directory
// of that drive). A path without "\" is left as it is.
void CutToContainingFolder(wchar_t* path);
// True when looking at the path would reach another computer: a "\\server\share" name
// (also "\\?\UNC\" and "\??\UNC\"), a network redirector's native name, or a drive
// letter mapped to a network share. Local devices ("\\.\pipe\...") are not.
bool IsNetworkPath(const wchar_t* path);
// Turns a literal path into a pattern that stands for it, in place. The patterns know no
// escape, so each "*", "?" and "|" (the separator of the saved list) becomes "?", which
// stands for that character or one other and nothing wider. Returns 0, or the message
// that says why the path cannot become a pattern (the path is then unchanged): it holds
// a line break, which the settings file could not keep, or it ends in such a character,
// for which a final "?" does not stand.
uint32_t PathPatternOf(wchar_t* path);
// Cuts the path at its last "." and appends `extension` (one leading "." skipped)
// when it is given and not empty. The buffer must hold the longer result.
void ReplaceExtension(wchar_t* path, const wchar_t* extension);
// The file version of `file` (the program itself when null): out[0] the least, out[1]
// the most significant 32 bits. Unchanged when the file has no version. Returns 0.
DWORD GetFileVersion(const wchar_t* file, uint32_t out[2]);
