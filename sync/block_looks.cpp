// The server's looks at its position block (see block_looks.h).
#include "sync/block_looks.h"

#include <math.h>
#include <string.h>

#include <algorithm>

void looks_start(struct block_looks *l)
{
    memset(l, 0, sizeof *l);
}

static void note_gap(struct block_looks *l, int64_t gap)
{
    if (gap < LOOKS_PERIOD_MIN_US || gap > LOOKS_PERIOD_MAX_US)
        return;
    l->gaps[l->gap_next] = gap;
    l->gap_next = (l->gap_next + 1) % LOOKS_GAPS;
    if (l->gap_count < LOOKS_GAPS)
        l->gap_count++;
    if (l->gap_count < LOOKS_GAPS / 2 + 1)
        return;
    // the median, by insertion into a sorted copy
    int64_t sorted[LOOKS_GAPS];
    uint32_t n = 0;
    for (uint32_t i = 0; i < l->gap_count; i++) {
        uint32_t j = n++;
        for (; j > 0 && sorted[j - 1] > l->gaps[i]; j--)
            sorted[j] = sorted[j - 1];
        sorted[j] = l->gaps[i];
    }
    l->period_us = sorted[n / 2];
}

// When the change seen between looks at lo and hi came: the middle of the
// two when they are close; else, with the period known, when it was due
// after the one before (the host writes on its own steady beat; no later
// than hi), if that lies between them, or else the middle of the last period before hi (the
// last of several changes); without the period, the middle, unless they are
// too far apart to tell.
static bool change_time(const struct block_looks *l, int64_t lo, int64_t hi, int64_t *at)
{
    int64_t p = l->period_us;
    if (hi - lo > LOOKS_NARROW_US && p > 0) {
        if (l->own_known && l->own_us < hi) {
            // the nearest beat; one due after the look came early, just
            // before it
            int64_t beats = (hi - l->own_us + p / 2) / p;
            int64_t due = l->own_us + (beats > 0 ? beats : 1) * p;
            if (due > hi)
                due = hi;
            if (due > lo) {
                *at = due;
                return true;
            }
        }
        if (hi - lo > p)
            lo = hi - p;
    } else if (p == 0 && hi - lo > LOOKS_WIDE_US) {
        return false;
    }
    *at = lo + (hi - lo) / 2;
    return true;
}

// Where the grid of the last changes' middles puts the change whose middle
// is mid: relative to mid, microseconds; false while the grid is not known.
static bool grid_place(struct block_looks *l, int64_t mid, double *at)
{
    if (l->grid_count < LOOKS_GRID_LEAST)
        return false;
    double p = l->grid_period_us > 0 ? l->grid_period_us : (double)l->period_us;
    // a straight line through (periods back, middle), both from this one
    double sn = 0, sy = 0, snn = 0, sny = 0, count = (double)l->grid_count;
    for (uint32_t i = 0; i < l->grid_count; i++) {
        double y = (double)(l->grid[i] - mid), n = nearbyint(y / p);
        sn += n;
        sy += y;
        snn += n * n;
        sny += n * y;
    }
    double den = count * snn - sn * sn;
    if (den <= 0)
        return false;
    double slope = (count * sny - sn * sy) / den;
    if (fabs(slope - (double)l->period_us) > 0.1 * (double)l->period_us) {
        l->grid_period_us = 0; // the host's period changed: count by the new one
        return false;
    }
    l->grid_period_us = slope;
    *at = (sy - slope * sn) / count;
    return true;
}

// A change seen between close looks at lo and hi, when the host writes on
// a slow enough beat: its place on the grid, clipped to the looks; the
// middle while the grid is not known or has moved.
static int64_t on_grid(struct block_looks *l, int64_t lo, int64_t hi)
{
    int64_t mid = lo + (hi - lo) / 2, at = mid;
    double rel;
    if (grid_place(l, mid, &rel)) {
        double from = (double)(lo - mid), to = (double)(hi - mid);
        if (rel < from - LOOKS_GRID_SLIP_US || rel > to + LOOKS_GRID_SLIP_US) {
            l->grid_count = 0; // the beat moved
            l->grid_next = 0;
            l->grid_period_us = 0;
        } else {
            at = mid + (int64_t)nearbyint(rel < from ? from : rel > to ? to : rel);
        }
    }
    l->grid[l->grid_next] = mid;
    l->grid_next = (l->grid_next + 1) % LOOKS_GRID;
    if (l->grid_count < LOOKS_GRID)
        l->grid_count++;
    return at;
}

bool looks_see(struct block_looks *l, const uint8_t block[LOOKS_BLOCK], int64_t now_us)
{
    if (!l->seen || memcmp(block, l->block, LOOKS_BLOCK) == 0) {
        if (!l->seen)
            memcpy(l->block, block, LOOKS_BLOCK);
        l->seen = true;
        l->last_us = now_us;
        return false;
    }
    memcpy(l->block, block, LOOKS_BLOCK);
    int64_t lo = l->last_us;
    l->last_us = now_us;
    l->changes++;
    // Only a change seen between close looks says when it came closely
    // enough to measure the period by.
    if (now_us - lo <= LOOKS_NARROW_US) {
        int64_t mid = lo + (now_us - lo) / 2;
        if (l->narrow_known)
            note_gap(l, mid - l->narrow_mid_us);
        l->narrow_known = true;
        l->narrow_mid_us = mid;
    } else {
        l->narrow_known = false;
    }
    int64_t at;
    if (now_us - lo <= LOOKS_NARROW_US && l->period_us >= LOOKS_GRID_PERIOD_MIN_US) {
        l->own_known = true;
        l->own_us = on_grid(l, lo, now_us);
        return true;
    }
    l->own_known = change_time(l, lo, now_us, &at);
    l->own_us = l->own_known ? at : 0;
    return true;
}

bool looks_own_time(const struct block_looks *l, int64_t *own_us)
{
    if (!l->own_known)
        return false;
    *own_us = l->own_us;
    return true;
}

int64_t looks_period_us(const struct block_looks *l)
{
    return l->period_us;
}

int64_t looks_fine_before_copy_us(const struct block_looks *l)
{
    if (l->period_us == 0 || l->period_us >= LOOKS_GRID_PERIOD_MIN_US)
        return 0;
    return std::min<int64_t>(l->period_us + LOOKS_FINE_US, LOOKS_BEFORE_US);
}

int64_t looks_next_us(const struct block_looks *l, int64_t now_us)
{
    int64_t own;
    if (l->period_us == 0 || !looks_own_time(l, &own))
        return now_us + LOOKS_EVERY_US;
    int64_t due = own + l->period_us;
    int64_t first = due - LOOKS_BEFORE_US + (int64_t)(l->changes % 4) * (LOOKS_EVERY_US / 4);
    if (now_us < first)
        return first;
    // Due and not come: look closely for a while, then less often (the
    // host stands still, or was kept from running).
    if (now_us - due > 2 * l->period_us + LOOKS_STANDING_US)
        return now_us + std::max<int64_t>(LOOKS_STANDING_US, LOOKS_EVERY_US);
    return now_us + LOOKS_EVERY_US;
}
