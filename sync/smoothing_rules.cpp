// The presenter's prediction, blending and limits (see smoothing_rules.h).
#include "sync/smoothing_rules.h"

#include <math.h>
#include <string.h>

enum { LAT, LON, ALT, PITCH, BANK, HEADING };

static const double two32 = 4294967296.0;
static const double two64 = 18446744073709551616.0;
static const double metres_per_degree = 10001750.0 / 90.0; // the host's meridian
static const double pi = 3.14159265358979323846;
static const int64_t default_period_us = 40000;
static const int64_t min_period_us = 2000, max_period_us = 1000000;
// An (arrival - stamp) offset this far from the mapping's: another clock.
static const int64_t resync_us = 1000000;
// Fitted motion never extrapolates a delta beyond this many units (finite,
// far beyond any flight, well inside int64).
static const double delta_limit = 4.0e18;

static bool is_angle(int c)
{
    return c >= PITCH;
}

// ---- the block in channels ------------------------------------------------

static uint64_t get_le(const uint8_t *p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

static void put_le(uint8_t *p, uint64_t v, int n)
{
    for (int i = 0; i < n; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

static void unpack(const uint8_t *b, int64_t ch[SMOOTHING_CHANNELS])
{
    ch[LAT] = (int64_t)get_le(b + 0, 8);
    ch[LON] = (int64_t)get_le(b + 8, 8);
    ch[ALT] = (int64_t)get_le(b + 16, 8);   // fraction at +16, whole metres at +20
    ch[PITCH] = (int64_t)get_le(b + 24, 4);
    ch[BANK] = (int64_t)get_le(b + 28, 4);
    ch[HEADING] = (int64_t)get_le(b + 32, 4);
}

static void pack(const int64_t ch[SMOOTHING_CHANNELS], uint8_t *b)
{
    put_le(b + 0, (uint64_t)ch[LAT], 8);
    put_le(b + 8, (uint64_t)ch[LON], 8);
    put_le(b + 16, (uint64_t)ch[ALT], 8);
    put_le(b + 24, (uint64_t)ch[PITCH], 4);
    put_le(b + 28, (uint64_t)ch[BANK], 4);
    put_le(b + 32, (uint64_t)ch[HEADING], 4);
}

// a - b, the short way round for the wrapping channels.
static double channel_diff(int c, int64_t a, int64_t b)
{
    if (is_angle(c))
        return (double)(int32_t)(uint32_t)((uint64_t)a - (uint64_t)b);
    return (double)(int64_t)((uint64_t)a - (uint64_t)b);
}

static double clamp(double v, double lo, double hi)
{
    if (!(v > lo))
        return lo;   // NaN too
    return v < hi ? v : hi;
}

// a - b for values that may lie anywhere in the 64-bit range (stamps).
static int64_t wrap_sub(int64_t a, int64_t b)
{
    return (int64_t)((uint64_t)a - (uint64_t)b);
}

// a + d, wrapping; d is bounded, so the conversion is defined.
static int64_t channel_add(int c, int64_t a, double d)
{
    int64_t step = (int64_t)llround(clamp(d, -delta_limit, delta_limit));
    uint64_t v = (uint64_t)a + (uint64_t)step;
    if (is_angle(c))
        v &= 0xFFFFFFFFu;
    return (int64_t)v;
}

// What one period of flight may change in a channel, in its units.
static double channel_limit(int c, int64_t lat)
{
    if (is_angle(c))
        return SMOOTHING_JUMP_DEGREES * two32 / 360.0;
    if (c == LON) {
        double lat_deg = (double)lat * 90.0 / (10001750.0 * two32);
        double k = cos(lat_deg * pi / 180.0);
        if (!(k > 0.01))
            k = 0.01;
        return SMOOTHING_JUMP_METRES / (metres_per_degree * k) * two64 / 360.0;
    }
    return SMOOTHING_JUMP_METRES * two32;
}

// How big a disagreement (units) is: metres of position, and the largest
// of the three angles in degrees.
static void miss_size(const double d[SMOOTHING_CHANNELS], int64_t lat, double *metres, double *degrees)
{
    double north = d[LAT] / two32, up = d[ALT] / two32;
    double east = d[LON] / channel_limit(LON, lat) * SMOOTHING_JUMP_METRES;
    *metres = sqrt(north * north + east * east + up * up);
    *degrees = 0;
    for (int c = PITCH; c <= HEADING; c++)
        *degrees = fmax(*degrees, fabs(d[c]) * 360.0 / two32);
}

// ---- rings ------------------------------------------------------------------

static struct smoothing_record *record_at(struct smoother *s, uint32_t back)
{
    return &s->history[(s->newest + SMOOTHING_HISTORY - back) % SMOOTHING_HISTORY];
}

static const struct smoothing_record *newest(const struct smoother *s)
{
    return &s->history[s->newest];
}

template <typename T> static T median(const T *v, uint32_t n)
{
    T sorted[SMOOTHING_GAPS > SMOOTHING_MISSES ? SMOOTHING_GAPS : SMOOTHING_MISSES];
    for (uint32_t i = 0; i < n; i++) {
        uint32_t j = i;
        for (; j > 0 && sorted[j - 1] > v[i]; j--)
            sorted[j] = sorted[j - 1];
        sorted[j] = v[i];
    }
    return sorted[n / 2];
}

static void learn_gap(struct smoother *s, int64_t gap)
{
    if (gap <= 0 || gap > 10 * max_period_us)
        return;
    s->gaps[s->gap_next] = gap;
    s->gap_next = (s->gap_next + 1) % SMOOTHING_GAPS;
    if (s->gap_count < SMOOTHING_GAPS)
        s->gap_count++;
    if (s->gap_count >= 4) {
        int64_t p = median(s->gaps, s->gap_count);
        s->period_us = p < min_period_us ? min_period_us : p > max_period_us ? max_period_us : p;
    }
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
static void refit(struct smoother *s)
{
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        s->fit_mean[c] = s->fit_rate[c] = 0;
    s->fit_t = 0;
    if (s->parked)
        return;
    uint32_t k = fit_samples(s);
    uint32_t n = s->count < k ? s->count : k;
    const struct smoothing_record *ref = newest(s);
    double span_s = 2.0 * k * (double)s->period_us / 1e6;
    double t[SMOOTHING_HISTORY], y[SMOOTHING_HISTORY][SMOOTHING_CHANNELS];
    uint32_t m = 0;
    for (uint32_t i = 0; i < n; i++) {
        const struct smoothing_record *r = record_at(s, i);
        double ti = (double)(r->t_us - ref->t_us) / 1e6;
        if (ti < -span_s)
            break;
        t[m] = ti;
        for (int c = 0; c < SMOOTHING_CHANNELS; c++)
            y[m][c] = m == 0 ? 0.0 : y[m - 1][c] - channel_diff(c, record_at(s, i - 1)->channel[c], r->channel[c]);
        m++;
    }
    double tm = 0;
    for (uint32_t i = 0; i < m; i++)
        tm += t[i];
    tm /= m;
    double stt = 0;
    for (uint32_t i = 0; i < m; i++)
        stt += (t[i] - tm) * (t[i] - tm);
    s->fit_t = tm;
    double period_s = (double)s->period_us / 1e6;
    for (int c = 0; c < SMOOTHING_CHANNELS; c++) {
        double ym = 0, sty = 0;
        for (uint32_t i = 0; i < m; i++)
            ym += y[i][c];
        ym /= m;
        for (uint32_t i = 0; i < m; i++)
            sty += (t[i] - tm) * (y[i][c] - ym);
        double rate = stt > 1e-7 * m ? sty / stt : 0.0;
        double most = channel_limit(c, ref->channel[LAT]) / period_s;
        s->fit_mean[c] = ym;
        s->fit_rate[c] = clamp(rate, -most, most);
    }
}

// The fit's deltas from the newest record at local time t_us (no lead).
static void predict(const struct smoother *s, int64_t t_us, double d[SMOOTHING_CHANNELS])
{
    double period_s = (double)s->period_us / 1e6;
    double tau = (double)(t_us - newest(s)->t_us) / 1e6;
    double most = SMOOTHING_HOLD_PERIODS * period_s + (double)s->config.lead_us / 1e6;
    tau = clamp(tau, -2.0 * SMOOTHING_HISTORY * period_s, most);
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        d[c] = s->fit_mean[c] + s->fit_rate[c] * (tau - s->fit_t);
}

// The share of the disagreement still shown: falling linearly over the
// blend (a smoothstep's steeper middle made the motion less even).
static double blend_weight(const struct smoother *s, int64_t t_us)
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

// What is presented at t_us, in deltas from the newest record.
static void presented(const struct smoother *s, int64_t t_us, double d[SMOOTHING_CHANNELS])
{
    if (s->holding || s->parked) {
        for (int c = 0; c < SMOOTHING_CHANNELS; c++)
            d[c] = 0;
    } else {
        predict(s, t_us + s->config.lead_us, d);
    }
    double w = blend_weight(s, t_us);
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        d[c] += s->blend[c] * w;
}

static void clear_blend(struct smoother *s)
{
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        s->blend[c] = 0;
    s->blend_len_us = 0;
}

// From `from` (an absolute block in channels) to what is presented now, over a period.
static void start_blend(struct smoother *s, const int64_t from[SMOOTHING_CHANNELS], int64_t t_us)
{
    clear_blend(s);
    double now[SMOOTHING_CHANNELS];
    presented(s, t_us, now);
    s->blend_start_us = t_us;
    s->blend_len_us = s->period_us;
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        s->blend[c] = channel_diff(c, from[c], newest(s)->channel[c]) - now[c];
}

// The absolute block presented at t_us.
static void presented_block(const struct smoother *s, int64_t t_us, int64_t out[SMOOTHING_CHANNELS])
{
    double d[SMOOTHING_CHANNELS];
    presented(s, t_us, d);
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        out[c] = channel_add(c, newest(s)->channel[c], d[c]);
}

// ---- the server's clock -----------------------------------------------------

static void reset_mapping(struct smoother *s)
{
    s->offset_count = 0;
    s->last_stamped = false;
    s->gap_count = s->gap_next = 0;
}

// Takes a stamped block's offset; the local time the block was true, and
// whether the mapping had to start again (another clock). The mapping is the
// least offset seen, allowed to rise by SMOOTHING_DRIFT_PPM of the time
// since it was seen, as two clocks may run apart: a window of the recent
// offsets would lose the fastest delivery whenever a polling client's
// attempts beat slowly against the server's sends and no block comes
// without delay for seconds on end.
static int64_t map_stamp(struct smoother *s, const struct sample_stamp *st, int64_t arrival_us,
                         bool *resync, bool *shifted)
{
    int64_t offset = wrap_sub(arrival_us, (int64_t)st->copied_us);
    *resync = false;
    *shifted = false;
    if (s->offset_count > 0) {
        int64_t off = wrap_sub(offset, s->min_offset);
        if (off > resync_us || off < -resync_us) {
            reset_mapping(s);
            *resync = true;
        }
    }
    int64_t least = offset;
    if (s->offset_count > 0) {
        int64_t since = arrival_us - s->least_at_us;
        int64_t aged = wrap_sub(s->least_offset, -(since > 0 ? since : 0) * SMOOTHING_DRIFT_PPM / 1000000);
        if (wrap_sub(offset, aged) > 0)
            least = aged;
    }
    if (least == offset) {
        s->least_offset = offset;
        s->least_at_us = arrival_us;
    }
    if (s->offset_count < 0xFFFFFFFFu)
        s->offset_count++;
    // the records taken on the old mapping move with it
    int64_t shift = s->offset_count > 1 ? wrap_sub(least, s->min_offset) : 0;
    if (shift != 0 && shift <= 4 * resync_us && shift >= -4 * resync_us) {
        *shifted = true;
        for (uint32_t i = 0; i < s->count; i++)
            if (record_at(s, i)->stamped)
                record_at(s, i)->t_us += shift;
        refit(s);
    }
    s->min_offset = least;
    // true when it was copied: the arrival, less the delay beyond the least
    return wrap_sub(arrival_us, wrap_sub(offset, least));
}

// ---- the rules --------------------------------------------------------------

void smoothing_init(struct smoother *s, const struct smoothing_config *config)
{
    memset(s, 0, sizeof *s);
    s->config = *config;
    if (s->config.lead_us < 0 || s->config.lead_us > max_period_us)
        s->config.lead_us = 0;
    int64_t p = config->period_us > 0 ? config->period_us : default_period_us;
    s->period_us = p < min_period_us ? min_period_us : p > max_period_us ? max_period_us : p;
}

int64_t smoothing_period_us(const struct smoother *s)
{
    return s->period_us;
}

bool smoothing_server_offset(const struct smoother *s, int64_t *local_minus_server_us)
{
    if (s->offset_count == 0)
        return false;
    *local_minus_server_us = s->min_offset;
    return true;
}

int64_t smoothing_lead_us(uint32_t rate, bool mid_life)
{
    if (!mid_life || rate == 0)
        return 0;
    return 500000 / (int64_t)rate;
}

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
    miss_size(per_period, newest(s)->channel[LAT], &run_m, &run_deg);
    double m = fmax(SMOOTHING_STEP_METRES, run_m), d = fmax(SMOOTHING_STEP_DEGREES, run_deg);
    if (s->miss_count >= 4) {
        m = fmax(m, SMOOTHING_STEP_FACTOR * median(s->miss_m, s->miss_count));
        d = fmax(d, SMOOTHING_STEP_FACTOR * median(s->miss_deg, s->miss_count));
    }
    return metres > m || degrees > d;
}

static void push_record(struct smoother *s, const int64_t ch[SMOOTHING_CHANNELS], int64_t t_us,
                        bool stamped)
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

void smoothing_sample(struct smoother *s, const uint8_t block[SMOOTHING_BLOCK],
                      int64_t arrival_us, const struct sample_stamp *stamp)
{
    // Old news first: a stamp no newer than the last one, on the same clock.
    if (stamp && s->offset_count > 0) {
        int64_t off = wrap_sub(wrap_sub(arrival_us, (int64_t)stamp->copied_us), s->min_offset);
        bool same_clock = off <= resync_us && off >= -resync_us;
        if (same_clock && wrap_sub((int64_t)stamp->copied_us, (int64_t)s->last_stamp_us) <= 0)
            return;
    }

    // What was on show, before anything changes.
    bool had = s->any;
    bool ends_hold = had && (s->holding || hold_due(s, arrival_us));
    int64_t show_us = s->presented && s->last_present_us > arrival_us ? s->last_present_us : arrival_us;
    int64_t shown[SMOOTHING_CHANNELS];
    if (had)
        presented_block(s, show_us, shown);

    // The period, from the server's copy times when both blocks are stamped.
    if (had) {
        if (stamp && s->last_stamped) {
            uint32_t steps = stamp->sequence - s->last_sequence;
            if (steps >= 1 && steps <= 16)
                learn_gap(s, wrap_sub((int64_t)stamp->copied_us, (int64_t)s->last_stamp_us) / steps);
        } else if (!stamp) {
            learn_gap(s, arrival_us - s->last_arrival_us);
        }
    }
    s->last_arrival_us = arrival_us;

    // When the block was true.
    bool resync = false, shifted = false;
    int64_t t_us = arrival_us;
    if (stamp) {
        t_us = map_stamp(s, stamp, arrival_us, &resync, &shifted);
        s->last_stamped = true;
        s->last_sequence = stamp->sequence;
        s->last_stamp_us = stamp->copied_us;
    } else {
        s->last_stamped = false;
    }
    s->last_news_us = arrival_us;
    s->holding = false;

    int64_t ch[SMOOTHING_CHANNELS];
    unpack(block, ch);

    if (!had || resync || ends_hold) {
        // Start again from this block alone: presented exactly, at once.
        s->count = 0;
        s->parked = false;
        s->repeats = 0;
        push_record(s, ch, t_us, stamp != nullptr);
        memcpy(s->last_block, block, SMOOTHING_BLOCK);
        s->any = true;
        refit(s);
        clear_blend(s);
        return;
    }

    if (memcmp(block, s->last_block, SMOOTHING_BLOCK) == 0) {
        // The same block again: no news of motion. Parked once the block has
        // stood longer than any repeat seen in flight.
        s->repeats++;
        if (!s->parked && s->repeats >= park_after(s)) {
            s->parked = true;
            struct smoothing_record keep = *newest(s);
            s->count = 0;
            push_record(s, keep.channel, keep.t_us, keep.stamped);
            refit(s);
            start_blend(s, shown, show_us);
        }
        if (s->parked && t_us > newest(s)->t_us)
            s->history[s->newest].t_us = t_us;   // it stood still until now
        else if (!s->parked && shifted)
            start_blend(s, shown, show_us);
        return;
    }

    // A new block.
    const struct smoothing_record *ref = newest(s);
    int64_t min_gap = stamp ? 1 : s->period_us / 2;
    if (t_us < ref->t_us + min_gap)
        t_us = ref->t_us + min_gap;
    double predicted[SMOOTHING_CHANNELS], miss[SMOOTHING_CHANNELS];
    predict(s, t_us, predicted);
    for (int c = 0; c < SMOOTHING_CHANNELS; c++)
        miss[c] = channel_diff(c, ch[c], ref->channel[c]) - predicted[c];
    double miss_m, miss_deg;
    miss_size(miss, ch[LAT], &miss_m, &miss_deg);
    bool snap = miss_m > SMOOTHING_JUMP_METRES || miss_deg > SMOOTHING_JUMP_DEGREES;
    // A step: a miss well beyond the usual ones (the host's frames make
    // those), which a fit would take a whole window to believe. Two in a
    // row are a new velocity: the fit starts again from the last two blocks.
    bool step = snap || (s->count >= 2 && is_step(s, miss_m, miss_deg));
    bool turn = step && !snap && s->stepped;
    s->stepped = step && !turn;
    if (!step)
        remember_miss(s, miss_m, miss_deg);
    if (turn) {
        struct smoothing_record keep = *newest(s);
        s->count = 0;
        push_record(s, keep.channel, keep.t_us, keep.stamped);
        step = false;
    }

    // A short stop was a host drawing fewer frames than the server sends:
    // such repeats do not park it again. A pause is not remembered.
    if (!s->parked || s->repeats <= SMOOTHING_FRAME_REPEATS)
        remember_run(s);
    s->parked = false;
    s->repeats = 0;
    memcpy(s->last_block, block, SMOOTHING_BLOCK);

    if (step) {
        // Everything known moves with the block, so the velocity carries on
        // from where the block now is.
        for (uint32_t i = 0; i < s->count; i++) {
            struct smoothing_record *r = record_at(s, i);
            for (int c = 0; c < SMOOTHING_CHANNELS; c++)
                r->channel[c] = channel_add(c, r->channel[c], miss[c]);
        }
    }
    push_record(s, ch, t_us, stamp != nullptr);
    refit(s);
    if (snap)
        clear_blend(s);   // a slew or a move: there at once
    else
        start_blend(s, shown, show_us);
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
        presented_block(s, onset, shown);
        s->holding = true;
        start_blend(s, shown, onset);
    }
    s->last_present_us = now_us;
    s->presented = true;
    if ((s->holding || s->parked) && blend_weight(s, now_us) == 0) {
        memcpy(out, s->last_block, SMOOTHING_BLOCK);
        return true;
    }
    int64_t ch[SMOOTHING_CHANNELS];
    presented_block(s, now_us, ch);
    pack(ch, out);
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
