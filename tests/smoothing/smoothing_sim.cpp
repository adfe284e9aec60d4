// The offline model of a server and a client flying the tour (see smoothing_sim.h).
#include "tests/smoothing/smoothing_sim.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>

#include "host/flight.h"
#include "sync/receive_watch.h"
#include "sync/smoother.h"

namespace {

// Draws are plain modulo on mt19937_64, whose output the standard fixes, so a seed repeats the
// same run with any standard library. Both ends are included and hi must not be below lo:
// between(300, 700) is 300 plus a remainder of 0 to 400.
struct rng {
    std::mt19937_64 g;
    explicit rng(uint64_t seed) : g(seed) {}
    int64_t between(int64_t lo, int64_t hi) { return lo + (int64_t)(g() % (uint64_t)(hi - lo + 1)); }
    bool one_in(uint32_t n) { return g() % n == 0; }
};

struct datagram {
    int64_t copy_us, send_us, own_us;
    uint32_t sequence;
    block36 block;
};

const uint64_t server_clock_at_zero = 86400000000ull;   // the server's clock runs elsewhere

} // namespace

PosDeg sim_truth(double t)
{
    PosDeg d;
    flight_tour_position(t, &d);
    return d;
}

PosDeg sim_truth_untorn(double t)
{
    PosDeg d = sim_truth(t);
    if (t >= flight_tour.teleport)
        d.lat -= FLIGHT_TOUR_TELEPORT_M / 111195.0;
    return d;
}

sim_trace sim_run(const sim_setup &setup)
{
    rng server(setup.seed), client(setup.seed * 7919u + 13u);
    int64_t end = (int64_t)(setup.seconds * 1e6);
    int64_t interval = (int64_t)setup.interval_ms * 1000;

    // The flight model's writes: each sleep a little long.
    std::vector<int64_t> write_t;
    std::vector<block36> write_b;
    for (int64_t t = 0; t <= end; t += setup.flight_period_us + server.between(300, 700)) {
        write_t.push_back(t);
        write_b.push_back(block_of(sim_truth(t / 1e6)));
    }

    // The server: copy the latest block, read, send, sleep Interval twice.
    std::vector<datagram> sent;
    size_t w = 0;
    uint32_t seq = 0;
    for (int64_t c = 2000; c <= end;) {
        while (w + 1 < write_t.size() && write_t[w + 1] <= c)
            w++;
        int64_t send = setup.exact ? c : c + server.between(50, 800);
        int64_t own = std::min(write_t[w] + server.between(0, 600), c);   // as the looks saw it
        sent.push_back({c, send, own, seq++, write_b[w]});
        c = setup.exact ? c + 2 * interval : send + 2 * (interval + server.between(300, 700));
    }

    // The client's receives.
    struct arrival {
        int64_t t, after;   // after: the last empty receive, or a mark
        const datagram *d;
    };
    std::vector<arrival> arrivals;
    if (!setup.polling) {
        int64_t last = 0;
        for (const datagram &d : sent) {
            int64_t late = client.one_in(100) ? client.between(2000, 8000) : client.between(0, 300);
            int64_t a = std::max(last, d.send_us + client.between(80, 180) + late);
            arrivals.push_back({a, CLOCK_AFTER_PROMPT, &d});
            last = a;
        }
    } else {
        size_t next = 0;
        receive_watch watch;
        receive_watch_start(&watch, true);
        for (int64_t p = client.between(0, interval); p <= end && next < sent.size();) {
            if (sent[next].send_us + 130 <= p) {
                arrivals.push_back({p, setup.after ? receive_watch_after(&watch) : CLOCK_AFTER_UNKNOWN, &sent[next++]});
                receive_watch_took(&watch, p);
            } else {
                receive_watch_note(&watch, p, true);
            }
            uint32_t ms = setup.paced && setup.smoothing ? receive_watch_sleep_ms(&watch, p, setup.interval_ms)
                                                         : setup.interval_ms;
            // locked: every Interval exactly; a scattered sleep still overshoots
            bool exact = setup.exact && ms == setup.interval_ms;
            p += (int64_t)ms * 1000 + (exact ? 0 : client.between(300, 700));
        }
    }

    sim_trace trace;
    trace.period_us = 0;
    trace.mean_datagram_us = sent.size() > 1
        ? (double)(sent.back().copy_us - sent.front().copy_us) / (double)(sent.size() - 1) : 0;
    if (!setup.smoothing) {
        for (const arrival &a : arrivals)
            trace.writes.push_back({a.t, a.d->block});
    } else {
        smoothing_config config;
        config.period_us = 2 * interval;
        config.lead_us = smoothing_lead_us(setup.rate, setup.mid_life);
        config.fit_samples = setup.fit_samples;
        smoother s;
        smoothing_init(&s, &config);
        size_t next = 0;
        int64_t life = 1000000 / (int64_t)setup.rate;
        for (int64_t n = 0;; n++) {
            int64_t wake = n * life + client.between(0, 500);
            if (wake > end)
                break;
            for (; next < arrivals.size() && arrivals[next].t <= wake; next++) {
                // the datagram as a stamping server sends it, read as a client does
                const datagram *d = arrivals[next].d;
                uint8_t dg[800] = {};
                dg[0] = (uint8_t)(d->sequence % 10 + 1);
                memcpy(dg + 1, d->block.b, POS_SIZE);
                if (setup.stamps && setup.own_time)
                    stamp_write_aged(dg, d->sequence, server_clock_at_zero + (uint64_t)d->send_us,
                                     stamp_age_word(true, d->send_us - d->own_us));
                else if (setup.stamps)
                    stamp_write_aged(dg, d->sequence, server_clock_at_zero + (uint64_t)d->copy_us,
                                     stamp_age_word(false, setup.flight_period_us));
                sample_stamp st;
                bool stamped = stamp_read(dg, &st);
                smoothing_sample_after(&s, dg + 1, arrivals[next].t, arrivals[next].after, stamped ? &st : nullptr);
            }
            sim_presentation p;
            p.t_us = wake;
            if (smoothing_present(&s, wake, p.block.b))
                trace.writes.push_back(p);
        }
        trace.period_us = smoothing_period_us(&s);
    }

    // The host looks every 1 ms.
    block36 shown = block_of(sim_truth(0));
    size_t k = 0;
    for (int64_t h = 0; h <= end; h += 1000) {
        for (; k < trace.writes.size() && trace.writes[k].t_us <= h; k++)
            shown = trace.writes[k].block;
        trace.shown.push_back(shown);
    }
    return trace;
}

namespace {

// Nearest rank: for 101 values and q = 0.5 it picks index 50. The vector is taken by value because
// nth_element reorders it.
double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    size_t i = (size_t)(q * (double)(v.size() - 1) + 0.5);
    std::nth_element(v.begin(), v.begin() + i, v.end());
    return v[i];
}

bool near_teleport(double t)
{
    return t >= flight_tour.teleport && t < flight_tour.teleport + 1.0;
}

// The extra half second keeps the catching up after the stand out of the evenness figures.
bool in_pause(double t)
{
    return t >= flight_tour.pause_start && t < flight_tour.pause_end + 0.5;
}

} // namespace

sim_figures sim_figures_of(const sim_trace &trace, uint32_t frame_rate)
{
    sim_figures f = {};
    std::vector<double> errors;
    for (size_t i = 1000; i < trace.shown.size(); i++) {
        double t = i / 1000.0;
        if (near_teleport(t))
            continue;
        // Compared with the truth at the same instant, so plain latency counts as error too.
        double e = distance_m(trace.shown[i], block_of(sim_truth(t)));
        errors.push_back(e);
        if (e > f.max) {
            f.max = e;
            f.max_at = t;
        }
    }
    f.p50 = percentile(errors, 0.5);
    f.p99 = percentile(errors, 0.99);

    // Evenness: the distance between consecutive frames at the presentation
    // rate while the server moves; still frames are counted apart.
    std::vector<double> steps;
    uint32_t frames = 0, still = 0;
    // Milliseconds per frame, rounded down: 100 gives 10, 500 gives 2. Rates above 1000 would give
    // 0 and never advance the loop, hence the floor of 1.
    size_t every = 1000 / (frame_rate ? frame_rate : 100);
    if (every == 0)
        every = 1;
    for (size_t i = 1000 + every; i < trace.shown.size(); i += every) {
        double t = i / 1000.0, t0 = (i - every) / 1000.0;
        // Both ends are checked, so a step reaching into or out of an excluded stretch is dropped
        // as well.
        if (in_pause(t) || in_pause(t0) || near_teleport(t) || near_teleport(t0))
            continue;
        double d = distance_m(trace.shown[i], trace.shown[i - every]);
        frames++;
        if (d == 0)
            still++;
        steps.push_back(d);
    }
    double median = percentile(steps, 0.5);
    // Still frames stay in steps. An unsmoothed client written every 41 ms or so moves in about
    // one 10 ms frame of four, so its median is 0 and the result INFINITY.
    f.evenness = median > 0 ? percentile(steps, 0.99) / median : INFINITY;
    f.still_share = frames ? (double)still / frames : 0;

    // The stand: after half a second, the shown block must not move at all.
    size_t from = (size_t)((flight_tour.pause_start + 0.5) * 1000), to = (size_t)(flight_tour.pause_end * 1000);
    block36 still_block = block_of(sim_truth(flight_tour.pause_start));
    for (size_t i = from; i < to && i < trace.shown.size(); i++) {
        // Drift is relative to the window's first sample, so a block frozen in the wrong place
        // shows none; the byte comparison below catches that case.
        f.pause_drift = fmax(f.pause_drift, distance_m(trace.shown[i], trace.shown[from]));
        if (memcmp(trace.shown[i].b, still_block.b, POS_SIZE) != 0)
            f.pause_inexact++;
    }

    // The teleport: until first within 1 m of the server, and how far from
    // both tracks it strayed on the way.
    size_t t0 = (size_t)(flight_tour.teleport * 1000), t1 = t0 + 1000;
    // Stays at t1 if the block never gets within 1 m, which reports 1000 ms; snapped works the
    // same way.
    size_t settled = t1;
    for (size_t i = t0; i < t1 && i < trace.shown.size(); i++)
        if (distance_m(trace.shown[i], block_of(sim_truth(i / 1000.0))) <= 1.0) {
            settled = i;
            break;
        }
    f.teleport_recovery_ms = (double)(settled - t0);
    size_t snapped = t1;
    for (size_t i = t0; i < t1 && i < trace.shown.size(); i++) {
        double t = i / 1000.0;
        if (distance_m(trace.shown[i], block_of(sim_truth(t))) <
            distance_m(trace.shown[i], block_of(sim_truth_untorn(t)))) {
            snapped = i;
            break;
        }
    }
    f.teleport_snap_ms = (double)(snapped - t0);
    for (size_t i = t0; i < settled && i < trace.shown.size(); i++) {
        double t = i / 1000.0;
        double a = distance_m(trace.shown[i], block_of(sim_truth(t)));
        double b = distance_m(trace.shown[i], block_of(sim_truth_untorn(t)));
        // The distance to the nearer track: a direct jump keeps it small, while a sweep across 5
        // km would reach about 2500 m halfway.
        f.teleport_between = fmax(f.teleport_between, fmin(a, b));
    }
    return f;
}

double sim_spread_p99(const sim_trace &a, const sim_trace &b)
{
    std::vector<double> d;
    for (size_t i = 1000; i < a.shown.size() && i < b.shown.size(); i++)
        if (!near_teleport(i / 1000.0))
            d.push_back(distance_m(a.shown[i], b.shown[i]));
    return percentile(d, 0.99);
}
