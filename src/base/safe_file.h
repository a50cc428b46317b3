// Writing files in folders that other users may write: the program runs elevated, and
// such a user can plant a link where the program is about to write. Every writer goes
// through these helpers, which never write through a link.
//
// A replacement is written to a new file of unpredictable name beside the target
// (created, never opened, and not through a link), kept open, and put in the target's
// place by its handle; an abandoned one is deleted by its handle. A target that is a
// link or has more than one name is refused before anything is written.
#pragma once
#include <windows.h>

// What the helpers answer for a target they refuse (GetErrorText gives the program's
// own texts for them).
constexpr DWORD SafeFileLinkRefused = ERROR_CANT_RESOLVE_FILENAME;  // a link, mount point or junction
constexpr DWORD SafeFileHardLinkRefused = ERROR_TOO_MANY_LINKS;     // a file of several names

// A replacement in the making. Zero-initialised means "nothing begun".
struct TSafeFile {
    HANDLE File = INVALID_HANDLE_VALUE;    // the new file, open for writing
    HANDLE Folder = INVALID_HANDLE_VALUE;  // the target's folder, held so that it stays in place
    wchar_t* FolderPath = nullptr;         // the folder's final path ("\\?\C:\..."), heap
    wchar_t* TargetName = nullptr;         // the target's name within the folder, heap
};

// Checks the target and creates the new file beside it. On failure nothing is left
// behind and `file` holds nothing.
DWORD BeginSafeFile(TSafeFile* file, const wchar_t* target);
// Flushes the new file and puts it in the target's place; the new file is deleted when
// that fails. Either way `file` is released.
DWORD CommitSafeFile(TSafeFile* file);
// Deletes the new file by its handle and releases `file`; the target is untouched.
void AbandonSafeFile(TSafeFile* file);
// The three steps for a content that is whole in memory: `path` then holds exactly
// `count` bytes of `bytes`, or is as it was.
DWORD WriteWholeSafeFile(const wchar_t* path, const void* bytes, DWORD count);

// Opens `path` for appending, creating it when missing, without following a link and
// never creating a file through one; refuses a file of several names. `created` tells
// whether the file is new.
DWORD OpenAppendFile(const wchar_t* path, HANDLE* file, bool* created);
