// Which files the elevated program may take its orders from: only those that nobody but
// the administrators and the system can change, in a folder of the same kind. A file
// that an ordinary user can write (or put beside the program) is an order from that user.
#pragma once
#include <windows.h>

enum class TTrust {
    AdminOnly,         // owned by, and writable only by, administrators and the system
    WritableByOthers,  // someone else may write, delete or re-secure it
    OwnedByOthers,     // its owner is someone else, who may grant themselves anything
    Unreadable,        // its security could not be read
};

// The verdict on a file and its folder: the first that fails, and why.
struct TTrustVerdict {
    TTrust Trust;
    DWORD Error;             // for Unreadable
    wchar_t Path[MAX_PATH];  // the file or folder the verdict is about
};

// The rule applied to one security descriptor.
TTrust JudgeSecurity(PSECURITY_DESCRIPTOR descriptor);

// Checks `path`'s folder, then the file. The system folder and what it holds always
// qualify.
TTrustVerdict CheckAdminOnlyFile(const wchar_t* path);
// Checks the folder alone.
TTrustVerdict CheckAdminOnlyFolder(const wchar_t* folder);

// Reads the owner and access list of a file or folder (a descriptor to LocalFree). Its
// own object file, so that the Wine test variants can stand in for it: Wine gives every
// file the same owner and access list, whoever may write it.
extern "C" DWORD ReadAdminOnlySecurity(const wchar_t* path, PSECURITY_DESCRIPTOR* descriptor);
