/*
 * What the pilot at the server sees of the rig's status (RigStatus 1 on a
 * server; sync/status.h): the last item of the "&Skyweave" submenu, "Rig
 * status...", which opens a modeless window owned by the main window with
 * one row per client (sync/status_rows.h), refreshed once a second; and the
 * log's table of the clients every 10 s, with a line whenever one is lost,
 * comes back or first reports. Everything here runs on the user-interface
 * thread and only reads the copy of the table the sync thread publishes.
 */
#ifndef SKYWEAVE_MODULE_RIG_STATUS_H
#define SKYWEAVE_MODULE_RIG_STATUS_H

#include <windows.h>

/* Whether this run shows the status: a server with RigStatus 1. */
bool rig_status_shown(void);

/* Adds "Rig status..." at the end of the popup when the status is shown
   and it is missing, removes it when it is not shown. Null: nothing. */
void rig_status_menu_item(HMENU skyweave_popup);

/* At every start-up, once the settings are read: the item, the window (closed
   when the status is no longer shown) and the one-second timer. */
void rig_status_startup(void);

/* The "Rig status..." command: opens the window, or brings it forward. */
void rig_status_command(void);

/* The module closes (the main window's WM_CLOSE, detach): the window and
   the timer go. */
void rig_status_end(void);

/* The window's caption and class. */
extern const char rig_status_caption[];   /* "Rig status" */
extern const char rig_status_class[];     /* "SkyweaveRigStatus" */

#endif
