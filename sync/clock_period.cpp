// The datagram period, learned from the blocks (see clock_mapping.h).
#include "sync/clock_mapping.h"

#include "sync/smoother.h"
#include "sync/smoothing_channels.h"

int64_t clock_mapping_period_within(int64_t p)
{
    const int64_t lo = SMOOTHING_PERIOD_MIN_US, hi = SMOOTHING_PERIOD_MAX_US;
    return p < lo ? lo : p > hi ? hi : p;
}

static void learn_gap(struct smoother *s, int64_t gap)
{
    if (gap <= 0 || gap > 10 * (int64_t)SMOOTHING_PERIOD_MAX_US)
        return;
    s->gaps[s->gap_next] = gap;
    s->gap_next = (s->gap_next + 1) % SMOOTHING_GAPS;
    if (s->gap_count < SMOOTHING_GAPS)
        s->gap_count++;
    if (s->gap_count >= 4)
        s->period_us = clock_mapping_period_within(smoothing_median(s->gaps, s->gap_count));
}

void clock_mapping_learn_period(struct smoother *s, bool had, enum clock_verdict v,
                                const struct sample_stamp *stamp, int64_t arrival_us)
{
    // from the stamps' times when both blocks are stamped on one run
    const struct clock_state *m = &s->clock;
    if (had && v == CLOCK_TAKE && m->last_stamped) {
        uint32_t steps = stamp->sequence - m->last_sequence;
        if (steps >= 1 && steps <= SMOOTHING_SEQUENCE_STEPS)
            learn_gap(s, (int64_t)(stamp->copied_us - m->last_stamp_us) / steps);
    } else if (had && v == CLOCK_UNSTAMPED) {
        learn_gap(s, arrival_us - m->last_arrival_us);
    }
    s->clock.last_arrival_us = arrival_us;
}
