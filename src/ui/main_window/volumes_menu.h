// The Volumes menu: the attach options, one item per local drive and the items the
// back-end adds, kept in step with the drives and the driver's attachments.
#pragma once
#include <windows.h>

#include "ui/main_window/main_window_data.h"

void RebuildVolumesMenu(HWND window);
// Attaches the main window's back-end to, or detaches it from, a drive ("C:") or a
// native device name. False when the window is gone afterwards (closed while an error
// box was up): its record is freed then.
bool AttachDevice(HWND window, const wchar_t* name, bool attach);
// A dynamic item (41000 to 41099): attaches to the item's device, or detaches
// from it when the item is checked.
void ToggleVolumeItem(TMainWindowData* data, UINT command);
// "&Control devices" (40037) and "&Newly mounted" (40032).
void ToggleAttachOption(TMainWindowData* data, UINT command);

// WM_DEVICECHANGE.
void OnDeviceChange(TMainWindowData* data, WPARAM event, LPARAM details);
// WMU_REFRESH_VOLUMES: `delay` milliseconds from now, or at once for 0.
void OnRefreshVolumes(TMainWindowData* data, uint32_t delay);
// The volume timer's tick: posts the refresh once its deadline has come.
void OnVolumeTimer(TMainWindowData* data);
void StopVolumeTimer(TMainWindowData* data);
