/*
 * The "&Modules" -> "&Skyweave" menu in the host's menu bar and the hook on
 * the host main window's window procedure.
 */
#ifndef SKYWEAVE_MODULE_MENU_H
#define SKYWEAVE_MODULE_MENU_H

#include <windows.h>

enum menu_id {
    MENU_MODULES = 21007,
    MENU_SKYWEAVE = 26370,
    MENU_PAUSE_RESUME = 26371,
    MENU_CONFIG = 26372,
    MENU_SHUTDOWN_REMOTES = 26376,
    MENU_ABOUT = 26377,
    MENU_STOP = 26378,
    MENU_START = 26379,
    MENU_UPDATE_DATETIME = 26380
};

/* Set at attach, cleared when the main window closes. */
extern volatile BYTE menu_allowed_flag;
/* Set by the menu timer just before the first installation. */
extern volatile BYTE menu_installation_guard;

void menu_installation(DWORD item_state);
void hook_installation(void);

#endif
