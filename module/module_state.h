/*
 * The module's process-wide state and the operations the user-interface
 * thread uses on the worker threads: pause, resume, stop threads, and the
 * re-arming of the start-up sequence after the configuration dialog.
 */
#ifndef SKYWEAVE_MODULE_MODULE_STATE_H
#define SKYWEAVE_MODULE_MODULE_STATE_H

#include <windows.h>
#include <atomic>
#include <stdint.h>

#include "module/worker.h"

enum { MODULE_PATH_SIZE = 260 };

extern HINSTANCE module_instance;
extern HWND main_window; /* found once at attach; null if neither class exists */
extern UINT_PTR menu_timer;
extern UINT_PTR startup_timer;
extern char settings_directory[MODULE_PATH_SIZE];
extern char settings_file_path[MODULE_PATH_SIZE];
extern char library_path[MODULE_PATH_SIZE];
extern HMODULE library_handle;

extern struct worker sync_worker;         /* the sync thread */
extern struct worker force_update_worker; /* the force-update thread (clients) */

extern std::atomic<uint32_t> ready_flag;   /* 1 at load */
extern std::atomic<uint32_t> paused_state; /* 0 at load */

/* Pause holds the sync thread, then the force-update thread, and returns once
   both are held; resume lets them go in the same order. */
void pause_threads(bool show_message);
void resume_threads(bool show_message);

/* Ends the sync and force-update threads (also when held) and any weather-apply
   thread; when it returns, no worker of the module runs. Harmless to repeat. */
void stop_threads(void);

/* Whether a sync or force-update thread exists (a weather-apply thread exists
   only while the sync thread's handle does): what stop threads would end. */
bool module_threads_exist(void);

/* After the configuration dialog: set the ready flag, clear the paused state and
   start a new start-up timer, so that the whole start-up sequence runs again. */
void rearm_startup(void);

/* A modal "Skyweave 2002" box owned by the main window; returns its answer. */
int module_message_box(const char *text, UINT type);

#endif
