/* What a record keeps of a file object before the request goes down. */
#include "vant.h"

void VantCopyFileObjectState(PFILE_OBJECT fileObject, uint64_t* fsContext, uint64_t* fsContext2,
                             uint64_t* sectionObjectPointer, uint32_t* flags, uint8_t* fcbHeader,
                             uint64_t* sectionPointers)
{
    PSECTION_OBJECT_POINTERS sections;
    if (!fileObject)
        return;
    *flags = fileObject->Flags;
    *fsContext = (uint64_t)(ULONG_PTR)fileObject->FsContext;
    *fsContext2 = (uint64_t)(ULONG_PTR)fileObject->FsContext2;
    if (fileObject->FsContext)
        VantCopyProtected(fcbHeader, fileObject->FsContext, 48);
    sections = fileObject->SectionObjectPointer;
    *sectionObjectPointer = (uint64_t)(ULONG_PTR)sections;
    if (sections) {
        sectionPointers[0] = (uint64_t)(ULONG_PTR)sections->DataSectionObject;
        sectionPointers[1] = (uint64_t)(ULONG_PTR)sections->SharedCacheMap;
        sectionPointers[2] = (uint64_t)(ULONG_PTR)sections->ImageSectionObject;
    }
}
