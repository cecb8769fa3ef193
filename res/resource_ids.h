#pragma once
// Resource ids shared by the resource scripts and the code.

#define IDI_APPLICATION_ICON 128
#define IDB_BANNER 137
// The banner drawn for 150 % and 200 % of 96 dpi.
#define IDB_BANNER_150 138
#define IDB_BANNER_200 139

#define IDD_ABOUT 100
#define IDD_INSTALL_FRAME 102
#define IDD_PAGE_START 132
#define IDD_PAGE_PATH 133
#define IDD_PAGE_SHORTCUT 134
#define IDD_PAGE_INSTALL 135
#define IDD_PAGE_MODE 136
#define IDD_PAGE_END 137

// Frame controls.
#define IDC_FRAME_BACK 3
#define IDC_FRAME_LINE 1002
#define IDC_FRAME_BANNER_BACKGROUND 1005
// The system-menu command of the About box.
#define IDM_ABOUT 16

// Page controls (the same id on several pages plays the same part).
#define IDC_STATUS_LINE 1003
#define IDC_BROWSE 1006
#define IDC_FOLDER_EDIT 1007
#define IDC_PATH_GROUP 1008
#define IDC_PATH_INSTRUCTION 1009
#define IDC_DESKTOP_CHECK 1010
#define IDC_MENU_CHECK 1011
#define IDC_SHORTCUT_GROUP 1012
#define IDC_INFORMATION 1016
#define IDC_QUICK_RADIO 1018
#define IDC_CUSTOM_RADIO 1019
#define IDC_LEGAL_NOTICE 1020
#define IDC_MODE_GROUP 1021
#define IDC_LANGUAGE_LABEL 1022
#define IDC_LANGUAGE_LIST 1023

// About box controls.
#define IDC_ABOUT_VERSION 1019
#define IDC_ABOUT_LEGAL 1020

// Flag icons of the 21 languages (no 159).
#define IDI_FLAG_FIRST 141
#define IDI_FLAG_LAST 162


// The embedded archive: custom type 260, id 134.
#define RT_INSTALL_ARCHIVE 260
#define IDR_INSTALL_ARCHIVE 134
