// The path filter's pattern lists, prepared once when they are set so that the test
// of every record's path is cheap: each pattern's case-folded text, the literal prefix
// and suffix that can reject a path at once, and whether it is a plain "*". Every
// answer is exactly MatchWildcard's.
#pragma once
#include <cstddef>
#include <cstdint>

struct TPreparedPattern {
    const wchar_t* Text;    // the pattern as given (a copy inside the list's block)
    const wchar_t* Folded;  // ASCII letters folded to lower case
    uint32_t Length;
    uint32_t PrefixLength;  // literal characters before the first wildcard
    uint32_t SuffixLength;  // literal characters after the last wildcard
    bool MatchesAll;        // exactly "*": every path, the empty one too
    bool PrefixThenStars;   // literal characters followed only by '*'s
    bool Printable;         // only printable ASCII: no locale comparison can arise
    uint64_t Needs[2];      // the folded characters of its literals, by code (0 to 127)
};

// One heap block: this header, the patterns, then their texts.
struct TPreparedList {
    const wchar_t* Source;  // the multi-string this was prepared from
    uint32_t Count;
    TPreparedPattern Patterns[1];
};

// Null for none or an empty list; *failed (optional) tells an allocation failure apart.
TPreparedList* PreparePatterns(const wchar_t* list, bool* failed = nullptr);
void FreePreparedPatterns(TPreparedList* list);

// A path as the matcher needs it, measured once for all patterns.
struct TPathFacts {
    const wchar_t* Text;
    size_t Length;
    bool Printable;
    bool HasKnown;    // Has is filled on the first pattern that needs it
    uint64_t Has[2];  // the folded characters it holds, by code (printable paths only)
};
TPathFacts MeasurePath(const wchar_t* path);

bool MatchPrepared(const TPreparedPattern& pattern, TPathFacts& path);
// True when some pattern of the list matches (false for none).
bool AnyPreparedMatch(const TPreparedList* list, TPathFacts& path);
