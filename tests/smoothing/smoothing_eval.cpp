// The presenter's figures on the tour, offline (see smoothing_sim.h): for
// each receive mode, an unsmoothed client and smoothed ones at SmoothingRate
// 100 and 500, each block predicted for the instant it is written or for the
// middle of its life, with and without the server's stamps.
// Columns: position error p50/p99/max (m) from 1 s on, outside the second
// after the teleport, and when the max was; p99 / the unsmoothed client's
// p99 in the same receive mode; evenness (p99 / median of the distance moved
// between frames at the presentation rate, while moving); during the stand
// (after its first 0.5 s) the most the shown block moved and the samples
// that were not exactly the server's bytes; after the teleport, the time
// until the shown block is nearer the new track than the old (ms and
// datagram periods) and until it is first within 1 m of the server, and
// the farthest it was from both tracks meanwhile (m).
//   smoothing_eval [--fit N] [--flight-period MS] [--interval MS] [--seed N] [--seconds S]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/flight.h"
#include "tests/smoothing/smoothing_sim.h"

static void row(const char *name, const sim_setup &s, const sim_trace &t, const sim_figures &f,
                double unsmoothed_p99)
{
    char even[32];
    if (f.evenness > 1e6)
        snprintf(even, sizeof even, "inf (%.0f%% still)", 100 * f.still_share);
    else
        snprintf(even, sizeof even, "%.2f", f.evenness);
    double per = t.mean_datagram_us > 0 ? 1000 / t.mean_datagram_us : 0;
    printf("%-36s %6.3f %6.3f %6.3f %6.1f %6.3f  %-16s %7.4f %6u %5.0f %5.2f %5.0f %5.2f %7.3f\n", name,
           f.p50, f.p99, f.max, f.max_at, unsmoothed_p99 > 0 ? f.p99 / unsmoothed_p99 : 1.0, even,
           f.pause_drift, f.pause_inexact, f.teleport_snap_ms, f.teleport_snap_ms * per,
           f.teleport_recovery_ms, f.teleport_recovery_ms * per, f.teleport_between);
    (void)s;
}

int main(int argc, char **argv)
{
    sim_setup base;
    base.seconds = flight_tour.end;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--fit"))
            base.fit_samples = (uint32_t)atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--flight-period"))
            base.flight_period_us = (int64_t)(atof(argv[i + 1]) * 1000);
        else if (!strcmp(argv[i], "--interval"))
            base.interval_ms = (uint32_t)atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--seed"))
            base.seed = (uint32_t)atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--seconds"))
            base.seconds = atof(argv[i + 1]);
        else {
            fprintf(stderr, "smoothing_eval: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    printf("tour %.0f s, Interval %u, flight period %.1f ms, fit %u, seed %u\n", base.seconds,
           base.interval_ms, base.flight_period_us / 1000.0, base.fit_samples, base.seed);
    printf("%-36s %6s %6s %6s %6s %6s  %-16s %7s %6s %5s %5s %5s %5s %7s\n", "client", "p50 m", "p99 m",
           "max m", "at s", "ratio", "evenness", "drift", "inexct", "snap", "per", "<1m", "per", "strayed");
    for (int polling = 0; polling <= 1; polling++) {
        sim_setup plain = base;
        plain.polling = polling;
        plain.smoothing = false;
        sim_trace tp = sim_run(plain);
        sim_figures fp = sim_figures_of(tp, 100);
        char name[64];
        snprintf(name, sizeof name, "%s, Smoothing 0", polling ? "polling" : "blocking");
        row(name, plain, tp, fp, fp.p99);
        sim_trace at[2];
        for (int stamps = 1; stamps >= 0; stamps--)
            for (uint32_t rate : {100u, 500u})
                for (int mid = 0; mid <= 1; mid++) {
                    sim_setup s = base;
                    s.polling = polling;
                    s.stamps = stamps;
                    s.rate = rate;
                    s.mid_life = mid;
                    sim_trace t = sim_run(s);
                    sim_figures f = sim_figures_of(t, rate);
                    snprintf(name, sizeof name, "%s, %s, %u/s%s", polling ? "polling" : "blocking",
                             stamps ? "stamped" : "unstamped", rate, mid ? ", mid-life" : "");
                    row(name, s, t, f, fp.p99);
                }
        (void)at;
    }
    // Two smoothed clients side by side, one blocking, one polling.
    printf("\nspread p99 between a blocking and a polling smoothed client (m):\n");
    for (int stamps = 1; stamps >= 0; stamps--)
        for (uint32_t rate : {100u, 500u})
            for (int mid = 0; mid <= 1; mid++) {
                sim_setup a = base, b = base;
                a.stamps = b.stamps = stamps;
                a.rate = b.rate = rate;
                a.mid_life = b.mid_life = mid;
                b.polling = true;
                printf("  %s, %u/s%s: %.3f\n", stamps ? "stamped" : "unstamped", rate,
                       mid ? ", mid-life" : "", sim_spread_p99(sim_run(a), sim_run(b)));
            }
    // A polling client locked to the sends' phase (each exactly 20 / 40 ms):
    // its receives never drift across the sends, so what its last empty
    // receive gives is all it has; and what the block's own time gives. One
    // row per seed (another phase), at 100/s, each block for its mid-life.
    printf("\npolling at 100/s, mid-life, error from 1 s on p50/p99/max (m), seeds %u on:\n", base.seed);
    // Each with the receives paced as the module paces them (scattered after
    // the first datagram), and, where it matters, every Interval throughout.
    for (int exact = 1; exact >= 0; exact--)
        for (int feed : {7, 3, 2, 1}) {
            printf("  %-17s %-18s %-24s %-28s", exact ? "poll-phase lock" : "drifting receives",
                   feed & 4 ? "paced receives" : "every Interval",
                   feed & 1 ? "last empty receive fed" : "arrivals only",
                   feed & 2 ? "the block's own time" : "copy time and flight period");
            for (uint32_t k = 0; k < 3; k++) {
                sim_setup s = base;
                s.polling = true;
                s.mid_life = true;
                s.exact = exact;
                s.paced = feed & 4;
                s.after = feed & 1;
                s.own_time = feed & 2;
                s.seed = base.seed + k;
                sim_figures f = sim_figures_of(sim_run(s), s.rate);
                printf("  %.3f %.3f %.3f", f.p50, f.p99, f.max);
            }
            printf("\n");
        }
    return 0;
}
