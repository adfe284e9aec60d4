/*
 * The two one-second timers that attach starts, and the start-up sequence the
 * start-up timer runs once the host's view window exists.
 */
#ifndef SKYWEAVE_MODULE_STARTUP_H
#define SKYWEAVE_MODULE_STARTUP_H

#include <windows.h>

/* Owner UI, the only writer: the two timers of attach (the start-up timer is
   re-armed after Config...); 0 while none runs. */
extern UINT_PTR menu_timer;
extern UINT_PTR startup_timer;

void CALLBACK menu_timer_proc(HWND, UINT, UINT_PTR, DWORD);
void CALLBACK startup_timer_proc(HWND, UINT, UINT_PTR, DWORD);

/* The start-up sequence, once the view window is found: sets the run flag,
   stops the start-up timer, then builds the paths, loads the settings, opens
   the transport, loads the data library, starts the threads at their priority
   and checks the IPC server's version. A failure stops it with the ready flag
   clear. */
void startup_sequence(void);

/* Loads skyweavedata once per process and binds its exports by name. */
void load_library_once(void);

/* Asks the IPC server for its version; shows the warning when it is too old
   or absent. */
void check_ipc_server_version(void);

/* The thread priority for a Priority setting. */
int sync_thread_priority(unsigned priority);

/* The version the IPC server must at least answer with (its "2.765"). */
enum { IPC_SERVER_MIN_VERSION = 10085, IPC_SERVER_VERSION_QUERY = 0x480 };

#endif
