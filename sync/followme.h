/*
 * Follow-me control on a client: pause or slew at the start, the
 * force-update thread's periodic refreshes and rain checks, and the
 * weather-apply thread after each weather write.
 */
#ifndef SKYWEAVE_SYNC_FOLLOWME_H
#define SKYWEAVE_SYNC_FOLLOWME_H

#include <windows.h>

/* On the sync thread, each time a client takes the start branch. */
void followme_start(void);

/* On the sync thread, after each weather write (types 9 and 10). */
void weather_apply_restart(void);

/* Ends a running weather-apply thread and waits until it has ended. */
void end_weather_apply(void);

/* The force-update thread's routine; started by the start-up sequence. */
DWORD WINAPI force_update_thread_routine(LPVOID);

#endif
