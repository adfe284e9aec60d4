/*
 * The follow-me sequences of a client over their small environment (see
 * followme_rules.h): which key events go out in which order, where the thread
 * sleeps and where it may be held or ended.
 */
#include "sync/followme_rules.h"

#include <string.h>

#include "module/base/host_interface.h"
#include "sync/exchange_gate.h"

uint64_t followme_force_every_ms(uint32_t force_every)
{
    // The cast widens the factor before the multiplication; 4,294,968 seconds would already wrap a
    // 32-bit product.
    return (uint64_t)force_every * 1000u;
}

bool followme_sleep_ms(const struct followme_env *env, uint64_t ms)
{
    return sleep_in_pieces(ms, env->sleep, env->context);
}

/* A key event of a follow-me thread: a safe point first, never inside it. */
static bool send(const struct followme_env *env, uint32_t event)
{
    // False here means the event was not sent, so callers chain calls with && or || and stop at
    // the first refusal.
    if (!env->safe_point(env->context))
        return false;
    env->key_event(env->context, event);
    return true;
}

void followme_start_sequence(const struct followme_env *env)
{
    // The two branches are not exclusive: with both settings on, all four events go out and the
    // slew pair has the last word. No safe point is taken, because followme_start builds this
    // environment with a null worker.
    if (env->settings.UsePause) {
        env->key_event(env->context, KEY_PAUSE_ON);
        env->key_event(env->context, KEY_SLEW_OFF);
    }
    if (env->settings.UseSlew) {
        env->key_event(env->context, KEY_PAUSE_OFF);
        env->key_event(env->context, KEY_SLEW_ON);
    }
}

bool followme_rain_check(const struct followme_env *env)
{
    // True means "carry on", not "it rains"; the raining state keeps its last value.
    if (env->itsraining == nullptr || env->globals == nullptr)
        return true;
    if (!env->safe_point(env->context))
        return false;
    uint32_t altitude, started;
    memcpy(&altitude, env->globals + GLOBALS_ALTITUDE, sizeof altitude);
    if (!exchange_gate_open(env->gate, &started))
        return true; /* as without the entry */
    int rain = env->itsraining(env->window, altitude);
    // Must follow the call directly, since the gate judges a timeout by the time elapsed since
    // started.
    exchange_gate_done(env->gate, started);
    if (rain != 0) {
        // Stored before the events, so the state is right even if a send is refused;
        // weather_apply_pass reads it to decide on its pulse.
        env->raining->store(1);
        return send(env, KEY_SLEW_ON) && send(env, KEY_PAUSE_OFF);
    }
    env->raining->store(0);
    return send(env, KEY_PAUSE_ON) && send(env, KEY_SLEW_OFF);
}

bool force_update_turn(const struct followme_env *env)
{
    const struct followme_settings *s = &env->settings;
    uint64_t every = followme_force_every_ms(s->ForceEvery);
    uint64_t slept = 0;

    while (env->started->load() == 0)
        if (!env->yield(env->context))
            return false;

    if (s->UseSlew && s->ForceUpdate) {
        // With ForceEvery 5 and ForceRate 200, slew stays on for 5000 ms, then pause for 200 ms,
        // and slept grows by 5200. If UsePause is set too, the branch below adds another 5000 ms
        // to the same turn.
        if (!send(env, KEY_SLEW_ON) || !followme_sleep_ms(env, every))
            return false;
        if (!send(env, KEY_SLEW_OFF) || !send(env, KEY_PAUSE_ON) || !followme_sleep_ms(env, s->ForceRate))
            return false;
        if (!send(env, KEY_PAUSE_OFF))
            return false;
        slept += every + s->ForceRate;
    }

    if (s->UsePause) {
        if (s->ForceRain && !followme_rain_check(env))
            return false;
        if (!followme_sleep_ms(env, every))
            return false;
        slept += every;
    }

    // Reached with zero when neither branch ran or when the configured sleeps were all 0, for
    // example UsePause with ForceEvery 0.
    if (slept == 0)
        return env->yield(env->context);
    return true;
}

bool weather_apply_pass(const struct followme_env *env)
{
    const struct followme_settings *s = &env->settings;
    if (s->ForceUpdate == 0 || s->UsePause == 0)
        return true;

    // After a check that found rain, slew is already on and pause off, so the pulse is left out;
    // its closing events would pause the host again.
    if (env->raining->load() == 0) {
        if (!send(env, KEY_SLEW_ON) || !send(env, KEY_PAUSE_OFF) || !followme_sleep_ms(env, s->ForceRate))
            return false;
        if (!send(env, KEY_PAUSE_ON) || !send(env, KEY_SLEW_OFF))
            return false;
    }

    if (s->ForceRain == 0)
        return true;
    return followme_rain_check(env);
}
