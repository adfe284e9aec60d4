// The smoother's time: the server's clock mapped to the local one, and the
// period (see clock_mapping.h).
#include "sync/clock_mapping.h"

#include "sync/smoothing_channels.h"
#include "sync/stamp_layout.h"

// An (arrival - stamp) offset this far from the mapping's: another clock.
static const int64_t resync_us = 1000000;

// a - b for values that may lie anywhere in the 64-bit range (stamps).
static int64_t wrap_sub(int64_t a, int64_t b)
{
    return (int64_t)((uint64_t)a - (uint64_t)b);
}

int64_t clock_mapping_period_within(int64_t p)
{
    const int64_t lo = SMOOTHING_PERIOD_MIN_US, hi = SMOOTHING_PERIOD_MAX_US;
    return p < lo ? lo : p > hi ? hi : p;
}

bool clock_mapping_old_news(const struct smoother *s, const struct sample_stamp *stamp, int64_t arrival_us)
{
    if (!stamp || s->offset_count == 0)
        return false;
    int64_t off = wrap_sub(wrap_sub(arrival_us, (int64_t)stamp->copied_us), s->min_offset);
    bool same_clock = off <= resync_us && off >= -resync_us;
    return same_clock && wrap_sub((int64_t)stamp->copied_us, (int64_t)s->last_stamp_us) <= 0;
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

void clock_mapping_learn_period(struct smoother *s, bool had, const struct sample_stamp *stamp,
                                int64_t arrival_us)
{
    // from the server's copy times when both blocks are stamped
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
}

static void reset_mapping(struct smoother *s)
{
    s->offset_count = 0;
    s->last_stamped = false;
    s->gap_count = s->gap_next = 0;
}

// Takes a stamped block's offset; the local time the block was true. The
// mapping is the least offset seen, allowed to rise by SMOOTHING_DRIFT_PPM
// of the time since it was seen, as two clocks may run apart: a window of
// the recent offsets would lose the fastest delivery whenever a polling
// client's attempts beat slowly against the server's sends and no block
// comes without delay for seconds on end.
static int64_t map_stamp(struct smoother *s, const struct sample_stamp *st, int64_t arrival_us,
                         bool *resync, int64_t *shift)
{
    int64_t offset = wrap_sub(arrival_us, (int64_t)st->copied_us);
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
    int64_t moved = s->offset_count > 1 ? wrap_sub(least, s->min_offset) : 0;
    if (moved <= 4 * resync_us && moved >= -4 * resync_us)
        *shift = moved;
    s->min_offset = least;
    // true when it was copied: the arrival, less the delay beyond the least
    return wrap_sub(arrival_us, wrap_sub(offset, least));
}

int64_t clock_mapping_block_time(struct smoother *s, const struct sample_stamp *stamp, int64_t arrival_us,
                                 bool *resync, int64_t *shift)
{
    *resync = false;
    *shift = 0;
    if (!stamp) {
        s->last_stamped = false;
        return arrival_us;
    }
    int64_t t_us = map_stamp(s, stamp, arrival_us, resync, shift);
    s->last_stamped = true;
    s->last_sequence = stamp->sequence;
    s->last_stamp_us = stamp->copied_us;
    return t_us;
}
