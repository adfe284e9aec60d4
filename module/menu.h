/*
 * The "&Modules" -> "&Skyweave" menu in the host's menu bar and the hook on
 * the host main window's window procedure.
 */
#ifndef SKYWEAVE_MODULE_MENU_H
#define SKYWEAVE_MODULE_MENU_H

#include <windows.h>

#include "module/menu_ids.h"

/* Owner UI, the only writer: the menu and the hook. The allowed flag is set at
   attach and cleared when the main window closes; the guard is set by the menu
   timer and clear while an installation runs; the two popups are found anew by
   each installation (menu_win.cpp defines these four); the previous window
   procedure is the one the hook replaced (null before it is installed;
   hook_win.cpp). */
extern BYTE menu_allowed_flag;
extern BYTE menu_installation_guard;
extern HMENU modules_popup;
extern HMENU skyweave_popup;
extern WNDPROC previous_window_procedure;

/* Puts the menu into the main window's menu bar where it is missing; the
   state (3 greyed, 0 enabled) is used only for a "&Modules" item it creates. */
void menu_installation(DWORD item_state);

/* Re-runs the installation when the state words of the "&Modules" item and of
   the bar's first item differ (as they do when "&Modules" is missing). */
void menu_upkeep(HWND window);

/* Subclasses the main window with main_window_hook; once per process. */
void hook_installation(void);

/* The main window's window procedure once the hook is installed. */
LRESULT CALLBACK main_window_hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

/* Runs one of the seven commands (wparam equal to its id): the ready test, the
   role test, then its action. Any other wparam does nothing. */
void menu_command(HWND window, WPARAM wparam);

/* The whole Config... command: stop, dialog 27015, re-arm the start-up
   (config_command_win.cpp). */
void config_command(HWND window);

#endif
