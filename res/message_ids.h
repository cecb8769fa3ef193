#pragma once
// Message numbers of the catalogue. A text's string id is its language's
// block (1000 French, 2000 English, ...) plus its number; the string tables
// and the code both name the texts by these. A number may be given as the
// French id 1000 + m too.

// Words of the frame and the pages.
#define MSG_INSTALLER 0
#define MSG_OK 1
#define MSG_CANCEL 2
#define MSG_ABOUT 3                 // %1 program name
#define MSG_EXIT 4
#define MSG_BACK 5
#define MSG_NEXT 6
#define MSG_INSTALL 7
#define MSG_BROWSE 8
#define MSG_START_MENU 9
#define MSG_FOLDER_SELECTION 10
#define MSG_STEP_OK 11
#define MSG_STEP_FAILED 12
#define MSG_UNINSTALL_LINK 13       // %1 product title
#define MSG_LANGUAGE_CHOICE 14
#define MSG_INSTALLATION_METHOD 15
#define MSG_QUICK_INSTALLATION 16
#define MSG_CUSTOM_INSTALLATION 17
#define MSG_SAMPLES_FOLDER 18       // %1 product title

// Sentences of the setup program.
#define MSG_NEW_INSTALLATION 100    // %1 product title
#define MSG_UPDATE_FROM_TO 101      // %1 installed version text, %2 product title
#define MSG_ALREADY_INSTALLED 102   // %1 product title
#define MSG_NEWER_INSTALLED 103     // %1 installed version
#define MSG_CONFIRM_REINSTALL 104
#define MSG_CLICK_NEXT_OR_CANCEL 105  // %1 next button, %2 cancel button
#define MSG_CLICK_NEXT 106          // %1 next button
#define MSG_CLICK_TO_EXIT 107       // %1 exit button
#define MSG_CLICK_TO_INSTALL 108    // %1 install button
#define MSG_LEGAL_NOTICE 109        // %1 product title with version
#define MSG_CONFIRM_LEAVE 110
#define MSG_SELECT_FOLDER 111       // %1 product title
#define MSG_MENU_SHORTCUT 112
#define MSG_DESKTOP_SHORTCUT 113
#define MSG_PREPARING 114
#define MSG_COPYING_FILE 115        // %1 path
#define MSG_CREATING_SHORTCUTS 117
#define MSG_WRITING_REGISTRY 118
#define MSG_WRITING_INSTALLATION_DATA 119
#define MSG_INSTALLATION_COMPLETE 120
#define MSG_INSTALLATION_FAILED 121 // %1 error code text
#define MSG_INSTALLATION_OPTIONS 122
#define MSG_OPTION_FOLDER 123       // %1 folder
#define MSG_OPTION_MENU_SHORTCUT 124  // %1 Start-menu folder
#define MSG_OPTION_DESKTOP_SHORTCUT 125
#define MSG_INSTALL_NEEDS_ADMINISTRATOR 126
#define MSG_CLOSE_PRODUCT_TO_INSTALL 127  // %1 product title
// Message 128 is reserved: no text uses it.
#define MSG_RESERVED 128
#define MSG_INSTALLER_LANGUAGE_NOTE 129   // %1 product title

// Sentences of the uninstaller.
#define MSG_CONFIRM_REMOVAL 130     // %1 product title with version
#define MSG_CLOSE_PRODUCT_TO_UNINSTALL 131  // %1 product title
#define MSG_CLOSE_INSTALLER 132     // %1 product title
#define MSG_REMOVED 133             // %1 product title with version
#define MSG_SHARED_DATA_KEPT 134    // %1 folders, one a line
#define MSG_REMOVED_AT_RESTART 135  // %1 paths, one a line
#define MSG_NOT_REMOVED 136         // %1 paths, one a line
#define MSG_OUTSIDE_PRODUCT 137     // %1 log entries, one a line
#define MSG_LOG_UNREADABLE 138      // %1 log path
#define MSG_UNINSTALL_NEEDS_ADMINISTRATOR 139
#define MSG_NOT_PRODUCT_FOLDER 140  // %1 folder
#define MSG_FOLDER_OPEN_TO_OTHERS 141  // %1 folder

// Sentences of the folder page.
#define MSG_UNFIT_INSTALL_FOLDER 142  // %1 folder

// Refusals of the setup program before it installs.
#define MSG_FOLDER_OTHERS_MAY_WRITE 150  // %1 installation folder
#define MSG_FOREIGN_MAKER_FOLDER 151     // %1 the maker's shared data folder

// Said at the start of the setup program and of the uninstaller when an
// earlier run was cut off.
#define MSG_CUT_OFF_RUN_UNDONE 152       // %1 product title
#define MSG_CUT_OFF_JOURNAL_REFUSED 153  // %1 the journal's folder
#define MSG_CUT_OFF_RUN_INCOMPLETE 154   // %1 product title, %2 the journal's folder
#define MSG_CUT_OFF_REMOVAL_UNDONE 155   // %1 product title
#define MSG_CUT_OFF_REMOVAL_FINISHED 156 // %1 product title

// Faults met while installing or removing, and where their record lies.
#define MSG_SUPPORT_LOG 170  // %1 the support log's path
#define MSG_NOT_ENOUGH_SPACE 171  // %1 drive, %2 space needed, %3 space free
#define MSG_DRIVE_FULL 172        // %1 drive
#define MSG_FILE_IN_USE 173             // %1 file
#define MSG_FILE_HELD_BY 174            // %1 programs, comma-separated
#define MSG_INSTALLATION_CANCELLED 175
#define MSG_FILE_IN_USE_REMOVAL 176     // %1 file

// The progress log's line after a registration run that outlived its time
// limit.
#define MSG_REGISTRATION_TIMED_OUT 190   // %1 the main program
#define MSG_CUT_OFF_RECORDS_LEFT 157     // %1 product title, %2 what was left, one a line
// The folder page refuses a drive that cannot hold the run's journal.
#define MSG_VOLUME_CANNOT_HOLD_JOURNAL 158 // %1 the drive
