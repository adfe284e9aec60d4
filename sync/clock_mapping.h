/*
 * The smoother's time: when each block it is given was true on the local
 * clock, and how often blocks come. A client's receive adds a delay that
 * varies from block to block, and a prediction that took the arrivals as
 * the blocks' times would carry that jitter into its velocity; the server's
 * stamps (sync/stamp_layout.h) say when each block was copied, on a clock of
 * its own, so the smoother needs a mapping from that clock to its own and
 * the period the blocks are sent at. These are the smoother's steps that
 * read and keep that state (its fields in struct smoother, sync/smoother.h).
 *
 * A stamped block is taken as true at the server's copy time, mapped to the
 * local clock by the smallest (arrival - stamp) offset seen, which is
 * allowed to rise by SMOOTHING_DRIFT_PPM of the time since (the two clocks
 * may run that far apart): the receive's delay (a polling client's
 * 0..Interval ms of it, which may stay high for seconds while its attempts
 * beat slowly against the sends) then stays out of the velocity. An offset
 * more than a second away from the mapping's is another clock (another
 * server, a restart): the smoother starts again from that block. Stamps no
 * newer than the last are old news and change nothing. An unstamped block
 * is taken as true when it arrived (the smoother moves it to half a period
 * after the one before if it came sooner: a receive queue emptied at once).
 * The datagram period is learned from the blocks themselves (the median of
 * the recent gaps: server copy times per sequence step when stamped,
 * arrivals otherwise), starting from the caller's value (2 x Interval is
 * the right guess) until four gaps are known.
 */
#ifndef SKYWEAVE_SYNC_CLOCK_MAPPING_H
#define SKYWEAVE_SYNC_CLOCK_MAPPING_H

#include <stdint.h>

#include "sync/smoother.h"

enum { SMOOTHING_DRIFT_PPM = 200 }; /* how fast the mapping may follow the clocks apart */

/* The period's bounds, microseconds, and the one used without a guess. */
enum {
    SMOOTHING_PERIOD_MIN_US = 2000,
    SMOOTHING_PERIOD_MAX_US = 1000000,
    SMOOTHING_PERIOD_DEFAULT_US = 40000
};

/* p kept within the period's bounds. */
int64_t clock_mapping_period_within(int64_t p);

/* Whether a stamped block is old news: its stamp no newer than the last
   one taken, on the same clock. */
bool clock_mapping_old_news(const struct smoother *s, const struct sample_stamp *stamp, int64_t arrival_us);

/* The period learned from a block arriving at arrival_us (stamp or null),
   after the one before (had: there was one). */
void clock_mapping_learn_period(struct smoother *s, bool had, const struct sample_stamp *stamp,
                                int64_t arrival_us);

/* When the block arriving at arrival_us was true, local clock, from its
   stamp (or null). *resync: the stamp is on another clock, and the mapping
   starts again from it. *shift: how far the mapping moved (0 when it did
   not); the times of the stamped blocks already known must move with it. */
int64_t clock_mapping_block_time(struct smoother *s, const struct sample_stamp *stamp, int64_t arrival_us,
                                 bool *resync, int64_t *shift);

#endif
