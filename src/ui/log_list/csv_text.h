// Comma-separated values as spreadsheet programs read them: a field holding a comma, a
// double quote, a carriage return or a line feed goes in double quotes, with each of
// its quotes doubled; any other field goes as it is.
//
// A field whose first character would start a formula in a spreadsheet (=, +, -, @, a
// tab or a carriage return) is neutralised: it goes in double quotes with an
// apostrophe before its text, so that a process name or a path such as
// =HYPERLINK(...) is shown as text and never run.
#pragma once
#include <cstddef>

#include "base/text_buffer.h"

void AppendCsvField(TTextBuffer& out, const wchar_t* text, size_t length);
