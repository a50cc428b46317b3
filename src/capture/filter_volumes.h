// The filter manager's volume and instance lists, shared by the back-ends whose
// driver is a minifilter: walking the volumes, asking whether a filter has an
// instance on one, and the Volumes menu built from them.
#pragma once
#include <windows.h>

#include "capture/optional_functions.h"

struct TFilterVolumeFunctions {
    TFilterVolumeFindFirst VolumeFindFirst;
    TFilterVolumeFindNext VolumeFindNext;
    TFilterVolumeFindClose VolumeFindClose;
    TFilterVolumeInstanceFindFirst InstanceFindFirst;
    TFilterVolumeInstanceFindNext InstanceFindNext;
    TFilterVolumeInstanceFindClose InstanceFindClose;
};

// FltLib's functions as loaded at start-up; each answers
// HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) while its pointer is null.
extern const TFilterVolumeFunctions LoadedFilterVolumeFunctions;

// Calls `visit` with each listed volume's name (terminated, cut to the listing's
// length) until it returns false or the list ends.
using TVolumeVisitor = bool (*)(const wchar_t* volumeName, void* context);
void ForEachFilterVolume(const TFilterVolumeFunctions& functions, TVolumeVisitor visit, void* context);

// Whether the filter `filterName` has an instance on the volume (as the filter
// manager names it).
bool FilterHasInstanceOn(const TFilterVolumeFunctions& functions, const wchar_t* filterName,
                         const wchar_t* volumeName);

// Adds each listed volume, by its drive form, to the Volumes menu unless an item of
// that name is there already, and checks the item when `filterName` has an instance
// on the volume.
void FillFilterVolumesMenu(const TFilterVolumeFunctions& functions, const wchar_t* filterName, HMENU menu);
