/*
 * What the user-interface thread does to the worker threads as a whole: pause,
 * resume, stop threads, and the re-arming of the start-up sequence after the
 * configuration dialog (threads_win.cpp).
 */
#ifndef SKYWEAVE_MODULE_THREADS_H
#define SKYWEAVE_MODULE_THREADS_H

/* Pause holds the sync thread, then the force-update thread, then the
   presenter, and returns once all are held; resume lets them go in the same
   order. */
void pause_threads(bool show_message);
void resume_threads(bool show_message);

/* Ends the sync and force-update threads and the presenter (also when held)
   and any weather-apply thread; when it returns, no worker of the module
   runs. Harmless to repeat. */
void stop_threads(void);

/* Whether a sync or force-update thread or the presenter exists (a
   weather-apply thread exists only while the sync thread's handle does): what
   stop threads would end. */
bool module_threads_exist(void);

/* After the configuration dialog: set the ready flag, clear the paused state and
   start a new start-up timer, so that the whole start-up sequence runs again. */
void rearm_startup(void);

#endif
