/*
 * The smoother's time: when each block it is given was true on the local
 * clock, and how often blocks come. A client's receive adds a delay that
 * varies from block to block, and a prediction that took the arrivals as
 * the blocks' times would carry that jitter into its velocity; the server's
 * stamps (sync/stamp_layout.h) say when each datagram was sent, on a clock
 * of its own, and how old its block was then (or, in the oldest layout and
 * where the server does not know, when the block was copied), so the
 * smoother needs a mapping from that clock to its own and the period the
 * blocks are sent at; the block's age is taken off the mapped time
 * (sync/smoother.cpp). These are the smoother's steps that read and keep
 * that state (sync/clock_state.h, in struct smoother).
 *
 * The mapping. A stamped datagram that arrived at `arrival` cannot have been
 * sent after it, so (arrival - stamp) bounds the offset, local less
 * server time, from above; a polling client also knows that it came after
 * its last empty receive, `after`, and (after - stamp) bounds it from below.
 * The mapping holds the tightest upper and lower bounds seen on this clock,
 * each allowed to move apart by SMOOTHING_DRIFT_PPM of the time since (the
 * two clocks may run that far apart); one stamp alone, however far off,
 * moves a bound no more than 2 ms beyond the second tightest, and after
 * 1.5 s not beyond it. The offset in use is the upper bound while no lower
 * one is known (a waiting client wakes on the arrival: its fastest delivery
 * is the truth), else the middle of the two: a polling client's 0..Interval
 * ms of lateness, which may stay high for seconds while its attempts beat
 * slowly against the sends, is then halved at once and closes from both
 * sides (and so that it closes even where the receives keep one phase to
 * the sends, the sync thread scatters them for a while after the first
 * datagram: sync/receive_watch.h). Every half second the recent bounds are checked against the held
 * ones: a held bound that the recent stamps prove wrong (above a recent
 * lower one, below a recent upper one; without lower bounds, below every
 * recent upper one by more than a prompt delivery's lateness) gives way to
 * theirs.
 *
 * Each stamp is judged before anything changes:
 *   - one whose bounds do not meet the mapping's (sent after it arrived,
 *     or far older than its lateness allows) is another clock, or forged:
 *     it changes nothing but is kept aside; SMOOTHING_AGREE of them in a
 *     row that agree with each other (sequence and time rising, bounds
 *     that meet) are a clock step or another server, and the mapping starts
 *     again from them, the smoother carrying on;
 *   - an older sequence number with a time that is not newer: old news,
 *     dropped;
 *   - an older sequence number with a newer time on this clock: a server
 *     restarted here (its sequence starts again at 0), followed at once;
 *   - a newer sequence number whose time goes back: a clock step, kept
 *     aside as above; with the same time again (a control datagram carries
 *     the last send's) it changes nothing.
 * A clock step moves the stamps, not the sends: when the stamps that
 * agree on it carry the sequence on from the last one taken (1 to
 * SMOOTHING_SEQUENCE_STEPS on; another PC numbers its own), and the
 * mapping before had settled, they read the step against the last stamp
 * and the period, and a polling client's mapping starts from the offset
 * before less the step instead of the middle of its new window (which two
 * stamps leave a receive period wide). It keeps to that offset while the
 * new bounds leave it room (within them, a millisecond's reading past them
 * ending it) and stay wider than 2 ms, for 10 s, then moves to the middle
 * over a second.
 * The first stamp ever starts the mapping. An unstamped block is taken as
 * true when it arrived (the smoother moves it to half a period after the
 * one before if it came sooner: a receive queue emptied at once).
 *
 * The datagram period is learned from the blocks themselves
 * (sync/clock_period.cpp: the median of the recent gaps, the stamps' times
 * per sequence step, 1 to SMOOTHING_SEQUENCE_STEPS, when stamped; arrivals
 * otherwise), starting from the caller's value (2 x Interval is the right
 * guess) until four gaps are known. A server sends one sequence number per
 * datagram, however many clients it sends it to.
 */
#ifndef SKYWEAVE_SYNC_CLOCK_MAPPING_H
#define SKYWEAVE_SYNC_CLOCK_MAPPING_H

#include <stdint.h>

#include "sync/clock_state.h"
#include "sync/smoother.h"

/* The period's bounds, microseconds, and the one used without a guess. */
enum {
    SMOOTHING_PERIOD_MIN_US = 2000,
    SMOOTHING_PERIOD_MAX_US = 1000000,
    SMOOTHING_PERIOD_DEFAULT_US = 40000
};

/* p kept within the period's bounds. */
int64_t clock_mapping_period_within(int64_t p);

/* The verdict on a block arriving at arrival_us (it came after after_us,
   or CLOCK_AFTER_UNKNOWN) with its stamp, or null. A stamp kept aside is
   remembered; SMOOTHING_AGREE agreeing ones in a row make CLOCK_ANCHOR. */
enum clock_verdict clock_mapping_judge(struct smoother *s, const struct sample_stamp *stamp,
                                       int64_t arrival_us, int64_t after_us);

/* The period learned from a block taken with that verdict (had: there was
   one before). */
void clock_mapping_learn_period(struct smoother *s, bool had, enum clock_verdict v,
                                const struct sample_stamp *stamp, int64_t arrival_us);

/* The stamp's time (the send, or the copy) of the block taken with that
   verdict on the local clock, or its arrival unstamped (never after its
   arrival); the block's age is the caller's to take off. *shift: how far the mapping moved (0 when it did not
   or when it starts again); the times of the stamped blocks already known
   must move with it. */
int64_t clock_mapping_block_time(struct smoother *s, enum clock_verdict v, const struct sample_stamp *stamp,
                                 int64_t arrival_us, int64_t after_us, int64_t *shift);

#endif
