/*
 * The test builds' model of the Windows system timer (as the module's,
 * module/base/timer_model_win.h) under the library's one timed wait: the time
 * SendMessageTimeoutA gives the IPC server to answer. Without a finer period
 * in force, Windows ends that wait too on a tick of the system timer. The
 * module under the model leaves in the process's environment what the
 * library needs to know: SKYWEAVE_TIMER_MODEL with the phase of the process's
 * grid, and SKYWEAVE_TIMER_MODEL_PERIOD while the module holds its 1 ms
 * period. Only in test builds (SKYWEAVE_TEST_HOOKS).
 */
#ifndef SKYWEAVE_DATALIB_IPC_TIMER_MODEL_WIN_H
#define SKYWEAVE_DATALIB_IPC_TIMER_MODEL_WIN_H

#if SKYWEAVE_TEST_HOOKS

/* Puts the model under the table's SendMessageTimeoutA when the environment
   arms it; the first call does it (before the faults are armed), later ones
   nothing. */
void ipc_timer_model_once(void);

/* The same, every time it is called (for a test). */
void ipc_timer_model_from_environment(void);

#else

inline void ipc_timer_model_once(void) {}

#endif

#endif
