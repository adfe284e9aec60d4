/*
 * Follow-me control on a client, the Win32 side: the environment that the
 * follow-me sequences (followme_rules.cpp) run over - key events through the
 * host's panels service, the itsraining entry with the main window, the
 * globals block, the worker's safe points and sleeps - and the two threads:
 * the force-update thread (started by the start-up sequence) and the
 * weather-apply thread, replaced after each weather write (both workers are
 * process state, module/base/process_state.h).
 */
#include "sync/followme.h"

#include "module/base/host_interface.h"
#include "module/base/process_state.h"
#include "sync/exchange_gate.h"
#include "sync/followme_rules.h"

/* The gate in front of a thread's rain checks (none for the sync thread,
   whose follow-me start makes no exchange). */
static struct exchange_gate *gate_of(struct worker *self)
{
    return self == &force_update_worker   ? &force_update_gate
           : self == &weather_apply_worker ? &weather_apply_gate
                                            : nullptr;
}

/* At the start of a thread that makes exchanges. */
static void gate_thread_start(struct exchange_gate *gate)
{
    exchange_gate_on_platform(gate);
    exchange_gate_thread_start(gate);
}

static void glue_key_event(void *, uint32_t event)
{
    host_key_event(event, 0);
}

static bool glue_safe_point(void *self)
{
    return worker_safe_point(static_cast<struct worker *>(self));
}

/* A sleep parks the thread while it is held (the time held counts towards
   the sleep) and is cut short by an ending. */
static bool glue_sleep(void *self, uint32_t ms)
{
    return worker_sleep(static_cast<struct worker *>(self), ms);
}

/* One turn of a wait that must not spin: 1 ms, the same kind of sleep. */
static bool glue_yield(void *self)
{
    return worker_sleep(static_cast<struct worker *>(self), 1);
}

/* The started-flag wait: on the started signal and the worker's wake event at
   once, no timeout. Without the signal (it could not be made) the 1 ms sleep
   that the wait always was. */
static bool glue_wait_for_start(void *self)
{
    struct worker *w = static_cast<struct worker *>(self);
    HANDLE started = started_flag_event();
    return started ? worker_wait_for(w, started) : worker_sleep(w, 1);
}

static void make_env(struct followme_env *env, struct worker *self)
{
    env->context = self;
    env->key_event = glue_key_event;
    env->safe_point = glue_safe_point;
    env->sleep = glue_sleep;
    env->yield = glue_yield;
    env->wait_for_start = glue_wait_for_start;
    env->itsraining = library_entries.itsraining;
    env->gate = gate_of(self);
    env->window = static_cast<sw_window>(main_window);
    env->globals = host_globals();
    env->started = &started_flag;
    env->raining = &raining_state;
    env->settings.UsePause = settings.UsePause;
    env->settings.UseSlew = settings.UseSlew;
    env->settings.ForceUpdate = settings.ForceUpdate;
    env->settings.ForceEvery = settings.ForceEvery;
    env->settings.ForceRate = settings.ForceRate;
    env->settings.ForceRain = settings.ForceRain;
}

void followme_start(void)
{
    struct followme_env env;
    make_env(&env, nullptr); /* the sync thread: only key events are used */
    followme_start_sequence(&env);
}

DWORD WINAPI force_update_thread_routine(LPVOID)
{
    struct followme_env env;
    gate_thread_start(&force_update_gate);
    do
        make_env(&env, &force_update_worker);
    while (force_update_turn(&env));
    return 0;
}

static DWORD WINAPI weather_apply_thread_routine(LPVOID)
{
    struct followme_env env;
    gate_thread_start(&weather_apply_gate);
    make_env(&env, &weather_apply_worker);
    weather_apply_pass(&env);
    return 0;
}

void end_weather_apply(void)
{
    worker_end(&weather_apply_worker);
}

void weather_apply_restart(void)
{
    // worker_start ends a thread still running first
    worker_start(&weather_apply_worker, weather_apply_thread_routine);
}
