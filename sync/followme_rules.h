/*
 * The follow-me sequences of a client - follow-me start, the rain check, one
 * turn of the force-update loop, one pass of the weather-apply thread - written
 * over a small environment: a key-event sink, the thread's safe points and
 * sleeps, the itsraining entry, the globals block, the flags and the settings
 * values. The module's threads run them with the Win32 glue of followme_win.cpp;
 * the unit tests run them with a recording environment. No windows.h here.
 *
 * Where a thread may be held or ended: at env->safe_point before every key
 * event and before itsraining, in env->sleep, env->yield and
 * env->wait_for_start. Each of them
 * returns false when the thread must end; a sequence then stops at once and
 * sends none of its remaining events.
 */
#ifndef SKYWEAVE_SYNC_FOLLOWME_RULES_H
#define SKYWEAVE_SYNC_FOLLOWME_RULES_H

#include <atomic>
#include <stdint.h>

#include "sync/exchange_gate.h"
#include "module/base/sleep_pieces.h"
#include "shared/skyweave_ops.h"

/* The settings values that follow-me control reads. */
struct followme_settings {
    uint32_t UsePause;
    uint32_t UseSlew;
    uint32_t ForceUpdate;
    uint32_t ForceEvery; /* seconds */
    uint32_t ForceRate;  /* milliseconds */
    uint32_t ForceRain;  /* any nonzero value counts as set */
};

/* The longest single env->sleep; longer sleeps are made of several
   (module/base/sleep_pieces.h). */
enum { FOLLOWME_SLEEP_CHUNK_MS = SLEEP_PIECE_MAX_MS };

struct followme_env {
    void *context; /* handed to every routine below */

    /* Triggers one key event with parameter 0. */
    void (*key_event)(void *context, uint32_t event);
    /* Parks while the thread is held; false when it must end. */
    bool (*safe_point)(void *context);
    /* Sleeps ms (at most FOLLOWME_SLEEP_CHUNK_MS), parking while held; false
       when an ending cut the sleep short. */
    bool (*sleep)(void *context, uint32_t ms);
    /* Gives up the processor for a moment (a turn of a wait that must not
       spin); false when the thread must end. */
    bool (*yield)(void *context);
    /* Waits until the started flag may have been set (the call that sets it
       signals the wait), parking while held; it may also return without the
       flag set, and the caller looks again. False when the thread must end. */
    bool (*wait_for_start)(void *context);

    rain_op_fn itsraining;  /* null when the library or the export is missing */
    /* the thread's gate in front of itsraining (sync/exchange_gate.h): a rain check
       it keeps closed is skipped as without the entry. Null: always open */
    struct exchange_gate *gate = nullptr;
    sw_window window;       /* the host main window, first argument of itsraining */
    const uint8_t *globals; /* the host's globals block; null while not handed over */

    const std::atomic<uint32_t> *started; /* the started flag */
    std::atomic<uint32_t> *raining;       /* the raining state (the rain check writes it) */

    struct followme_settings settings;
};

/* ForceEvery seconds in milliseconds, without 32-bit overflow. */
uint64_t followme_force_every_ms(uint32_t force_every);

/* Sleeps ms in pieces of at most FOLLOWME_SLEEP_CHUNK_MS (one sleep of 0 for
   0); false when the thread must end. */
bool followme_sleep_ms(const struct followme_env *env, uint64_t ms);

/* Pause or slew as the settings ask, on the sync thread: UsePause gives pause
   on, slew off; then UseSlew gives pause off, slew on. Uses only key_event. */
void followme_start_sequence(const struct followme_env *env);

/* Asks itsraining at the altitude of the globals block and sets the raining
   state before the first event: rain gives slew on, pause off; none gives
   pause on, slew off. Does nothing without the entry or the globals block,
   or while the gate is closed. False when the thread must end. */
bool followme_rain_check(const struct followme_env *env);

/* One turn of the force-update thread's loop: the started-flag wait (in
   env->wait_for_start, not in turns of a loop), the slew pulse, the rain
   check, the ForceEvery sleep. A turn that slept nothing ends with one
   env->yield, so that the loop never spins without giving up the processor.
   False when the thread must end. */
bool force_update_turn(const struct followme_env *env);

/* One pass of the weather-apply thread: the pause pulse unless it rains, then
   the rain check when ForceRain is set. False when it was ended from outside. */
bool weather_apply_pass(const struct followme_env *env);

#endif
