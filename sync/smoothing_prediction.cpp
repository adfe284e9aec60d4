// The smoother's ring of records, its fit, prediction and blend (see
// smoothing_prediction.h).
#include "sync/smoothing_prediction.h"

#include <string.h>

#include "sync/smoothing_channels.h"

// ---- the ring ---------------------------------------------------------------

struct smoothing_record *prediction_record(struct smoother *s, uint32_t back)
{
    return &s->history[(s->newest + SMOOTHING_HISTORY - back) % SMOOTHING_HISTORY];
}

const struct smoothing_record *prediction_newest(const struct smoother *s)
{
    return &s->history[s->newest];
}

void prediction_push(struct smoother *s, const int64_t ch[SMOOTHING_CHANNELS], int64_t t_us, bool stamped)
{
    if (s->count > 0)
        s->newest = (s->newest + 1) % SMOOTHING_HISTORY;
    struct smoothing_record *r = &s->history[s->newest];
    r->t_us = t_us;
    memcpy(r->channel, ch, sizeof r->channel);
    r->stamped = stamped;
    if (s->count < SMOOTHING_HISTORY)
        s->count++;
}

void prediction_keep_newest(struct smoother *s)
{
    struct smoothing_record keep = *prediction_newest(s);
    s->count = 0;
    prediction_push(s, keep.channel, keep.t_us, keep.stamped);
}

// ---- the fit and what it predicts -------------------------------------------

static uint32_t fit_samples(const struct smoother *s)
{
    uint32_t k = s->config.fit_samples ? s->config.fit_samples : (uint32_t)SMOOTHING_FIT_DEFAULT;
    return k < 2 ? 2u : k > SMOOTHING_HISTORY ? (uint32_t)SMOOTHING_HISTORY : k;
}

// Least squares line through the last fit_samples records that lie within the
// fit's time span, in deltas from the newest (wrapping channels unwrapped from
// one record to the next).
void prediction_refit(struct smoother *s)
{
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        s->fit_mean[c] = s->fit_rate[c] = 0;
    s->fit_t = 0;
    if (s->parked)
        return;
    uint32_t k = fit_samples(s);
    uint32_t n = s->count < k ? s->count : k;
    const struct smoothing_record *ref = prediction_newest(s);
    double span_s = 2.0 * k * (double)s->period_us / 1e6;
    double t[SMOOTHING_HISTORY], y[SMOOTHING_HISTORY][SMOOTHING_CHANNELS];
    uint32_t m = 0;
    for (uint32_t i = 0; i < n; i++) {
        const struct smoothing_record *r = prediction_record(s, i);
        double ti = (double)(r->t_us - ref->t_us) / 1e6;
        if (ti < -span_s)
            break;
        t[m] = ti;
        for (int c = 0; c < SMOOTHING_CHANNELS; c++)
            y[m][c] = m == 0 ? 0.0
                             : y[m - 1][c] - channel_diff(c, prediction_record(s, i - 1)->channel[c], r->channel[c]);
        m++;
    }
    channel_fit_line(t, y, m, ref->channel[SMOOTHING_LAT], (double)s->period_us / 1e6, &s->fit_t,
                     s->fit_mean, s->fit_rate);
}

void prediction_at(const struct smoother *s, int64_t t_us, double d[SMOOTHING_CHANNELS])
{
    double period_s = (double)s->period_us / 1e6;
    double tau = (double)(t_us - prediction_newest(s)->t_us) / 1e6;
    double most = SMOOTHING_HOLD_PERIODS * period_s + (double)s->config.lead_us / 1e6;
    tau = smoothing_clamp(tau, -2.0 * SMOOTHING_HISTORY * period_s, most);
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        d[c] = s->fit_mean[c] + s->fit_rate[c] * (tau - s->fit_t);
}

// ---- the blend and what is shown --------------------------------------------

// The share of the disagreement still shown: falling linearly over the
// blend (a smoothstep's steeper middle made the motion less even).
double prediction_blend_weight(const struct smoother *s, int64_t t_us)
{
    if (s->blend_len_us <= 0)
        return 0;
    double x = (double)(t_us - s->blend_start_us) / (double)s->blend_len_us;
    if (x <= 0)
        return 1;
    if (x >= 1)
        return 0;
    return 1.0 - x;
}

// What is shown at t_us, in deltas from the newest record.
static void presented(const struct smoother *s, int64_t t_us, double d[SMOOTHING_CHANNELS])
{
    if (s->holding || s->parked) {
        for (int c = 0; c < SMOOTHING_CHANNELS; c++)
            d[c] = 0;
    } else {
        prediction_at(s, t_us + s->config.lead_us, d);
    }
    double w = prediction_blend_weight(s, t_us);
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        d[c] += s->blend[c] * w;
}

void prediction_clear_blend(struct smoother *s)
{
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        s->blend[c] = 0;
    s->blend_len_us = 0;
}

void prediction_start_blend(struct smoother *s, const int64_t from[SMOOTHING_CHANNELS], int64_t t_us)
{
    prediction_clear_blend(s);
    double now[SMOOTHING_CHANNELS];
    presented(s, t_us, now);
    s->blend_start_us = t_us;
    s->blend_len_us = s->period_us;
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        s->blend[c] = channel_diff(c, from[c], prediction_newest(s)->channel[c]) - now[c];
}

void prediction_shown(const struct smoother *s, int64_t t_us, int64_t out[SMOOTHING_CHANNELS])
{
    double d[SMOOTHING_CHANNELS];
    presented(s, t_us, d);
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        out[c] = channel_add(c, prediction_newest(s)->channel[c], d[c]);
}

