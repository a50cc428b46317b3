// Telling the user why a file was not trusted.
#pragma once
#include <windows.h>

#include "base/admin_only_files.h"

// The reason of a failed verdict ("users other than administrators and the system can
// change <path>."); empty for a file that qualifies.
void DescribeTrustVerdict(const TTrustVerdict& verdict, wchar_t* text, size_t capacity);
