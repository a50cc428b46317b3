/* The file name of an operation, or a text that says why there is none. */
#include "mspy.h"

static BOOLEAN CountsLookups(PFLT_CALLBACK_DATA data)
{
    return (data->Flags & (FLTFL_CALLBACK_DATA_IRP_OPERATION | FLTFL_CALLBACK_DATA_FAST_IO_OPERATION)) != 0;
}

static void SetFormattedName(MSPY_RECORD_ENTRY* record, WCHAR* text)
{
    SIZE_T chars = 0;
    /* _snwprintf leaves the text unterminated when it fills the buffer. */
    text[MSPY_NAME_TEXT_CHARS - 1] = L'\0';
    while (text[chars])
        ++chars;
    MSpySetRecordName(record, text, (ULONG)(chars * sizeof(WCHAR)));
}

/* "<status> name": the name is appended here rather than through the formatter's %wZ,
 * which not every kernel's formatter knows, and is cut to the text's room. */
static void FormatWithOpenedName(WCHAR* text, ULONG status, const UNICODE_STRING* name)
{
    int prefix = _snwprintf(text, MSPY_NAME_TEXT_CHARS, L"<%08x> ", status);
    ULONG at = prefix > 0 ? (ULONG)prefix : 0;
    ULONG units = name->Length / sizeof(WCHAR);
    if (at > MSPY_NAME_TEXT_CHARS - 1)
        at = MSPY_NAME_TEXT_CHARS - 1;
    if (units > MSPY_NAME_TEXT_CHARS - 1 - at)
        units = MSPY_NAME_TEXT_CHARS - 1 - at;
    RtlCopyMemory(text + at, name->Buffer, units * sizeof(WCHAR));
    text[at + units] = L'\0';
}

void MSpyLookUpName(PFLT_CALLBACK_DATA data, MSPY_RECORD_ENTRY* record)
{
    PFLT_FILE_NAME_INFORMATION information = NULL;
    PFILE_OBJECT fileObject = data->Iopb->TargetFileObject;
    NTSTATUS normalized = STATUS_UNSUCCESSFUL;
    NTSTATUS opened;
    WCHAR text[MSPY_NAME_TEXT_CHARS];

    if (fileObject) {
        if (CountsLookups(data))
            MSpyCount(MSPY_STAT_NAME_LOOKUPS);
        normalized = FltGetFileNameInformation(data, FLT_FILE_NAME_NORMALIZED | (ULONG)MSpy.NameQueryMethod,
                                               &information);
        if (NT_SUCCESS(normalized)) {
            if (CountsLookups(data))
                MSpyCount(MSPY_STAT_NAME_HITS);
            MSpySetRecordName(record, information->Name.Buffer, information->Name.Length);
            FltReleaseFileNameInformation(information);
            return;
        }
    }
    if (!fileObject) {
        static const WCHAR noName[] = L"<NO NAME>";
        MSpySetRecordName(record, noName, sizeof(noName) - sizeof(WCHAR));
        return;
    }
    /* Whatever the formatter leaves unwritten is zeros, not bytes of this stack. */
    RtlZeroMemory(text, sizeof(text));
    opened = FltGetFileNameInformation(data, FLT_FILE_NAME_OPENED | FLT_FILE_NAME_QUERY_ALWAYS_ALLOW_CACHE_LOOKUP,
                                       &information);
    if (NT_SUCCESS(opened)) {
        FormatWithOpenedName(text, (ULONG)normalized, &information->Name);
        FltReleaseFileNameInformation(information);
    } else {
        _snwprintf(text, MSPY_NAME_TEXT_CHARS, L"<NO NAME: NormalizeStatus=%08x OpenedStatus=%08x>",
                   (ULONG)normalized, (ULONG)opened);
    }
    SetFormattedName(record, text);
}
