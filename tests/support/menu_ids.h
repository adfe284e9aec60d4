/*
 * The ids of the module's menu items as the host sees them in its menu bar
 * and in WM_COMMAND, written out once for every test that clicks a command or
 * looks for an item; taken from the menu's own description, never from the
 * module's header, so that a wrong id there shows.
 */
#ifndef SKYWEAVE_TESTS_SUPPORT_MENU_IDS_H
#define SKYWEAVE_TESTS_SUPPORT_MENU_IDS_H

#include <stdint.h>

enum menu_item_id : uint32_t {
    MENU_ID_MODULES = 21007,  /* the top-level "&Modules" item */
    MENU_ID_SKYWEAVE = 26370, /* the "&Skyweave" submenu in it */
    /* the seven commands, in their order in the submenu */
    MENU_ID_START = 26379,
    MENU_ID_STOP = 26378,
    MENU_ID_PAUSE_RESUME = 26371,
    MENU_ID_UPDATE_DATETIME = 26380,
    MENU_ID_CONFIG = 26372,
    MENU_ID_SHUTDOWN_REMOTES = 26376,
    MENU_ID_ABOUT = 26377,
    /* the last item on a server with RigStatus 1 */
    MENU_ID_RIG_STATUS = 26381
};

#endif
