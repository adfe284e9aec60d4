/*
 * The module's two dialogs: the configuration dialog (template 27015), which
 * the Config... command shows (module/config_command_win.cpp), and the
 * Update remote date/time... command with its dialog (template 2000).
 */
#ifndef SKYWEAVE_CONFIG_DIALOGS_DIALOGS_H
#define SKYWEAVE_CONFIG_DIALOGS_DIALOGS_H

#include <windows.h>

/* Shows dialog 27015 over the window and returns when it has ended. */
void config_dialog(HWND window);

/* The Update remote date/time... sequence around dialog 2000 (after the
   ready and role tests of the menu command). */
void datetime_command(HWND window);

#endif
