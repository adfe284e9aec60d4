/*
 * The test builds' model of the Windows system timer. Under Wine every timed
 * wait ends within about a millisecond of its due time; on Windows it ends on
 * the next tick of the system timer, every 15.625 ms, unless the process holds
 * a finer period (timeBeginPeriod; from Windows 10 2004 on a period holds only
 * for the process that asked). Armed by the environment variable
 * SKYWEAVE_TIMER_MODEL at attach (its values: shared/timer_model_rules.h), the
 * model sits under the module's timed waits in the system-call table - Sleep,
 * the waits on objects with a finite timeout, select with a timeout - and
 * under the waits on an address the workers look up: each such wait lasts
 * until the first tick of the process's own grid at or after its due time,
 * except while a 1 ms period that the module asked for through the table is
 * held. Zero-length and endless waits are left alone; a wait that an object
 * ends early still ends then. The data library's own timed wait has a model of its
 * own, which learns the phase and the period from the process's environment
 * (datalib/ipc_timer_model_win.h); the arming and the counter the two share
 * are in shared/timer_model_win.h.
 *
 * Only in test builds (SKYWEAVE_TEST_HOOKS); without them every call below
 * does nothing.
 */
#ifndef SKYWEAVE_MODULE_BASE_TIMER_MODEL_WIN_H
#define SKYWEAVE_MODULE_BASE_TIMER_MODEL_WIN_H

#include <windows.h>

typedef BOOL(WINAPI *wait_on_address_fn)(volatile void *address, void *compare, SIZE_T size, DWORD ms);

/* The native wait on an address that the one above wraps, with its timeout
   to 100 ns (negative: relative; null: endless); 0 when woken or the word
   differs, STATUS_TIMEOUT when the time is up. */
typedef LONG(NTAPI *fine_wait_on_address_fn)(const void *address, const void *compare, SIZE_T size,
                                              const LARGE_INTEGER *timeout);

#if SKYWEAVE_TEST_HOOKS

/* At attach, before the faults of SKYWEAVE_FAULTS are armed (a failing
   timeBeginPeriod is then a period never held). */
void timer_model_from_environment(void);

/* After the table has been put back to the real calls: the model's again,
   when it is armed. */
void timer_model_restore(void);

/* The wait on an address to call: the model's around `real` when armed. */
wait_on_address_fn timer_model_wait_on_address(wait_on_address_fn real);

/* The same for the native wait. Its relative timeouts end on the model's
   grid of ticks; while the module holds its 1 ms period, on a grid of 1 ms
   of the same phase (a timed wait on Windows ends on a tick of the timer,
   however fine its timeout). */
fine_wait_on_address_fn timer_model_fine_wait_on_address(fine_wait_on_address_fn real);

#else

inline void timer_model_from_environment(void) {}
inline void timer_model_restore(void) {}
inline wait_on_address_fn timer_model_wait_on_address(wait_on_address_fn real) { return real; }
inline fine_wait_on_address_fn timer_model_fine_wait_on_address(fine_wait_on_address_fn real) { return real; }

#endif

#endif
