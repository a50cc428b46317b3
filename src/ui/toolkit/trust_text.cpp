#include "ui/toolkit/trust_text.h"

#include "base/resource_string.h"
#include "base/text_format.h"
#include "res/resource.h"

void DescribeTrustVerdict(const TTrustVerdict& verdict, wchar_t* text, size_t capacity)
{
    wchar_t pattern[256];
    text[0] = L'\0';
    switch (verdict.Trust) {
    case TTrust::AdminOnly:
        return;
    case TTrust::WritableByOthers:
        CopyResourceText(IDS_WRITABLE_BY_OTHERS, pattern, 256);
        FormatText(text, capacity, pattern, verdict.Path);
        return;
    case TTrust::OwnedByOthers:
        CopyResourceText(IDS_OWNED_BY_OTHERS, pattern, 256);
        FormatText(text, capacity, pattern, verdict.Path);
        return;
    case TTrust::Unreadable:
        CopyResourceText(IDS_SECURITY_UNREADABLE, pattern, 256);
        FormatText(text, capacity, pattern, verdict.Path, static_cast<unsigned>(verdict.Error));
        return;
    }
}
