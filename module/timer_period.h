/*
 * The 1 ms period of the system timer. On Windows a timed wait ends on the
 * system timer's tick, every 15.625 ms, unless the process asks for a finer
 * period: a server at Interval 20 would sleep about 31 ms instead, and a
 * smoothing client would present on its PC's own tick grid. The module holds
 * a 1 ms period from the start-up that creates the sync thread until stop
 * threads ends it (Config..., a new start-up, the close), each period begun
 * and ended exactly once. On Windows 11 a process whose windows are
 * minimized or hidden loses its period unless it opts out of that
 * throttling; the opt-out is made once per process, where the system has it.
 * Both are logged. User-interface thread only.
 */
#ifndef SKYWEAVE_MODULE_TIMER_PERIOD_H
#define SKYWEAVE_MODULE_TIMER_PERIOD_H

/* After the sync thread is created: begins the period, unless one is held. */
void timer_period_begin(void);

/* Ends the period, if one is held. */
void timer_period_end(void);

/* Whether a period is held now. */
bool timer_period_held(void);

#endif
