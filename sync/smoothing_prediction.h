/*
 * What the smoother shows at an instant: the ring of the recent blocks (as
 * records: channels and the local time each was true), the least-squares
 * fit through them, the prediction the fit makes, and the blend that fades
 * out a disagreement. These are the steps that the smoother's rules
 * (sync/smoother.h) take when a block comes and when a block is presented;
 * they read and keep the smoother's ring, fit and blend, and decide nothing.
 */
#ifndef SKYWEAVE_SYNC_SMOOTHING_PREDICTION_H
#define SKYWEAVE_SYNC_SMOOTHING_PREDICTION_H

#include <stdint.h>

#include "sync/smoother.h"

/* The record `back` before the newest (0: the newest). */
struct smoothing_record *prediction_record(struct smoother *s, uint32_t back);
const struct smoothing_record *prediction_newest(const struct smoother *s);

/* A record in after the newest, the oldest out when the ring is full. */
void prediction_push(struct smoother *s, const int64_t ch[SMOOTHING_CHANNELS], int64_t t_us, bool stamped);

/* The ring cut to its newest record. */
void prediction_keep_newest(struct smoother *s);

/* The fit again, through the records as they are now (none while parked). */
void prediction_refit(struct smoother *s);

/* The fit's deltas from the newest record at local time t_us (no lead). */
void prediction_at(const struct smoother *s, int64_t t_us, double d[SMOOTHING_CHANNELS]);

/* The share of the blend's disagreement still shown at t_us (1 to 0). */
double prediction_blend_weight(const struct smoother *s, int64_t t_us);

/* No blend: what is shown is the prediction (or the newest block). */
void prediction_clear_blend(struct smoother *s);

/* A blend from `from` (an absolute block in channels) to what is shown at
   t_us, over a period. */
void prediction_start_blend(struct smoother *s, const int64_t from[SMOOTHING_CHANNELS], int64_t t_us);

/* The absolute block shown at t_us: the prediction with the lead (the
   newest block while holding or parked), plus what is left of the blend. */
void prediction_shown(const struct smoother *s, int64_t t_us, int64_t out[SMOOTHING_CHANNELS]);

#endif
