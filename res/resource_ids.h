#pragma once
// Resource ids shared by the resource scripts and the code.

#define IDI_APPLICATION_ICON 128
#define IDB_BANNER 137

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

// Flag icons of the 21 languages (no 159).
#define IDI_FLAG_FIRST 141
#define IDI_FLAG_LAST 162

// Class-library texts (not part of the message catalogue).
#define IDS_QCL_MAX_CHARS 61000

// The embedded archive: custom type 260, id 134.
#define RT_INSTALL_ARCHIVE 260
#define IDR_INSTALL_ARCHIVE 134
