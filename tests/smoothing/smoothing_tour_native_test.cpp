// The presenter on the whole tour, in the offline model (smoothing_sim.h):
// what it must do there, whatever the tuning - stand exactly still while the
// server stands, snap across the teleport within two periods without
// sweeping, stay well below an unsmoothed client's error, move evenly, and
// keep two clients (one blocking, one polling) together; and a polling
// client whose receives keep one phase to the sends. smoothing_eval
// prints the figures themselves.
#include <gtest/gtest.h>

#include <stdio.h>

#include "tests/smoothing/smoothing_sim.h"

namespace {

struct tour_run {
    sim_trace trace;
    sim_figures figures;
};

tour_run fly(bool polling, bool smoothing, uint32_t rate, int64_t flight_period_us)
{
    sim_setup s;
    s.polling = polling;
    s.smoothing = smoothing;
    s.rate = rate;
    s.mid_life = true;
    s.flight_period_us = flight_period_us;
    tour_run r;
    r.trace = sim_run(s);
    r.figures = sim_figures_of(r.trace, rate);
    return r;
}

TEST(SmoothingTour, EachReceiveModeAtTheDefaultRate)
{
    for (bool polling : {false, true}) {
        const char *mode = polling ? "polling" : "blocking";
        tour_run plain = fly(polling, false, 100, 20000);
        tour_run smooth = fly(polling, true, 100, 20000);
        const sim_figures &f = smooth.figures;
        EXPECT_EQ(f.pause_inexact, 0u) << mode << ": the stand's very bytes";
        EXPECT_EQ(f.pause_drift, 0.0) << mode;
        // on the new track within two periods (within 1 m too, unless the
        // host's 20 ms frames keep the error above it: see the fresh blocks)
        EXPECT_LE(f.teleport_snap_ms * 1000, 2 * smooth.trace.mean_datagram_us) << mode;
        EXPECT_LT(f.teleport_between, 5.0) << mode << ": snapped, no sweep across the 5 km";
        EXPECT_LT(f.p99, 0.5 * plain.figures.p99) << mode;
        EXPECT_LE(f.evenness, 1.5) << mode;
        EXPECT_GT(plain.figures.still_share, 0.5) << mode << ": unsmoothed, most frames stand still";
        EXPECT_LT(f.still_share, 0.01) << mode << ": smoothed, hardly any (a frame at a write's very instant)";
    }
}

TEST(SmoothingTour, FreshBlocksAtFiveHundred)
{
    // A host that draws far more often than the server sends: what is left
    // is the presenter's own error.
    tour_run plain = fly(false, false, 500, 1000);
    tour_run blocking = fly(false, true, 500, 1000);
    tour_run polling = fly(true, true, 500, 1000);
    EXPECT_LE(blocking.figures.p99, 0.15 * plain.figures.p99);
    for (const tour_run *r : {&blocking, &polling})
        EXPECT_LE(r->figures.teleport_recovery_ms * 1000, 2 * r->trace.mean_datagram_us)
            << "within 1 m of the server two periods after its teleport";
    EXPECT_LE(sim_spread_p99(blocking.trace, polling.trace), 0.3);
}

TEST(SmoothingTour, APollingClientLockedToTheSendsPhase)
{
    // Receives every 20 ms exactly against sends every 40 ms: they never
    // drift across the sends, so the client's window on the server's clock
    // stays a receive period wide. Its middle (the last empty receive fed)
    // is off by at most half of it, 0.6 m at 60 m/s, on top of the
    // presenter's own error; from the arrivals alone, up to the whole.
    // (Every Interval throughout: no scattered receives after the first
    // datagram, which would close the window from both sides.)
    for (uint32_t seed : {1u, 2u, 3u}) {
        sim_setup s;
        s.polling = true;
        s.paced = false;
        s.mid_life = true;
        s.exact = true;
        s.seed = seed;
        sim_figures fed = sim_figures_of(sim_run(s), s.rate);
        s.after = false;
        sim_figures alone = sim_figures_of(sim_run(s), s.rate);
        printf("seed %u: error p99 from 1 s on %.3f m, from the arrivals alone %.3f m\n", seed, fed.p99, alone.p99);
        EXPECT_LT(fed.p99, 0.95) << "seed " << seed;
        EXPECT_LT(fed.p99, alone.p99 - 0.3) << "seed " << seed << ": the last empty receive halves the window";
    }
}

} // namespace
