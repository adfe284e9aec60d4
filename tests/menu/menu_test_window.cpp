// Menu bars and a logging window for the menu tests (see menu_test_window.h).
#include "tests/menu/menu_test_window.h"

#include <stdio.h>

#include "module/menu_ids.h"

// Builds real menus from item descriptions and turns real menus back into text, so a test can
// compare an expected bar with an actual one as two strings. The other half is a test window whose
// procedure first logs each message, then runs a pending action, then answers. The log and the
// single pending action are shared by all windows of the class, so a test should clear the log and
// set its own action before it counts anything.
static std::vector<logged_message> log_entries;
static UINT action_message;
// Empty while nothing is pending, which is why the initial 0 in action_message, itself a valid
// message number, triggers nothing.
static std::function<void(void)> message_action;

std::vector<item_desc> plain_bar(int n)
{
    std::vector<item_desc> items;
    // plain_bar(2) dumps as "F0#1[I0#100],F1#2[I1#101]". Popup and item ids stay distinct up to n
    // = 99; with 100 popups the last one would share id 100 with "I0".
    for (int i = 0; i < n; i++)
        items.push_back(popup_item("F" + std::to_string(i), (UINT)(i + 1),
                                   {string_item("I" + std::to_string(i), (UINT)(100 + i))}));
    return items;
}

item_desc popup_item(const std::string &text, UINT id, std::vector<item_desc> children, UINT state)
{
    return item_desc{text, id, state, true, children};
}

item_desc string_item(const std::string &text, UINT id)
{
    return item_desc{text, id, 0, false, {}};
}

static void fill(HMENU menu, const std::vector<item_desc> &items)
{
    for (const item_desc &s : items) {
        MENUITEMINFOA m = {};
        m.cbSize = sizeof m;
        m.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING | (s.popup ? MIIM_SUBMENU : 0);
        m.fType = MFT_STRING;
        m.fState = s.state;
        m.wID = s.id;
        m.dwTypeData = (LPSTR)s.text.c_str();
        if (s.popup) {
            // Once inserted, the submenu belongs to its parent and is destroyed with it. A popup
            // without children still gets an empty submenu, dumped as "[]".
            m.hSubMenu = CreatePopupMenu();
            fill(m.hSubMenu, s.children);
        }
        // Inserting by position at the current count appends, so the order of the description is
        // kept whatever the ids are.
        InsertMenuItemA(menu, (UINT)GetMenuItemCount(menu), TRUE, &m);
    }
}

HMENU build_bar(const std::vector<item_desc> &items)
{
    HMENU bar = CreateMenu();
    fill(bar, items);
    return bar;
}

std::string dump_menu(HMENU menu)
{
    if (!menu)
        return "(none)";
    std::string out;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; i++) {
        char text[128] = "";
        // Set up afresh for each item, because GetMenuItemInfoA overwrites cch with the length of
        // the text it copied.
        MENUITEMINFOA m = {};
        m.cbSize = sizeof m;
        m.fMask = MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
        m.dwTypeData = text;
        m.cch = sizeof text;
        if (!GetMenuItemInfoA(menu, (UINT)i, TRUE, &m)) {
            out += "(unreadable)";
            continue;
        }
        if (i)
            out += ",";
        out += std::string(text) + "#" + std::to_string(m.wID);
        if (m.fState)
            out += "/" + std::to_string(m.fState);
        if (m.hSubMenu)
            out += "[" + dump_menu(m.hSubMenu) + "]";
    }
    return out;
}

std::string dump_desc(const std::vector<item_desc> &items)
{
    // Expected values take the same way through the system as the menus under test, so both sides
    // are read back alike.
    HMENU bar = build_bar(items);
    std::string out = dump_menu(bar);
    DestroyMenu(bar);
    return out;
}

std::string seven_commands(void)
{
    std::string out;
    for (int i = 0; i < MENU_COMMAND_COUNT; i++) {
        if (i)
            out += ",";
        out += std::string(menu_commands[i].text) + "#" + std::to_string(menu_commands[i].id);
    }
    return out;
}

static LRESULT CALLBACK test_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Logged before the action runs, so the action already finds its own message in the log.
    log_entries.push_back({message, wparam, lparam});
    if (message == action_message && message_action) {
        // Copied and cleared before the call: a message sent from inside the action cannot start
        // it again, and the action may set a successor.
        std::function<void(void)> action = message_action;
        message_action = nullptr;
        action();
    }
    // Returning here keeps WM_CLOSE from DefWindowProcA, which would destroy the window.
    if (message == WM_CLOSE)
        return 77;
    if (message == WM_USER + 5)
        return 1234;
    return DefWindowProcA(window, message, wparam, lparam);
}

HWND make_test_window(void)
{
    static bool registered;
    if (!registered) {
        WNDCLASSA c = {};
        c.lpfnWndProc = test_window_proc;
        c.hInstance = GetModuleHandleA(NULL);
        c.lpszClassName = "SkyweaveMenuTestWindow";
        RegisterClassA(&c);
        registered = true;
    }
    // The messages of the creation itself are logged before this returns, so the log is not empty
    // for a new window.
    return CreateWindowA("SkyweaveMenuTestWindow", "menu test", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                         300, NULL, NULL, GetModuleHandleA(NULL), NULL);
}

std::vector<logged_message> window_log(void)
{
    return log_entries;
}
void clear_window_log(void)
{
    log_entries.clear();
}
size_t count_logged(UINT message)
{
    size_t n = 0;
    for (const logged_message &m : log_entries)
        n += m.message == message;
    return n;
}
void set_message_action(UINT message, std::function<void(void)> action)
{
    // Replaces an action still pending; an empty function cancels it.
    action_message = message;
    message_action = action;
}
