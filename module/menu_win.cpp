// Installs the "&Modules" -> "&Skyweave" menu into the host's menu bar and puts
// it back when the host has rebuilt the bar without it. Item records use the
// 44-byte form of MENUITEMINFOA (without hbmpItem), which every Windows since
// 95 and Wine accept.
#include "module/menu.h"

#include <stddef.h>
#include <string.h>

#include "module/base/process_state.h"
#include "module/rig_status.h"

BYTE menu_allowed_flag = 0;
BYTE menu_installation_guard = 0;
HMENU modules_popup;
HMENU skyweave_popup;

static const UINT item_record_size = offsetof(MENUITEMINFOA, hbmpItem);
static_assert(offsetof(MENUITEMINFOA, hbmpItem) == 44, "the short item record is 44 bytes");

static MENUITEMINFOA item_record(UINT mask)
{
    MENUITEMINFOA m;
    memset(&m, 0, sizeof m);
    m.cbSize = item_record_size;
    m.fMask = mask;
    return m;
}

// Scans the items of a menu from the last to the first for a command id;
// the position of the first one met, or -1.
static int find_by_position(HMENU menu, UINT id)
{
    int count = GetMenuItemCount(menu);
    for (int pos = count - 1; pos >= 0; pos--) {
        MENUITEMINFOA m = item_record(MIIM_ID);
        if (GetMenuItemInfoA(menu, (UINT)pos, TRUE, &m) && m.wID == id)
            return pos;
    }
    return -1;
}

// The submenu of the item with this command id, searched in nested submenus
// too; null when there is no such item.
static HMENU submenu_by_command(HMENU menu, UINT id, bool *found)
{
    MENUITEMINFOA m = item_record(MIIM_SUBMENU);
    *found = GetMenuItemInfoA(menu, id, FALSE, &m) != 0;
    return *found ? m.hSubMenu : NULL;
}

static void insert_popup_item(HMENU menu, UINT pos, const char *text, UINT id, UINT state,
                              HMENU popup)
{
    MENUITEMINFOA m = item_record(MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_TYPE);
    m.fType = MFT_STRING;
    m.fState = state;
    m.wID = id;
    m.hSubMenu = popup;
    m.dwTypeData = (LPSTR)text;
    m.cch = (UINT)strlen(text);
    InsertMenuItemA(menu, pos, TRUE, &m);
}

static void append_commands(HMENU popup)
{
    for (int i = 0; i < MENU_COMMAND_COUNT; i++)
        AppendMenuA(popup, MF_STRING, menu_commands[i].id, menu_commands[i].text);
}

// Everything after the guard test; the guard is clear meanwhile, so a hook
// call that comes in during one of these calls (a redraw, a sent message)
// installs nothing.
static void install_into(HMENU bar, DWORD item_state)
{
    // Both popups are found anew: a bar the host rebuilt has new ones.
    modules_popup = NULL;
    skyweave_popup = NULL;
    int count = GetMenuItemCount(bar);
    if (count < 6)
        return; // a bar that cannot be counted gives -1
    int pos = find_by_position(bar, MENU_MODULES);
    if (pos < 0) {
        pos = count;
        insert_popup_item(bar, (UINT)pos, modules_menu_text, MENU_MODULES, item_state,
                          CreatePopupMenu());
        if (GetMenuState(bar, (UINT)pos, MF_BYPOSITION) & 3)
            DrawMenuBar(main_window);
    }
    modules_popup = GetSubMenu(bar, pos);
    // A "&Modules" item without a submenu (another module's plain item) has
    // nowhere to put "&Skyweave"; leaving it alone avoids making an orphan
    // popup at every upkeep.
    if (!modules_popup)
        return;

    if (find_by_position(modules_popup, MENU_SKYWEAVE) < 0) {
        bool found;
        HMENU elsewhere = submenu_by_command(bar, MENU_SKYWEAVE, &found);
        if (found) {
            skyweave_popup = elsewhere;
            // Not again when it already holds them: upkeep comes back here at
            // every repaint while "&Skyweave" lies outside "&Modules".
            if (skyweave_popup && find_by_position(skyweave_popup, MENU_PAUSE_RESUME) < 0)
                append_commands(skyweave_popup);
        } else {
            skyweave_popup = CreatePopupMenu();
            insert_popup_item(modules_popup, 0, skyweave_menu_text, MENU_SKYWEAVE, 0,
                              skyweave_popup);
            append_commands(skyweave_popup);
        }
    }
    bool found;
    HMENU inside = submenu_by_command(modules_popup, MENU_SKYWEAVE, &found);
    if (found)
        skyweave_popup = inside;
    if (skyweave_popup && find_by_position(skyweave_popup, MENU_PAUSE_RESUME) < 0)
        append_commands(skyweave_popup);
    // The rig's status item follows the settings, which change at every
    // start-up: added or removed here as well.
    rig_status_menu_item(skyweave_popup);
}

void menu_installation(DWORD item_state)
{
    HMENU bar = GetMenu(main_window);
    if (!menu_installation_guard || !bar || !menu_allowed_flag)
        return;
    menu_installation_guard = 0;
    install_into(bar, item_state);
    menu_installation_guard = 1;
}

void menu_upkeep(HWND window)
{
    HMENU bar = GetMenu(window);
    UINT modules_state = GetMenuState(bar, MENU_MODULES, MF_BYCOMMAND);
    UINT first_state = GetMenuState(bar, 0, MF_BYPOSITION);
    if (modules_state != first_state)
        menu_installation(0);
}
