// The path filter's wildcard matcher: '*' any run, '?' at most one character.
#pragma once

// Case is ignored. No backtracking: after a '*' a literal run matches at its first
// occurrence, so the cost is linear in the text.
bool MatchWildcard(const wchar_t* text, const wchar_t* pattern);
