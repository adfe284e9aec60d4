// The least error and spread any smoothing client can show in the smooth
// tours, from the run's own figures, so that each measured figure can be
// given as a ratio to it. The error at an instant adds three delays, each
// uniform and centred (a client that knows their means corrects for them):
// the block's age when the server stamped it (0 to the host's flight
// period, unless the stamp gives the block's own time), how long the shown
// frame has stood (0 to 1/SmoothingRate), and the sampler's gap between two
// looks. The spread between two clients that present the same frames at
// the same moments is what their two samplers make of it: around each frame
// boundary one has seen the next frame and the other not yet.
#ifndef SKYWEAVE_BENCH_SMOOTH_FLOOR_H
#define SKYWEAVE_BENCH_SMOOTH_FLOOR_H

// The p99 of the error, metres, at speed_mps: flight period, frame and
// sampler gap in ms (a flight period of 0 for a stamp of the block's own
// time).
double smooth_error_floor_m(double flight_period_ms, double frame_ms, double sampler_gap_ms, double speed_mps);

// The same for a client that cannot know the sampler: each look is held
// until the next, so the sampler's delay is 0 to its gap, not centred (the
// other two still are).
double smooth_error_floor_held_m(double flight_period_ms, double frame_ms, double sampler_gap_ms, double speed_mps);

// The p99 of the spread, metres, between two perfect clients presenting
// frames of frame_ms, each seen through a sampler of that gap.
double smooth_spread_floor_m(double frame_ms, double sampler_gap_ms, double speed_mps);

#endif
