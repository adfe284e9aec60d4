/*
 * The two commands that own a dialog: Config... and Update remote date/time...,
 * and the apply date/time routine that turns the date/time datagram into key
 * events.
 */
#ifndef SKYWEAVE_CONFIG_DIALOGS_H
#define SKYWEAVE_CONFIG_DIALOGS_H

#include <windows.h>

/* The whole Config... sequence: stop, dialog 27015, re-arm the start-up. */
void config_command(HWND window);

/* The Update remote date/time... sequence around dialog 2000 (after the
   ready and role tests of the menu command). */
void datetime_command(HWND window);

/* Reads bytes 1-4 of the datagram buffer and triggers the three key events. */
void apply_datetime(void);

#endif
