/*
 * Real menus and a real window for the menu tests: menu bars built from a small
 * description, a text dump of a whole bar, and a test window whose procedure
 * logs what reaches it (standing in for the host's own window procedure).
 */
#ifndef SKYWEAVE_TESTS_MENU_TEST_WINDOW_H
#define SKYWEAVE_TESTS_MENU_TEST_WINDOW_H

#include <windows.h>
#include <functional>
#include <string>
#include <vector>

struct item_desc {
    std::string text;
    UINT id;
    UINT state;                    /* MFS_* of the item */
    bool popup;                    /* opens a submenu (made from children) */
    std::vector<item_desc> children;
};

/* n plain popups "F0".."Fn-1" with ids 1..n, each holding one item. */
std::vector<item_desc> plain_bar(int n);
item_desc popup_item(const std::string &text, UINT id, std::vector<item_desc> children,
                     UINT state = 0);
item_desc string_item(const std::string &text, UINT id);

HMENU build_bar(const std::vector<item_desc> &items);

/* "text#id" per item, "/state" when the state is not 0, "[...]" for a submenu,
   items separated by ","; the dump of a null menu is "(none)". */
std::string dump_menu(HMENU menu);
/* The dump of a bar built from the description, for expected values. */
std::string dump_desc(const std::vector<item_desc> &items);

/* The dump of the seven command items as the installation appends them. */
std::string seven_commands(void);

struct logged_message {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

/* A hidden top-level window of the test class. Its procedure logs every
   message, answers WM_CLOSE with 77 without destroying the window, WM_USER+5
   with 1234, and runs the action set for a message (once) when it arrives. */
HWND make_test_window(void);
std::vector<logged_message> window_log(void);
void clear_window_log(void);
size_t count_logged(UINT message);
void set_message_action(UINT message, std::function<void(void)> action);

#endif
