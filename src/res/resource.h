// Resource numbers shared by the resource scripts and the code. Every number that
// names a resource or a dialog control is written here and nowhere else.
#pragma once

// Icons and cursors.
#define IDI_VANTREL 108
#define IDI_VANTREL_SMALL 131
#define IDC_LINK_BUSY 102
#define IDC_LINK 103

// Driver images, of resource type "VURU_SYS".
#define IDR_DRIVER_LEGACY 125
#define IDR_DRIVER_MINIFILTER 127

// Dialogs.
#define IDD_INSTALL_PROGRESS 107
#define IDD_UNSIGNED_DRIVERS 134

// Dialog 107: the centred progress text.
#define IDC_INSTALL_TEXT 1009

// Dialog 134: the radio group in order, the restart box and the progress line.
#define IDC_SIGNING_FILETRACE 1084
#define IDC_SIGNING_RESTART 1086
#define IDC_SIGNING_JUST_RUN 1104
#define IDC_SIGNING_EXIT 1105
#define IDC_SIGNING_PROGRESS 1106
#define IDC_SIGNING_ENABLE 1107

// The program's manifest (RT_MANIFEST 24, resource 1 of an executable).
#define IDR_MANIFEST 1

// Strings the code names (the string table holds their texts).
#define IDS_NEEDS_WINDOWS_2000 1
#define IDS_PROGRAM_TITLE 2
#define IDS_INSTALL_FAILED 13
#define IDS_CANNOT_CREATE_FILE 38
#define IDS_INSTALLING_LEGACY 97
#define IDS_INSTALLING_MINIFILTER 98
#define IDS_CONFIGURING_SIGNING 129
#define IDS_RESTART_INITIATED 130
#define IDS_BCDEDIT_FAILED 131
#define IDS_SHUTDOWN_FAILED 132
#define IDS_WOW64_NOT_SUPPORTED 133
#define IDS_STARTING_FILETRACE 135

// Dialog 123, the find-text window.
#define IDD_FIND_TEXT 123
#define IDC_FIND_TEXT 1074
#define IDC_FIND_BUTTON 1076
#define IDC_FIND_NOT_CONTAINING 1077
#define IDC_FIND_CASE_SENSITIVE 1078

// Commands the log-list tools post to the main window.
#define IDM_FIND_NEXT 40045
