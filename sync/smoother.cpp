// The smoother's rules: what a block that comes changes, in the order it
// changes it, and when a prediction gives way to a hold, a park, a snap or
// a step (see smoother.h). The fit, the prediction and the blend it steers
// are smoothing_prediction.cpp; the block's times, clock_mapping.cpp.
#include "sync/smoother.h"

#include <math.h>
#include <string.h>

#include "sync/clock_mapping.h"
#include "sync/smoothing_prediction.h"

// ---- the smoother's callers -------------------------------------------------

void smoothing_init(struct smoother *s, const struct smoothing_config *config)
{
    memset(s, 0, sizeof *s);
    s->config = *config;
    if (s->config.lead_us < 0 || s->config.lead_us > SMOOTHING_PERIOD_MAX_US)
        s->config.lead_us = 0;
    int64_t p = config->period_us > 0 ? config->period_us : (int64_t)SMOOTHING_PERIOD_DEFAULT_US;
    s->period_us = clock_mapping_period_within(p);
}

int64_t smoothing_period_us(const struct smoother *s)
{
    return s->period_us;
}

bool smoothing_server_offset(const struct smoother *s, int64_t *local_minus_server_us)
{
    if (s->clock.taken == 0)
        return false;
    *local_minus_server_us = s->clock.offset;
    return true;
}

int64_t smoothing_lead_us(uint32_t rate, bool mid_life)
{
    if (!mid_life || rate == 0)
        return 0;
    return 500000 / (int64_t)rate;
}

// ---- what the smoother keeps of the flight ----------------------------------

static bool hold_due(const struct smoother *s, int64_t t_us)
{
    return s->any && t_us - s->last_news_us > SMOOTHING_HOLD_PERIODS * s->period_us;
}

static uint32_t park_after(const struct smoother *s)
{
    uint32_t most = 0;
    for (uint32_t i = 0; i < s->run_count; i++)
        if (s->runs[i] > most)
            most = s->runs[i];
    return most + 1;
}

static void remember_run(struct smoother *s)
{
    s->runs[s->run_next] = s->repeats;
    s->run_next = (s->run_next + 1) % SMOOTHING_RUNS;
    if (s->run_count < SMOOTHING_RUNS)
        s->run_count++;
}

static void remember_miss(struct smoother *s, double metres, double degrees)
{
    s->miss_m[s->miss_next] = metres;
    s->miss_deg[s->miss_next] = degrees;
    s->miss_next = (s->miss_next + 1) % SMOOTHING_MISSES;
    if (s->miss_count < SMOOTHING_MISSES)
        s->miss_count++;
}

// Whether a miss is well beyond the usual ones and beyond what one period of
// the fitted motion covers (a host whose frames are as long as a period
// misses by that much).
static bool is_step(const struct smoother *s, double metres, double degrees)
{
    double per_period[SMOOTHING_CHANNELS];
    double period_s = (double)s->period_us / 1e6;
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        per_period[c] = s->fit_rate[c] * period_s;
    double run_m, run_deg;
    channel_miss_size(per_period, prediction_newest(s)->channel[SMOOTHING_LAT], &run_m, &run_deg);
    double m = fmax(SMOOTHING_STEP_METRES, run_m), d = fmax(SMOOTHING_STEP_DEGREES, run_deg);
    if (s->miss_count >= 4) {
        m = fmax(m, SMOOTHING_STEP_FACTOR * smoothing_median(s->miss_m, s->miss_count));
        d = fmax(d, SMOOTHING_STEP_FACTOR * smoothing_median(s->miss_deg, s->miss_count));
    }
    return metres > m || degrees > d;
}

// ---- taking a block ---------------------------------------------------------

namespace {
// What was on show when a block came, before anything changes: a blend
// starts from it.
struct on_show {
    bool had;          // a block before this one
    bool ends_hold;    // this one ends a hold
    int64_t at_us;
    int64_t block[SMOOTHING_CHANNELS];
};
} // namespace

static void note_on_show(const struct smoother *s, int64_t arrival_us, struct on_show *show)
{
    show->had = s->any;
    show->ends_hold = show->had && (s->holding || hold_due(s, arrival_us));
    show->at_us = s->presented && s->last_present_us > arrival_us ? s->last_present_us : arrival_us;
    if (show->had)
        prediction_shown(s, show->at_us, show->block);
}

// When the block was true; the records already taken move with the clock
// mapping when it moves. It is news: no hold now.
static int64_t take_time(struct smoother *s, enum clock_verdict v, const struct sample_stamp *stamp,
                         int64_t arrival_us, int64_t after_us, bool *shifted)
{
    int64_t shift;
    int64_t t_us = clock_mapping_block_time(s, v, stamp, arrival_us, after_us, &shift);
    *shifted = shift != 0;
    if (*shifted) {
        for (uint32_t i = 0; i < s->count; i++)
            if (prediction_record(s, i)->stamped)
                prediction_record(s, i)->t_us += shift;
        prediction_refit(s);
    }
    s->last_news_us = arrival_us;
    s->holding = false;
    return t_us;
}

// Starts again from this block alone: presented exactly, at once.
static void start_again(struct smoother *s, const uint8_t *block, const int64_t ch[SMOOTHING_CHANNELS],
                        int64_t t_us, bool stamped)
{
    s->count = 0;
    s->parked = false;
    s->repeats = 0;
    prediction_push(s, ch, t_us, stamped);
    memcpy(s->last_block, block, SMOOTHING_BLOCK);
    s->any = true;
    prediction_refit(s);
    prediction_clear_blend(s);
}

// The same block again: no news of motion. Parked once the block has stood
// longer than any repeat seen in flight.
static void same_block(struct smoother *s, int64_t t_us, bool stamped, bool shifted, const struct on_show *show)
{
    // A stamped copy sooner than half a period after the last is not the
    // server's next one (a datagram from elsewhere, passed off as the
    // server's): no sign that the block stands.
    bool counts = !stamped || t_us - prediction_newest(s)->t_us >= s->period_us / 2;
    if (counts)
        s->repeats++;
    if (counts && !s->parked && s->repeats >= park_after(s)) {
        s->parked = true;
        prediction_keep_newest(s);
        prediction_refit(s);
        prediction_start_blend(s, show->block, show->at_us);
    }
    if (s->parked && t_us > prediction_newest(s)->t_us)
        s->history[s->newest].t_us = t_us;   // it stood still until now
    else if (!s->parked && shifted)
        prediction_start_blend(s, show->block, show->at_us);
}

// A new block against the prediction: miss[] how far it missed, *snap a
// move (there at once), and whether it is a step, a miss well beyond the
// usual ones (the host's frames make those), which a fit would take a whole
// window to believe. Two steps in a row are a new velocity: the fit starts
// again from the last two blocks. *t_us is kept after the newest record's.
static bool judge_new_block(struct smoother *s, const int64_t ch[SMOOTHING_CHANNELS], int64_t *t_us,
                            bool stamped, double miss[SMOOTHING_CHANNELS], bool *snap)
{
    const struct smoothing_record *ref = prediction_newest(s);
    int64_t min_gap = stamped ? 1 : s->period_us / 2;
    if (*t_us < ref->t_us + min_gap)
        *t_us = ref->t_us + min_gap;
    double predicted[SMOOTHING_CHANNELS];
    prediction_at(s, *t_us, predicted);
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        miss[c] = channel_diff(c, ch[c], ref->channel[c]) - predicted[c];
    double miss_m, miss_deg;
    channel_miss_size(miss, ch[SMOOTHING_LAT], &miss_m, &miss_deg);
    *snap = miss_m > SMOOTHING_JUMP_METRES || miss_deg > SMOOTHING_JUMP_DEGREES;
    bool step = *snap || (s->count >= 2 && is_step(s, miss_m, miss_deg));
    bool turn = step && !*snap && s->stepped;
    s->stepped = step && !turn;
    if (!step)
        remember_miss(s, miss_m, miss_deg);
    if (turn) {
        prediction_keep_newest(s);
        step = false;
    }
    return step;
}

// A new block taken: the stop, if any, ends; a step moves everything known
// with the block, so the velocity carries on from where the block now is;
// a snap is there at once, anything else blended in.
static void take_new_block(struct smoother *s, const uint8_t *block, const int64_t ch[SMOOTHING_CHANNELS],
                           int64_t t_us, bool stamped, const struct on_show *show)
{
    double miss[SMOOTHING_CHANNELS];
    bool snap;
    bool step = judge_new_block(s, ch, &t_us, stamped, miss, &snap);

    // A short stop was a host drawing fewer frames than the server sends:
    // such repeats do not park it again. A pause is not remembered.
    if (!s->parked || s->repeats <= SMOOTHING_FRAME_REPEATS)
        remember_run(s);
    s->parked = false;
    s->repeats = 0;
    memcpy(s->last_block, block, SMOOTHING_BLOCK);

    if (step) {
        for (uint32_t i = 0; i < s->count; i++) {
            struct smoothing_record *r = prediction_record(s, i);
            for (int c = 0; c < SMOOTHING_CHANNELS; c++)
                r->channel[c] = channel_add(c, r->channel[c], miss[c]);
        }
    }
    prediction_push(s, ch, t_us, stamped);
    prediction_refit(s);
    if (snap)
        prediction_clear_blend(s);   // a slew or a move: there at once
    else
        prediction_start_blend(s, show->block, show->at_us);
}

void smoothing_sample(struct smoother *s, const uint8_t block[SMOOTHING_BLOCK],
                      int64_t arrival_us, const struct sample_stamp *stamp)
{
    smoothing_sample_after(s, block, arrival_us, CLOCK_AFTER_UNKNOWN, stamp);
}

void smoothing_sample_after(struct smoother *s, const uint8_t block[SMOOTHING_BLOCK], int64_t arrival_us,
                            int64_t after_us, const struct sample_stamp *stamp)
{
    // Old news, or a stamp of another clock not yet agreed on, changes
    // nothing. What was on show is taken before anything changes; then the
    // period and the block's time, and the block itself: a fresh start, the
    // same block again, or a new one. A new clock agreed on carries on.
    enum clock_verdict v = clock_mapping_judge(s, stamp, arrival_us, after_us);
    if (v == CLOCK_DROP)
        return;
    struct on_show show;
    note_on_show(s, arrival_us, &show);
    clock_mapping_learn_period(s, show.had, v, stamp, arrival_us);
    bool shifted;
    int64_t t_us = take_time(s, v, stamp, arrival_us, after_us, &shifted);
    bool stamped = stamp != nullptr;
    int64_t ch[SMOOTHING_CHANNELS];
    channel_unpack(block, ch);
    // A new block was true its age before the stamp's time; the same one
    // again says only that it still stood then.
    int64_t own_us = stamped ? t_us - stamp_block_age_us(stamp) : t_us;
    if (!show.had || show.ends_hold)
        start_again(s, block, ch, own_us, stamped);
    else if (memcmp(block, s->last_block, SMOOTHING_BLOCK) == 0)
        same_block(s, t_us, stamped, shifted, &show);
    else
        take_new_block(s, block, ch, own_us, stamped, &show);
}

bool smoothing_present(struct smoother *s, int64_t now_us, uint8_t out[SMOOTHING_BLOCK])
{
    if (!s->any)
        return false;
    if (!s->holding && hold_due(s, now_us)) {
        // Stop predicting: from what the prediction showed when the news
        // stopped, back to the last block received.
        int64_t onset = s->last_news_us + SMOOTHING_HOLD_PERIODS * s->period_us;
        int64_t shown[SMOOTHING_CHANNELS];
        prediction_shown(s, onset, shown);
        s->holding = true;
        prediction_start_blend(s, shown, onset);
    }
    s->last_present_us = now_us;
    s->presented = true;
    if ((s->holding || s->parked) && prediction_blend_weight(s, now_us) == 0) {
        memcpy(out, s->last_block, SMOOTHING_BLOCK);
        return true;
    }
    int64_t ch[SMOOTHING_CHANNELS];
    prediction_shown(s, now_us, ch);
    channel_pack(ch, out);
    return true;
}

enum smoothing_mode smoothing_mode_at(const struct smoother *s, int64_t now_us)
{
    if (!s->any)
        return SMOOTHING_EMPTY;
    if (s->holding || hold_due(s, now_us))
        return SMOOTHING_HOLD;
    if (s->parked)
        return SMOOTHING_PARKED;
    return SMOOTHING_PREDICT;
}
