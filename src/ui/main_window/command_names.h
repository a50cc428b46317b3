// The names a user knows a command by: its menu item's text without the access-key
// marks, the dots and the key column, and the key that the accelerator table gives it,
// written as the menus write keys ("Ctrl+O", "Del", "Shift+F2").
#pragma once
#include <windows.h>
#include <cstddef>

// The name of the item `command` anywhere in `menu` (its pop-ups included); with
// `holder`, the name of the pop-up item whose pop-up holds it. False when there is none.
bool CommandMenuName(HMENU menu, UINT command, bool holder, wchar_t* text, size_t capacity);
// The first key of `table` that sends `command`; false when none does.
bool CommandKeyName(HACCEL table, UINT command, wchar_t* text, size_t capacity);
