/*
 * An offline model of one server and its clients flying the stand-in host's
 * tour, in simulated time, so the presenter's rules can be measured and
 * tuned without Wine or real clocks:
 *   - the server's flight model writes a block every flight period (each
 *     sleep a little long); the server copies the latest block, reads its
 *     data group, sends, and sleeps Interval twice; with stamps, each
 *     datagram carries the time of its send and the block's age then (the
 *     server's looks see each write up to 0.6 ms late), or, without its
 *     own time, the copy's time and the flight period;
 *   - a blocking client receives each datagram ~0.1 ms after it was sent
 *     (now and then a few ms late: the scheduler) and wakes on it; a
 *     polling client looks every Interval ms (plus a sleep's overshoot),
 *     takes one datagram, and knows when it last found nothing;
 *   - an unsmoothed client writes each block as it arrives; a smoothed one
 *     hands it to a presenter that writes a block at SmoothingRate, each a
 *     little late (a sleep), by absolute deadlines;
 *   - the host samples its globals block every 1 ms.
 * The truth at an instant is the tour at that instant.
 */
#ifndef SKYWEAVE_TESTS_SMOOTHING_SIM_H
#define SKYWEAVE_TESTS_SMOOTHING_SIM_H

#include <stdint.h>

#include <vector>

#include "tests/smoothing/smoothing_support.h"

struct sim_setup {
    uint32_t interval_ms = 20;
    int64_t flight_period_us = 20000;
    bool polling = false;     /* NonBlockingMode on the client */
    bool stamps = true;       /* Smoothing on the server */
    bool own_time = true;     /* its stamps give the block's own time (Position 1) */
    bool after = true;        /* a polling client's last empty receive is fed */
    /* the server sends every 2 x Interval and a polling client looks every
       Interval, both exactly: the client's receives keep one phase to the
       sends for good (a poll-phase lock) */
    bool exact = false;
    /* a smoothed polling client paces its receives as the module does
       (receive_watch_sleep_ms: scattered for a while after its first
       datagram); else every Interval throughout */
    bool paced = true;
    bool smoothing = true;    /* Smoothing on the client */
    uint32_t rate = 100;      /* SmoothingRate */
    bool mid_life = false;    /* predict each block for the middle of its life */
    uint32_t fit_samples = 0; /* 0: the rules' default */
    uint32_t seed = 1;
    double seconds = 150;
};

struct sim_presentation {
    int64_t t_us;
    block36 block;
};

struct sim_trace {
    std::vector<block36> shown;   /* the globals block at every 1 ms, from 0 */
    std::vector<sim_presentation> writes; /* every write into the globals block */
    int64_t period_us;            /* the presenter's period at the end (0 unsmoothed) */
    double mean_datagram_us;      /* the server's mean period */
};

sim_trace sim_run(const sim_setup &setup);

/* The truth at a host sample (1 ms steps), and on the track without the teleport. */
PosDeg sim_truth(double t);
PosDeg sim_truth_untorn(double t);

struct sim_figures {
    double p50, p99, max;          /* metres, from 1 s, outside 1 s after the teleport */
    double max_at;                 /* when the largest error was, seconds */
    double evenness;               /* p99 / median of the distance between writes (moving) */
    double still_share;            /* share of moving frames (at the rate) that did not move */
    double pause_drift;            /* the most the shown block moved while the server stood */
    uint32_t pause_inexact;        /* samples of the stand (after 0.5 s) not exactly the block */
    double teleport_snap_ms;       /* from the server's teleport to nearer the new track */
    double teleport_recovery_ms;   /* from the server's teleport to first within 1 m of it */
    double teleport_between;       /* the farthest from both tracks meanwhile, metres */
};

sim_figures sim_figures_of(const sim_trace &trace, uint32_t frame_rate);

/* p99 of the distance between two clients' shown blocks, same instants. */
double sim_spread_p99(const sim_trace &a, const sim_trace &b);

#endif
