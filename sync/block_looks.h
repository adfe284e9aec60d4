/*
 * A stamping server's looks at its own position block, to tell when the
 * block last changed (its own time) and how often the host writes a new
 * one (the host's flight period). The sync thread copies the block only once
 * a datagram, two sleeps apart; while it sleeps it wakes now and then to
 * compare the 36 bytes in the globals block with the last ones it saw (a
 * compare, no copy), and the copy itself is one more look.
 *
 * A change seen at a look lies between that look and the one before. Its
 * time is taken as the middle of the two when they are close; when they
 * are not, as when it was due, a whole number of flight periods after the
 * change before (a host writes on a steady beat), if that lies between
 * them; else the middle of the last period before the look (the last of
 * several changes). The period is the median of the gaps between changes
 * seen by looks a short time apart.
 *
 * A host that writes on a slower beat than the looks (LOOKS_GRID_PERIOD_MIN_US
 * or more) writes on a steady grid, to within a few tens of microseconds:
 * the middles of the last LOOKS_GRID changes seen between close looks give
 * it (a straight line through them against their count of periods), and a
 * change is placed where the grid has it, clipped to the two looks around
 * it. A change that lies farther off the grid than LOOKS_GRID_SLIP_US past
 * its looks means the host's beat moved: the grid starts again from it.
 *
 * The looks are placed where a change is due: once the period is known, the
 * sync thread sleeps until just before the next change is due and then
 * looks every LOOKS_EVERY_US until it sees one (the first look a quarter of
 * a look later from one change to the next, so that the looks fall at every
 * phase of the host's beat and the middles around it lie evenly); while it
 * is not known, and when the host writes more often than that, every
 * LOOKS_EVERY_US. A block
 * that stands (a paused host) is looked at every LOOKS_STANDING_US.
 * Platform-free: the caller brings the clock and the bytes.
 */
#ifndef SKYWEAVE_SYNC_BLOCK_LOOKS_H
#define SKYWEAVE_SYNC_BLOCK_LOOKS_H

#include <stdint.h>

enum {
    LOOKS_BLOCK = 36,
    LOOKS_GAPS = 9,               /* gaps that give the period */
    LOOKS_EVERY_US = 1000,        /* the looks around a change that is due */
    LOOKS_BEFORE_US = 2500,       /* how long before a change is due the looks begin */
    LOOKS_NARROW_US = 3000,       /* looks no farther apart give a gap of the period */
    LOOKS_WIDE_US = 50000,        /* without the period, no own time from looks farther apart */
    LOOKS_STANDING_US = 10000,    /* the looks at a block that stands */
    LOOKS_PERIOD_MIN_US = 500,
    LOOKS_PERIOD_MAX_US = 1000000,
    LOOKS_GRID = 32,              /* changes that give the host's grid */
    LOOKS_GRID_LEAST = 8,         /* ... at the least */
    LOOKS_GRID_SLIP_US = 500,     /* off the grid by more, past the looks: the beat moved */
    LOOKS_GRID_PERIOD_MIN_US = 4000,
    LOOKS_FINE_US = 250           /* the looks just before a copy, where sleeps are that fine */
};

struct block_looks {
    uint8_t block[LOOKS_BLOCK]; /* the bytes last seen */
    bool seen;                  /* a look has been made */
    int64_t last_us;            /* when */
    /* when the current block became true, if the looks can tell */
    bool own_known;
    int64_t own_us;
    /* the last change seen between looks a short time apart */
    bool narrow_known;
    int64_t narrow_mid_us;
    int64_t gaps[LOOKS_GAPS];
    uint32_t gap_count, gap_next;
    int64_t period_us;          /* the median gap, 0 until LOOKS_GAPS / 2 + 1 are known */
    /* the middles of the last changes seen between close looks, for the grid */
    int64_t grid[LOOKS_GRID];
    uint32_t grid_count, grid_next;
    double grid_period_us;      /* the grid's period, 0 until fitted */
    uint32_t changes;           /* changes seen, for the phase of the looks */
};

void looks_start(struct block_looks *l);

/* For a sync thread whose sleeps end to the tens of microseconds: how long
   before the copy it looks every LOOKS_FINE_US, so that the copied block's
   own time is known within half of that rather than half a look. Only
   where the grid does not serve (a host that writes more often than
   LOOKS_GRID_PERIOD_MIN_US, its period known): a period and a fine look,
   at most LOOKS_BEFORE_US. 0: no such looks. */
int64_t looks_fine_before_copy_us(const struct block_looks *l);

/* A look at the block at now_us; true when it changed since the last. */
bool looks_see(struct block_looks *l, const uint8_t block[LOOKS_BLOCK], int64_t now_us);

/* When the block last seen became true, if the looks can tell. */
bool looks_own_time(const struct block_looks *l, int64_t *own_us);

/* The host's flight period, microseconds; 0 while not known. */
int64_t looks_period_us(const struct block_looks *l);

/* When to look next, after a look at now_us (always after it). */
int64_t looks_next_us(const struct block_looks *l, int64_t now_us);

#endif
