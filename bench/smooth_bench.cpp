// The smoothing benchmark (see smooth_bench.h). For each flight period: a
// server with Smoothing 1 flies the tour (straight across 180 E/W, a
// rate-one turn through 360, a climb, a 5 s stand, a 5 km teleport);
// following it at Interval 20, side by side in one run: polling clients with
// Smoothing 0 and with Smoothing 1 at SmoothingRate 100 and 500, and waiting
// clients the same. Each host's sampler looks at its globals block every
// 1 ms; the server's truth at any instant is interpolated from its flight
// model's writes. Every figure is taken on a 1 ms grid of instants:
//   - error: the distance of the block a client shows from the truth, p50,
//     p99 and max, from 2 s into the tour to its end, outside the second
//     after the teleport; the ratio is the p99 against the unsmoothed
//     client's in the same receive mode;
//   - spread: the distance between the polling and the waiting smoothed
//     client at the same rate, p99, outside the teleport's second;
//   - evenness: the distance moved from one presentation to the next (the
//     grid every 1/SmoothingRate s, every 10 ms for an unsmoothed client),
//     p99 over the median, while the server moves;
//   - the stand: from 0.5 s into it to its end, the most the shown block
//     moved and the looks that were not exactly the server's block;
//   - the teleport: the time until a look is within 1 m of the truth, in ms
//     and in datagram periods (the mean period on the wire), and the
//     farthest a look was from both the old and the new position meanwhile;
//   - processor time: each smoothed client's host against the unsmoothed
//     one in the same receive mode over the same stretch, the difference as
//     a share of a core (the presenter, the hand-over and their wakes).
#include "bench/smooth_bench.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "tests/fleet/fleet.h"
#include "tests/support/sample_tracks.h"

namespace {

std::string fmt(const char *f, double v)
{
    char b[128];
    snprintf(b, sizeof b, f, v);
    return b;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = (size_t)(p * (double)(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

struct client_kind {
    const char *name;
    int smoothing, rate, nonblocking;
};

const client_kind kinds[] = {
    {"polling, Smoothing 0", 0, 100, 1},
    {"polling, Smoothing 1, 100/s", 1, 100, 1},
    {"polling, Smoothing 1, 500/s", 1, 500, 1},
    {"waiting, Smoothing 0", 0, 100, 0},
    {"waiting, Smoothing 1, 100/s", 1, 100, 0},
    {"waiting, Smoothing 1, 500/s", 1, 500, 0},
};
enum { KINDS = sizeof kinds / sizeof kinds[0] };

// The events of the tour, found in the server's writes.
struct tour_events {
    double start = 0, end = 0;             // the first and last write
    double stand_from = -1, stand_to = -1; // the longest run of one block
    double teleport = -1;                  // the write after the jump
    PosDeg jump = {};                      // new minus old position at the jump
    unsigned char stand_block[POS_SIZE] = {};
    bool ok = false;
};

tour_events find_events(const sample_tracks &server)
{
    tour_events e;
    const std::vector<track_write> &w = server.writes;
    if (w.size() < 100)
        return e;
    e.start = w.front().t_ms;
    e.end = w.back().t_ms;
    size_t run_from = 0;
    double best = 0;
    for (size_t i = 1; i < w.size(); i++) {
        if (track_distance_m(w[i].pos, w[i - 1].pos) > 1000.0 && e.teleport < 0) {
            e.teleport = w[i].t_ms;
            e.jump.lat = w[i].pos.lat - w[i - 1].pos.lat;
            e.jump.lon = w[i].pos.lon - w[i - 1].pos.lon;
            e.jump.alt = w[i].pos.alt - w[i - 1].pos.alt;
        }
        bool same = memcmp(w[i].block, w[run_from].block, POS_SIZE) == 0;
        if (!same || i + 1 == w.size()) {
            double length = w[i - 1].t_ms - w[run_from].t_ms;
            if (length > best) {
                best = length;
                e.stand_from = w[run_from].t_ms;
                e.stand_to = w[i - 1].t_ms;
                memcpy(e.stand_block, w[run_from].block, POS_SIZE);
            }
            run_from = i;
        }
    }
    e.ok = e.teleport > 0 && best > 2000.0;
    return e;
}

bool near_teleport(const tour_events &e, double t)
{
    return t >= e.teleport && t < e.teleport + 1000.0;
}

bool in_stand(const tour_events &e, double t)
{
    return t >= e.stand_from && t < e.stand_to + 500.0;
}

PosDeg before_jump(const tour_events &e, const PosDeg &p)
{
    PosDeg o = p;
    o.lat -= e.jump.lat;
    o.lon -= e.jump.lon;
    o.alt -= e.jump.alt;
    return o;
}

struct client_figures {
    double p50 = 0, p99 = 0, max = 0;
    double evenness = 0, still_share = 0;
    double stand_drift = 0;
    size_t stand_inexact = 0, stand_looks = 0;
    double settled_ms = -1, strayed_m = 0;
    double cpu_s = 0;
    bool ok = false;
};

client_figures figures_of(const sample_tracks &c, const sample_tracks &server, const tour_events &e,
                          int frame_ms)
{
    client_figures f;
    std::vector<double> errors;
    for (double t = e.start + 2000; t <= e.end; t += 1.0) {
        if (near_teleport(e, t))
            continue;
        const HarnessSample *l = shown_at(c, t);
        PosDeg truth;
        if (!l || !written_at(server, t, &truth))
            continue;
        double d = track_distance_m(look_position(*l), truth);
        errors.push_back(d);
        f.max = std::max(f.max, d);
    }
    if (errors.empty())
        return f;
    f.p50 = percentile(errors, 0.5);
    f.p99 = percentile(errors, 0.99);

    std::vector<double> steps;
    size_t still = 0;
    for (double t = e.start + 2000 + frame_ms; t <= e.end; t += frame_ms) {
        double t0 = t - frame_ms;
        if (in_stand(e, t) || in_stand(e, t0) || near_teleport(e, t) || near_teleport(e, t0))
            continue;
        const HarnessSample *a = shown_at(c, t0), *b = shown_at(c, t);
        if (!a || !b)
            continue;
        double d = track_distance_m(look_position(*a), look_position(*b));
        still += d == 0;
        steps.push_back(d);
    }
    double median = percentile(steps, 0.5);
    f.evenness = median > 0 ? percentile(steps, 0.99) / median : INFINITY;
    f.still_share = steps.empty() ? 0 : (double)still / (double)steps.size();

    const unsigned char *stand = e.stand_block;
    const HarnessSample *first = nullptr;
    for (const HarnessSample &l : c.looks) {
        if (l.t_ms < e.stand_from + 500 || l.t_ms >= e.stand_to)
            continue;
        if (!first)
            first = &l;
        f.stand_looks++;
        f.stand_drift = std::max(f.stand_drift, track_distance_m(look_position(l), look_position(*first)));
        f.stand_inexact += memcmp(l.block, stand, POS_SIZE) != 0;
    }

    for (const HarnessSample &l : c.looks) {
        if (l.t_ms < e.teleport || l.t_ms >= e.teleport + 1000)
            continue;
        PosDeg truth;
        if (!written_at(server, l.t_ms, &truth))
            continue;
        PosDeg p = look_position(l);
        double to_new = track_distance_m(p, truth), to_old = track_distance_m(p, before_jump(e, truth));
        f.strayed_m = std::max(f.strayed_m, std::min(to_new, to_old));
        if (to_new <= 1.0) {
            f.settled_ms = l.t_ms - e.teleport;
            break;
        }
    }
    f.ok = true;
    return f;
}

double spread_p99(const sample_tracks &a, const sample_tracks &b, const tour_events &e)
{
    std::vector<double> d;
    for (double t = e.start + 2000; t <= e.end; t += 1.0) {
        if (near_teleport(e, t))
            continue;
        const HarnessSample *x = shown_at(a, t), *y = shown_at(b, t);
        if (x && y)
            d.push_back(track_distance_m(look_position(*x), look_position(*y)));
    }
    return percentile(d, 0.99);
}

void one_tour(const std::string &out, int index, int flight_period_ms, double tour_seconds,
              const std::function<void(const bench_row_text &)> &report)
{
    std::string head = "smooth, flight period " + std::to_string(flight_period_ms) + " ms";
    auto row = [&](const std::string &what, const std::string &value, const std::string &reference = "",
                   const std::string &ratio = "", const std::string &target = "") {
        report({head + ": " + what, value, reference, ratio, target});
    };
    uint16_t id = (uint16_t)(0x9E50 + index);
    std::string dir = out + "/smooth-" + std::to_string(flight_period_ms);
    fleet_host server, clients[KINDS];
    fleet_settings s = fleet_server(id);
    fleet_set(&s, "Autostart", "1");
    fleet_set(&s, "Smoothing", "1");
    std::string why;
    bool ok = fleet_start(&server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, true, &why,
                          {"tour", "--flight-held", "--flight-period", std::to_string(flight_period_ms),
                           "--sample-file", "samples.bin"});
    for (int i = 0; ok && i < KINDS; i++) {
        fleet_settings c = fleet_client(id);
        fleet_set(&c, "Autostart", "1");
        fleet_set(&c, "NonBlockingMode", std::to_string(kinds[i].nonblocking));
        if (kinds[i].smoothing) {
            fleet_set(&c, "Smoothing", "1");
            fleet_set(&c, "SmoothingRate", std::to_string(kinds[i].rate));
        }
        ok = fleet_start(&clients[i], dir, "client-" + std::to_string(i), fleet_ini(c), HARNESS_MOD_ALL,
                         false, &why, {"--sample-file", "samples.bin"});
    }
    if (!ok) {
        row("tour", "not measured: " + why);
        return;
    }
    fleet_listener wire;
    fleet_listen_start(&wire, harness_socketid_port(id));
    harness_sleep_ms(2000);
    harness_cmd(&server.host, "flight on");
    harness_sleep_ms(5000);
    proc_figures before[KINDS], after[KINDS];
    for (int i = 0; i < KINDS; i++)
        before[i] = fleet_proc(clients[i].linux_pid);
    double t0 = harness_clock_ms();
    harness_sleep_ms((int)(tour_seconds * 1000) - 4000);
    double cpu_window = (harness_clock_ms() - t0) / 1000.0;
    for (int i = 0; i < KINDS; i++)
        after[i] = fleet_proc(clients[i].linux_pid);
    fleet_listen_stop(&wire);
    harness_cmd(&server.host, "flight off");
    harness_sleep_ms(300);
    harness_host_close(&server.host, 30000);
    for (fleet_host &c : clients)
        harness_host_close(&c.host, 30000);

    sample_tracks server_tracks, tracks[KINDS];
    if (!read_sample_tracks(server.dir + "/samples.bin", &server_tracks)) {
        row("tour", "not measured: no sampler file from the server");
        return;
    }
    for (int i = 0; i < KINDS; i++)
        if (!read_sample_tracks(clients[i].dir + "/samples.bin", &tracks[i])) {
            row("tour", "not measured: no sampler file from " + clients[i].name);
            return;
        }
    tour_events e = find_events(server_tracks);
    if (!e.ok) {
        row("tour", "not measured: no stand or no teleport in the server's writes");
        return;
    }
    double period = 40;
    size_t datagrams = 0;
    for (const fleet_datagram &d : wire.seen)
        datagrams += d.length == 800;
    if (datagrams > 1)
        period = (wire.seen.back().t - wire.seen.front().t) / (double)(datagrams - 1);
    row("the server's datagram period on the wire", fmt("%.2f ms", period));

    client_figures f[KINDS];
    for (int i = 0; i < KINDS; i++) {
        f[i] = figures_of(tracks[i], server_tracks, e, kinds[i].smoothing ? 1000 / kinds[i].rate : 10);
        if (!f[i].ok) {
            row(kinds[i].name, "not measured: no looks against the truth");
            return;
        }
        if (before[i].ok && after[i].ok)
            f[i].cpu_s = after[i].cpu_s - before[i].cpu_s;
    }
    for (int i = 0; i < KINDS; i++) {
        const client_figures &plain = f[i < 3 ? 0 : 3];
        bool smoothed = kinds[i].smoothing;
        row(std::string("error p50 / p99 / max, ") + kinds[i].name,
            fmt("%.2f", f[i].p50) + fmt(" / %.2f", f[i].p99) + fmt(" / %.2f m", f[i].max),
            smoothed ? fmt("unsmoothed p99 %.2f m", plain.p99) : "",
            smoothed ? fmt("%.3f", plain.p99 > 0 ? f[i].p99 / plain.p99 : 0) : "",
            smoothed ? "p99 ratio <= 0.15" : "");
    }
    for (int rate_kind : {1, 2})
        row(std::string("spread p99, polling and waiting, ") + (rate_kind == 1 ? "100/s" : "500/s"),
            fmt("%.3f m", spread_p99(tracks[rate_kind], tracks[rate_kind + 3], e)), "", "", "<= 0.3 m");
    for (int i = 0; i < KINDS; i++) {
        std::string v = std::isinf(f[i].evenness) ? fmt("inf (%.0f %% of frames still)", 100 * f[i].still_share)
                                                  : fmt("%.2f", f[i].evenness);
        row(std::string("evenness, p99 / median step, ") + kinds[i].name, v, "", "",
            kinds[i].smoothing ? "<= 1.5" : "");
    }
    for (int i = 0; i < KINDS; i++) {
        if (!kinds[i].smoothing)
            continue;
        row(std::string("drift during the stand, ") + kinds[i].name,
            fmt("%.4f m", f[i].stand_drift) + ", " + std::to_string(f[i].stand_inexact) + " of " +
                std::to_string(f[i].stand_looks) + " looks not the server's block",
            "", "", "0");
    }
    for (int i = 0; i < KINDS; i++) {
        std::string settled = f[i].settled_ms < 0 ? std::string("never within 1 m in 1 s")
                                                  : fmt("%.0f ms", f[i].settled_ms) +
                                                        fmt(" (%.2f periods)", f[i].settled_ms / period);
        row(std::string("teleport: to within 1 m, ") + kinds[i].name, settled, "",
            f[i].settled_ms < 0 ? "" : fmt("%.2f", f[i].settled_ms / period),
            kinds[i].smoothing ? "<= 2 periods" : "");
        row(std::string("teleport: farthest from both positions meanwhile, ") + kinds[i].name,
            fmt("%.2f m", f[i].strayed_m), "", "", kinds[i].smoothing ? "none (a snap)" : "");
    }
    for (int i = 0; i < KINDS; i++) {
        if (!kinds[i].smoothing)
            continue;
        const client_figures &plain = f[i < 3 ? 0 : 3];
        double share = (f[i].cpu_s - plain.cpu_s) * 100.0 / cpu_window;
        row(std::string("CPU, the presenter's share of a core, ") + kinds[i].name,
            fmt("%.2f %%", share),
            fmt("host %.2f s", f[i].cpu_s) + fmt(" vs unsmoothed %.2f s", plain.cpu_s) +
                fmt(" over %.0f s", cpu_window),
            "", "<= 0.5 %");
    }
}

} // namespace

void smooth_bench(const std::string &out, const std::vector<int> &flight_periods_ms, double tour_seconds,
                  const std::function<void(const bench_row_text &)> &report)
{
    for (size_t i = 0; i < flight_periods_ms.size(); i++)
        one_tour(out, (int)i, flight_periods_ms[i], tour_seconds, report);
}
