// The smoother's time: the server's clock mapped to the local one, and the
// period (see clock_mapping.h).
#include "sync/clock_mapping.h"

#include "sync/smoother.h"
#include "sync/smoothing_channels.h"
#include "sync/stamp_layout.h"

// How far a stamp may stray below the mapping's bounds (the clocks' reading).
static const int64_t slack_us = 1000;
// Without a lower bound: how much faster than the mapping's fastest delivery
// a datagram may come (the first ones may have been delayed).
static const int64_t early_us = 20000;
// How much later than the fastest delivery a datagram may come, at least,
// and in datagram periods.
static const int64_t late_min_us = 100000;
static const int64_t late_periods = 4;
// Two stamps kept aside agree when their upper bounds lie this close (a
// polling client's receives add up to Interval of lateness).
static const int64_t agree_us = 25000;
// How far one stamp alone may move a held bound beyond the others.
static const int64_t lone_us = 2000, lone_window_us = 1500000;
// The check of the held bounds against the recent ones.
static const int64_t epoch_us = 500000;
// An offset carried over a clock step: from a mapping that had taken this
// many stamps; how long it is kept, and the windows it is kept in
// (narrower, the middle is as good).
static const uint32_t carry_settled = 25;
static const int64_t carry_hold_us = 10000000, carry_fade_us = 1000000;
static const int64_t carry_narrow_us = 2000, carry_widest_us = 1000000;
// How far apart the step may read from the stamps that agree on it.
static const int64_t carry_agree_us = 3000;
// A move of the mapping beyond this is not carried by the blocks known.
static const int64_t shift_most_us = 4000000;

// a - b for values that may lie anywhere in the 64-bit range (stamps).
static int64_t wrap_sub(int64_t a, int64_t b)
{
    return (int64_t)((uint64_t)a - (uint64_t)b);
}

static int64_t wrap_add(int64_t a, int64_t b)
{
    return (int64_t)((uint64_t)a + (uint64_t)b);
}

// ---- the bounds ---------------------------------------------------------------

// What the clocks may have drifted apart since a bound was seen.
static int64_t drift_since(const struct clock_bound *b, int64_t t_us)
{
    int64_t since = t_us - b->at_us;
    if (since <= 0)
        return 0;
    if (since > INT64_MAX / SMOOTHING_DRIFT_PPM)
        since = INT64_MAX / SMOOTHING_DRIFT_PPM;
    return since * SMOOTHING_DRIFT_PPM / 1000000;
}

// An upper bound rises with the drift, a lower one falls.
static int64_t aged(const struct clock_bound *b, int64_t t_us, bool upper)
{
    int64_t d = drift_since(b, t_us);
    return wrap_add(b->value, upper ? d : -d);
}

// Keeps the two tightest bounds: the least upper ones, the greatest lower ones.
static void keep_bound(struct clock_bound pair[2], uint32_t *count, int64_t value, int64_t t_us, bool upper)
{
    struct clock_bound b = {value, t_us};
    int sign = upper ? 1 : -1;
    uint32_t n = *count;
    uint32_t at = n;
    while (at > 0 && sign * wrap_sub(value, aged(&pair[at - 1], t_us, upper)) < 0)
        at--;
    if (at >= 2)
        return;
    if (at == 0 && n > 0)
        pair[1] = pair[0];
    pair[at] = b;
    if (n < 2)
        *count = n + 1;
}

// The held bound in use: the tightest, but never more than lone_us beyond
// the second tightest, and after lone_window_us not beyond it at all, so
// that one stamp alone, however far off, moves the mapping by that at most,
// and for that long.
static bool held(const struct clock_bound pair[2], uint32_t count, int64_t t_us, bool upper, int64_t *out)
{
    if (count == 0)
        return false;
    int64_t first = aged(&pair[0], t_us, upper);
    *out = first;
    if (count == 2) {
        int64_t second = aged(&pair[1], t_us, upper);
        int64_t allowed = t_us - pair[0].at_us < lone_window_us ? lone_us : 0;
        int64_t within = wrap_add(second, upper ? -allowed : allowed);
        if (upper ? wrap_sub(within, first) > 0 : wrap_sub(within, first) < 0)
            *out = within;
    }
    return true;
}

// The offset in use: the upper bound without a lower one, else the middle,
// or the offset carried over a clock step, kept within the window while
// the window is wide and still holds it (a slack's reading past it), for
// carry_hold_us, then moving to the middle over carry_fade_us.
static int64_t offset_at(struct clock_state *c, int64_t t_us)
{
    int64_t hi = 0, lo = 0;
    held(c->hi, c->hi_count, t_us, true, &hi);
    if (!held(c->lo, c->lo_count, t_us, false, &lo) || wrap_sub(hi, lo) < 0)
        return hi;
    int64_t width = wrap_sub(hi, lo), mid = wrap_add(lo, width / 2);
    int64_t age = t_us - c->carry_at_us;
    if (c->carry && (width <= carry_narrow_us || width > carry_widest_us || wrap_sub(c->carried, lo) < -slack_us ||
                     wrap_sub(hi, c->carried) < -slack_us || age >= carry_hold_us + carry_fade_us))
        c->carry = false;
    if (!c->carry)
        return mid;
    int64_t off = wrap_sub(c->carried, mid);
    off = off > width / 2 ? width / 2 : off < -width / 2 ? -width / 2 : off;
    if (age > carry_hold_us)
        off = off * (carry_hold_us + carry_fade_us - age) / carry_fade_us;
    return wrap_add(mid, off);
}

// A stamp's bounds: hi always, lo when the receive knew when it was last empty.
static struct clock_candidate candidate_of(const struct sample_stamp *st, int64_t arrival_us, int64_t after_us)
{
    struct clock_candidate c;
    c.sequence = st->sequence;
    c.stamp_us = st->copied_us;
    c.arrival_us = arrival_us;
    c.hi = wrap_sub(arrival_us, (int64_t)st->copied_us);
    c.prompt = after_us == CLOCK_AFTER_PROMPT;
    c.lo_known = after_us != CLOCK_AFTER_UNKNOWN && !c.prompt && after_us <= arrival_us;
    c.lo = c.lo_known ? wrap_sub(after_us, (int64_t)st->copied_us) : 0;
    return c;
}

static int64_t late_us(const struct smoother *s)
{
    int64_t l = late_periods * s->period_us;
    return l > late_min_us ? l : late_min_us;
}

// Whether the stamp's bounds meet the mapping's.
static bool on_mapping(const struct smoother *s, const struct clock_candidate *c)
{
    const struct clock_state *m = &s->clock;
    int64_t hi = 0, lo;
    held(m->hi, m->hi_count, c->arrival_us, true, &hi);
    bool lo_held = held(m->lo, m->lo_count, c->arrival_us, false, &lo);
    int64_t least = lo_held ? lo : wrap_sub(hi, early_us);
    if (wrap_sub(c->hi, least) < -slack_us)
        return false;   // sent after it arrived
    if (c->lo_known)
        return wrap_sub(c->lo, hi) <= slack_us;   // else it came after it had surely arrived
    // without its own lower bound, no later than a delivery may come: a
    // waiting client's deliveries are prompt
    return wrap_sub(c->hi, hi) <= (lo_held ? late_us(s) : early_us + slack_us);
}

// Whether a stamp kept aside carries on from the one before it.
static bool agrees(const struct clock_candidate *before, const struct clock_candidate *c)
{
    uint32_t steps = c->sequence - before->sequence;
    if (steps < 1 || steps > SMOOTHING_SEQUENCE_STEPS)
        return false;
    if (wrap_sub((int64_t)c->stamp_us, (int64_t)before->stamp_us) <= 0 || c->arrival_us < before->arrival_us)
        return false;
    if (c->lo_known && before->lo_known)
        return wrap_sub(c->lo, before->hi) <= slack_us && wrap_sub(before->lo, c->hi) <= slack_us;
    int64_t d = wrap_sub(c->hi, before->hi);
    return d <= agree_us && d >= -agree_us;
}

static enum clock_verdict set_aside(struct clock_state *m, const struct clock_candidate *c)
{
    if (m->aside_count > 0 && agrees(&m->aside[m->aside_count - 1], c)) {
        m->aside[m->aside_count++] = *c;
    } else {
        m->aside[0] = *c;
        m->aside_count = 1;
    }
    return m->aside_count >= SMOOTHING_AGREE ? CLOCK_ANCHOR : CLOCK_DROP;
}

enum clock_verdict clock_mapping_judge(struct smoother *s, const struct sample_stamp *stamp,
                                       int64_t arrival_us, int64_t after_us)
{
    if (!stamp)
        return CLOCK_UNSTAMPED;
    struct clock_state *m = &s->clock;
    struct clock_candidate c = candidate_of(stamp, arrival_us, after_us);
    if (m->taken == 0) {
        m->aside[0] = c;
        m->aside_count = 1;
        return CLOCK_ANCHOR;
    }
    if (!on_mapping(s, &c))
        return set_aside(m, &c);
    bool newer_sequence = (int32_t)(stamp->sequence - m->last_sequence) > 0;
    bool newer_time = wrap_sub((int64_t)stamp->copied_us, (int64_t)m->last_stamp_us) > 0;
    int64_t newer_by = wrap_sub((int64_t)stamp->copied_us, (int64_t)m->last_stamp_us);
    if (newer_by < 0 && newer_sequence)
        return set_aside(m, &c);   // a clock step
    if (!newer_time)
        return CLOCK_DROP;         // old news, or the last stamp again (a control datagram)
    m->aside_count = 0;
    return newer_sequence ? CLOCK_TAKE : CLOCK_NEW_RUN;
}

// ---- the mapping --------------------------------------------------------------

static void take_bounds(struct clock_state *m, const struct clock_candidate *c)
{
    keep_bound(m->hi, &m->hi_count, c->hi, c->arrival_us, true);
    if (c->lo_known)
        keep_bound(m->lo, &m->lo_count, c->lo, c->arrival_us, false);
    if (!m->epoch_any || wrap_sub(c->hi, m->epoch_hi) < 0)
        m->epoch_hi = c->hi;
    if (c->lo_known && (!m->epoch_lo_any || wrap_sub(c->lo, m->epoch_lo) > 0))
        m->epoch_lo = c->lo;
    m->epoch_lo_any = m->epoch_lo_any || c->lo_known;
    m->epoch_prompt = (m->epoch_prompt || !m->epoch_any) && c->prompt;
    m->epoch_any = true;
}

// At an epoch's end: a held bound that the epoch's stamps prove wrong gives
// way to theirs (the stamps that made it were forged, or of a clock since
// stepped within the lateness allowed).
static void check_epoch(struct clock_state *m, int64_t t_us)
{
    if (t_us - m->epoch_us < epoch_us)
        return;
    int64_t hi, lo;
    if (m->epoch_lo_any && held(m->hi, m->hi_count, t_us, true, &hi) && wrap_sub(hi, m->epoch_lo) < -slack_us) {
        m->hi[0] = {m->epoch_hi, t_us};
        m->hi_count = 1;
    }
    // without a lower bound, a whole epoch later than a delivery may be (a
    // clock stepped back by less than the lateness allowed): a receive that
    // wakes on the datagram delivers at once
    int64_t later = m->epoch_prompt ? 2 * slack_us : early_us + slack_us;
    if (!m->epoch_lo_any && m->lo_count == 0 && m->epoch_any && held(m->hi, m->hi_count, t_us, true, &hi) &&
        wrap_sub(m->epoch_hi, hi) > later) {
        m->hi[0] = {m->epoch_hi, t_us};
        m->hi_count = 1;
    }
    if (m->epoch_any && held(m->lo, m->lo_count, t_us, false, &lo) && wrap_sub(lo, m->epoch_hi) > slack_us) {
        m->lo[0] = {m->epoch_lo, t_us};
        m->lo_count = m->epoch_lo_any ? 1 : 0;
    }
    m->epoch_us = t_us;
    m->epoch_any = m->epoch_lo_any = false;
}

// A clock step moves the stamps, not the sends, which keep their pace: the
// stamps kept aside read the step against the last one taken and the
// period, and the offset before, less the step, is where the mapping of a
// polling client goes (its new window is as wide as a receive period at
// first). False when they do not agree on it, or there is nothing to read.
static bool carried_over(const struct smoother *s, int64_t *out)
{
    const struct clock_state *m = &s->clock;
    if (m->taken < carry_settled || !m->last_stamped || s->gap_count < 4)
        return false;
    int64_t least = 0, most = 0;
    for (uint32_t i = 0; i < m->aside_count; i++) {
        uint32_t steps = m->aside[i].sequence - m->last_sequence;
        if (steps < 1 || steps > SMOOTHING_SEQUENCE_STEPS)
            return false;
        int64_t due = wrap_add((int64_t)m->last_stamp_us, (int64_t)steps * s->period_us);
        int64_t step = wrap_sub((int64_t)m->aside[i].stamp_us, due);
        least = i == 0 || step < least ? step : least;
        most = i == 0 || step > most ? step : most;
    }
    if (m->aside_count == 0 || wrap_sub(most, least) > carry_agree_us)
        return false;
    *out = wrap_sub(m->offset, wrap_add(least, wrap_sub(most, least) / 2));
    return true;
}

// The mapping starts again from the stamps kept aside (the first stamp, or
// another clock they agree on).
static void anchor(struct smoother *s, int64_t t_us)
{
    struct clock_state *m = &s->clock;
    m->carry = carried_over(s, &m->carried);
    m->carry_at_us = t_us;
    m->hi_count = m->lo_count = 0;
    m->epoch_any = m->epoch_lo_any = false;
    m->epoch_us = m->aside[m->aside_count - 1].arrival_us;
    for (uint32_t i = 0; i < m->aside_count; i++)
        take_bounds(m, &m->aside[i]);
    m->aside_count = 0;
    m->taken = 0;
    m->anchors++;
}

int64_t clock_mapping_block_time(struct smoother *s, enum clock_verdict v, const struct sample_stamp *stamp,
                                 int64_t arrival_us, int64_t after_us, int64_t *shift)
{
    struct clock_state *m = &s->clock;
    *shift = 0;
    if (v == CLOCK_UNSTAMPED || !stamp) {
        m->last_stamped = false;
        return arrival_us;
    }
    if (v == CLOCK_ANCHOR) {
        anchor(s, arrival_us);
        m->offset = offset_at(m, arrival_us);
    } else {
        struct clock_candidate c = candidate_of(stamp, arrival_us, after_us);
        take_bounds(m, &c);
        check_epoch(m, arrival_us);
        int64_t now = offset_at(m, arrival_us);
        int64_t moved = wrap_sub(now, m->offset);
        if (moved <= shift_most_us && moved >= -shift_most_us)
            *shift = moved;
        m->offset = now;
    }
    if (m->taken < 0xFFFFFFFFu)
        m->taken++;
    m->last_stamped = true;
    m->last_sequence = stamp->sequence;
    m->last_stamp_us = stamp->copied_us;
    // the stamp's time (the send, or the copy) on the mapping; never after it arrived
    int64_t t_us = wrap_add((int64_t)stamp->copied_us, m->offset);
    return wrap_sub(t_us, arrival_us) > 0 ? arrival_us : t_us;
}
