/*
 * The presenter's rules, without threads or clocks of their own: a client
 * that smooths hands every position block it receives to a smoother (the
 * 36 bytes, the local time it arrived, the server's stamp when the datagram
 * carried a valid one), and asks it, at any local instant, for the block to
 * present. Between datagrams the smoother predicts where the server's
 * aircraft is now from a least-squares straight line through the last few
 * blocks (SMOOTHING_FIT_DEFAULT), each channel along its own rate (the
 * heading's is the turn rate; the position's straight line strays 3 cm from
 * a rate-one turn over the longest prediction); a disagreement between the
 * prediction and a new block is blended out, linearly, over one datagram
 * period, so the presented position never jumps. The caller may ask for a
 * lead: each block predicted that far ahead, half a presentation's life to
 * make it right in the middle of the time it stands (smoothing_lead_us).
 *
 * A stamp may say how old its block was at its time (sync/stamp_layout.h:
 * the block's own age, or half the host's flight period): a new block is
 * taken as true that much earlier; the same block again still stood at the
 * stamp's time.
 *
 * The channels and their units are sync/smoothing_channels.h; when a block
 * was true, and the datagram period, sync/clock_mapping.h; the ring of
 * blocks, the fit, the prediction and the blend, sync/smoothing_prediction.h.
 *
 * Where prediction would lie:
 *   - no block for more than SMOOTHING_HOLD_PERIODS periods: hold the last
 *     one received, with no prediction (reached by a blend);
 *   - a block farther from the prediction than flight allows in a period
 *     (SMOOTHING_JUMP_METRES, or SMOOTHING_JUMP_DEGREES of pitch, bank or
 *     heading), or the first block after a hold: snap to it at once,
 *     keeping the velocity;
 *   - a block that misses the prediction by more than SMOOTHING_STEP_FACTOR
 *     times the usual, more than a period of the motion, and at least
 *     SMOOTHING_STEP_METRES or SMOOTHING_STEP_DEGREES (a small slew): the
 *     known blocks move with it, so the fit believes it at once, and the
 *     difference is blended out like any other; a second such block in a
 *     row is a change of velocity, and the fit starts again from the two;
 *   - the same block again and again (a paused or parked server): present
 *     exactly its bytes. Repeats as short as those seen while the server
 *     moved (a host drawing fewer frames than the server sends) do not count.
 *
 * Fixed-size records only: nothing allocates, per block or per presentation.
 * One smoother belongs to one thread.
 */
#ifndef SKYWEAVE_SYNC_SMOOTHER_H
#define SKYWEAVE_SYNC_SMOOTHER_H

#include <stdint.h>

#include "sync/clock_state.h"
#include "sync/smoothing_channels.h"
#include "sync/stamp_layout.h"

enum {
    SMOOTHING_HISTORY = 8,    /* blocks kept for the fit */
    SMOOTHING_GAPS = 16,      /* gaps that give the period */
    SMOOTHING_RUNS = 8,       /* repeat runs remembered from moving flight */
    SMOOTHING_FRAME_REPEATS = 4, /* a stop this short was the host's frame, not a pause */
    SMOOTHING_HOLD_PERIODS = 3,
    SMOOTHING_MISSES = 16,    /* recent misses that tell a step from the usual */
    SMOOTHING_STEP_METRES = 1,
    SMOOTHING_STEP_DEGREES = 1,
    SMOOTHING_STEP_FACTOR = 4
};

struct smoothing_config {
    int64_t period_us;      /* the datagram period until one is learned; 0: 40 ms */
    int64_t lead_us;        /* predict this far beyond the instant asked for */
    uint32_t fit_samples;   /* blocks in the fit, 2..SMOOTHING_HISTORY; 0: the default */
};

enum { SMOOTHING_FIT_DEFAULT = 6 };

enum smoothing_mode {
    SMOOTHING_EMPTY,     /* nothing received yet */
    SMOOTHING_PREDICT,   /* predicting (a lone block: presenting it) */
    SMOOTHING_PARKED,    /* the server's block stands still */
    SMOOTHING_HOLD       /* no news: the last block, no prediction */
};

struct smoothing_record {
    int64_t t_us;                       /* when the block was true, local clock */
    int64_t channel[SMOOTHING_CHANNELS]; /* angles in the low 32 bits */
    bool stamped;                       /* t_us follows the clock mapping */
};

struct smoother {
    struct smoothing_config config;

    /* the blocks of the fit: a ring, `newest` the latest, `count` of them */
    struct smoothing_record history[SMOOTHING_HISTORY];
    uint32_t count, newest;
    uint8_t last_block[SMOOTHING_BLOCK]; /* bytes of the newest block, exactly */
    bool any;
    int64_t last_news_us;                /* arrival of the newest block taken */

    /* repeats of last_block, and the runs of them seen while moving */
    uint32_t repeats;
    uint32_t runs[SMOOTHING_RUNS], run_count, run_next;
    bool parked;

    /* the server's clock (sync/clock_mapping.h) */
    struct clock_state clock;

    /* how far the prediction usually misses a new block */
    double miss_m[SMOOTHING_MISSES], miss_deg[SMOOTHING_MISSES];
    uint32_t miss_count, miss_next;
    bool stepped;                        /* the last new block was a step */

    /* the period */
    int64_t gaps[SMOOTHING_GAPS];
    uint32_t gap_count, gap_next;
    int64_t period_us;

    /* the fit, relative to the newest record: channel deltas in units, their
       rates in units per second, around the mean time (s, relative too) */
    double fit_t, fit_mean[SMOOTHING_CHANNELS], fit_rate[SMOOTHING_CHANNELS];

    /* the blend: a disagreement fading out from blend_start_us */
    double blend[SMOOTHING_CHANNELS];
    int64_t blend_start_us, blend_len_us;

    bool holding;
    int64_t last_present_us;
    bool presented;
};

/* Starts afresh; nothing to present until the first block. */
void smoothing_init(struct smoother *s, const struct smoothing_config *config);

/* A block received at arrival_us (local clock, microseconds), with the
   server's stamp or null. */
void smoothing_sample(struct smoother *s, const uint8_t block[SMOOTHING_BLOCK],
                      int64_t arrival_us, const struct sample_stamp *stamp);

/* The same, from a receive that knows the datagram came after after_us
   (its last empty receive; CLOCK_AFTER_UNKNOWN when it does not). */
void smoothing_sample_after(struct smoother *s, const uint8_t block[SMOOTHING_BLOCK], int64_t arrival_us,
                            int64_t after_us, const struct sample_stamp *stamp);

/* The block to present at now_us; false while nothing has been received. */
bool smoothing_present(struct smoother *s, int64_t now_us, uint8_t out[SMOOTHING_BLOCK]);

/* What the smoother does at now_us (after the latest presentation or sample). */
enum smoothing_mode smoothing_mode_at(const struct smoother *s, int64_t now_us);

/* The datagram period in use, microseconds. */
int64_t smoothing_period_us(const struct smoother *s);

/* The server's clock as the mapping has it: the local time less the
   server's, microseconds; false until a stamped block has come (another
   clock agreed on takes its place at once). */
bool smoothing_server_offset(const struct smoother *s, int64_t *local_minus_server_us);

/* The lead for a presenter writing `rate` blocks a second: half a
   presentation's life when each block is predicted for the middle of its
   life, else 0. */
int64_t smoothing_lead_us(uint32_t rate, bool mid_life);

#endif
