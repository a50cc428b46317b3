// The path filter (dialog 116): the include and exclude wildcard lists, one pattern a line.
#pragma once
#include <windows.h>

// Modal. On OK both lists are replaced, after asking message 49 when the include list
// is empty (No keeps both). IDOK, also after No, or IDCANCEL.
INT_PTR PathFilterDialog(HWND owner);
