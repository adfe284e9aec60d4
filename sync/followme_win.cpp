/*
 * Follow-me control on a client, the Win32 side: the environment that the
 * follow-me sequences (followme_rules.cpp) run over - key events through the
 * host's panels service, the itsraining entry with the main window, the
 * globals block, the worker's safe points and sleeps - and the two threads:
 * the force-update thread (its worker belongs to the start-up sequence) and the
 * weather-apply thread, a worker of this file, replaced after each weather write.
 */
#include "sync/followme.h"

#include "config/settings.h"
#include "module/host_interface.h"
#include "module/module_state.h"
#include "module/worker.h"
#include "sync/engine_flags.h"
#include "sync/followme_rules.h"
#include "sync/library_table.h"

/* The one weather-apply thread, while it exists. Used only by the sync thread
   (restart) and by stop threads, which runs after the sync thread has ended. */
static struct worker weather_apply_worker;

/* The gates in front of the two threads' rain checks; a weather-apply
   thread's carries over to the next one, which never runs beside it. */
static struct exchange_gate force_update_gate, weather_apply_gate;

static struct exchange_gate *gate_of(struct worker *self)
{
    struct exchange_gate *g = self == &force_update_worker   ? &force_update_gate
                              : self == &weather_apply_worker ? &weather_apply_gate
                                                              : nullptr;
    if (g && !g->now_ms)
        exchange_gate_on_platform(g);
    return g;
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

static void make_env(struct followme_env *env, struct worker *self)
{
    env->context = self;
    env->key_event = glue_key_event;
    env->safe_point = glue_safe_point;
    env->sleep = glue_sleep;
    env->yield = glue_yield;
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
    exchange_gate_thread_start(gate_of(&force_update_worker));
    do
        make_env(&env, &force_update_worker);
    while (force_update_turn(&env));
    return 0;
}

static DWORD WINAPI weather_apply_thread_routine(LPVOID)
{
    struct followme_env env;
    exchange_gate_thread_start(gate_of(&weather_apply_worker));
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
    end_weather_apply();
    worker_start(&weather_apply_worker, weather_apply_thread_routine);
}
