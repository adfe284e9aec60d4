// Smooth following (Smoothing 1), skyweave_bench --only smooth. For each flight period: a
// server with Smoothing 1 flies the tour (straight across 180 E/W, a
// rate-one turn through 360, a climb, a 5 s stand, a 5 km teleport), and
// once it flies, clients start and follow it at Interval 20, side by side in
// one run: polling clients with Smoothing 0 and with Smoothing 1 at
// SmoothingRate 100 and 500, and waiting clients the same. Each host's
// sampler looks at its globals block every 1 ms; the server's truth at any
// instant is interpolated from its flight model's writes. Every figure is
// taken on a 1 ms grid of instants, from 3 s after the last client's first
// datagram (2 s into the tour at the earliest):
//   - the floor (smooth_floor.h) from the run's own flight period, sampler
//     gap and speed, with the stamp of the block's own time and, for
//     comparison, with the copy time; and beside it the floor of a client
//     that cannot know the sampler, whose every look stands until the next;
//   - error: the distance of the block a client shows from the truth, p50,
//     p99 and max, outside the second after the teleport; the ratios are
//     the p99 against the unsmoothed client's in the same receive mode, and
//     against the floor; the bias, the median error along the track;
//   - settle: from a client's first datagram, until its error's p99 over
//     250 ms windows is within 1.25 floors (or 1.1 times what its own
//     windows show once settled: the p90 of their p99) four windows in a
//     row;
//   - spread: the distance between the polling and the waiting smoothed
//     client at the same rate, p99, outside the teleport's second, against
//     what two samplers make of two perfect clients; and the prediction
//     spread, the distance between the two clients' blocks for the same
//     frame of the server's grid (each change a sampler saw is a frame's
//     presentation), which no sampler's gap enters;
//   - evenness: the distance moved from one presentation to the next (the
//     grid every 1/SmoothingRate s, every 10 ms for an unsmoothed client),
//     p99 over the median, while the server moves;
//   - the stand: from 0.5 s into it to its end, the most the shown block
//     moved and the looks that were not exactly the server's block;
//   - the teleport: the time until a look is within 1 m of the truth, in ms
//     and in datagram periods (the mean period on the wire), and the
//     farthest a look was from both the old and the new position meanwhile.
// Each tour runs once for every way of waiting asked for: as Wine waits, and
// with every host under the model of the Windows timer (SKYWEAVE_TIMER_MODEL),
// with the module's 1 ms period and without it (timeBeginPeriod failing).
// Then 16 ClientAddresses (section_smooth_list.cpp) and the processor times
// (section_smooth_cpu.cpp).
#include "bench/bench.h"

#include <math.h>
#include <stdio.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "bench/smooth_floor.h"
#include "tests/support/sample_tracks.h"

namespace {

std::string fmt(const char *f, double v)
{
    return bench_fmt(f, v);
}

double percentile(const std::vector<double> &v, double p)
{
    return v.empty() ? 0 : bench_percentile(v, p);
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
    double from = 0;                       // the figures from here: every client has settled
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
    double evenness = 0;       // between consecutive presentations
    double still_share = 0;    // frames at the rate that did not move
    double stand_drift = 0;
    size_t stand_inexact = 0, stand_looks = 0;
    double snapped_ms = -1, settled_ms = -1, strayed_m = 0;
    double bias_m = 0;         // the median error along the track, + ahead
    bool ok = false;
};

// Metres along the track from the truth to p: the truth's direction from
// its position a moment before.
double along_track_m(const PosDeg &p, const PosDeg &truth, const PosDeg &before)
{
    const double m_per_deg = 111130.5556;
    double c = cos(truth.lat * M_PI / 180.0);
    auto lon_diff = [](double a, double b) {
        double d = a - b;
        return d > 180 ? d - 360 : d < -180 ? d + 360 : d;
    };
    double dx = lon_diff(truth.lon, before.lon) * c * m_per_deg, dy = (truth.lat - before.lat) * m_per_deg;
    double dz = truth.alt - before.alt, n = sqrt(dx * dx + dy * dy + dz * dz);
    if (n <= 0)
        return 0;
    double ex = lon_diff(p.lon, truth.lon) * c * m_per_deg, ey = (p.lat - truth.lat) * m_per_deg;
    double ez = p.alt - truth.alt;
    return (ex * dx + ey * dy + ez * dz) / n;
}

bool moving_at(const tour_events &e, double t)
{
    return !in_stand(e, t) && !near_teleport(e, t);
}

client_figures figures_of(const sample_tracks &c, const sample_tracks &server, const tour_events &e,
                          int frame_ms, bool smoothed)
{
    client_figures f;
    std::vector<double> errors, along;
    for (double t = e.from; t <= e.end; t += 1.0) {
        if (near_teleport(e, t))
            continue;
        const HarnessSample *l = shown_at(c, t);
        PosDeg truth, before;
        if (!l || !written_at(server, t, &truth))
            continue;
        double d = track_distance_m(look_position(*l), truth);
        errors.push_back(d);
        f.max = std::max(f.max, d);
        if (moving_at(e, t) && written_at(server, t - 50, &before))
            along.push_back(along_track_m(look_position(*l), truth, before));
    }
    if (errors.empty())
        return f;
    f.p50 = percentile(errors, 0.5);
    f.p99 = percentile(errors, 0.99);
    f.bias_m = percentile(along, 0.5);

    // Evenness: each change the sampler saw is a presentation; two changes
    // less than 1.5 frames apart are consecutive presentations (at 500/s the
    // 1 ms sampler now and then sees two frames as one change: such a pair is
    // left out). An unsmoothed client's presentations are its datagrams.
    std::vector<double> steps;
    const HarnessSample *last = nullptr;
    for (size_t i = 1; i < c.looks.size(); i++) {
        const HarnessSample &l = c.looks[i];
        if (l.t_ms < e.from || memcmp(l.block, c.looks[i - 1].block, POS_SIZE) == 0)
            continue;
        if (last && moving_at(e, l.t_ms) && moving_at(e, last->t_ms) &&
            (!smoothed || l.t_ms - last->t_ms < 1.5 * frame_ms))
            steps.push_back(track_distance_m(look_position(l), look_position(*last)));
        last = &l;
    }
    double median = percentile(steps, 0.5);
    f.evenness = median > 0 ? percentile(steps, 0.99) / median : INFINITY;
    // ... and how many frames at the rate (10 ms for an unsmoothed client)
    // showed no movement at all while the server moved
    size_t frames = 0, still = 0;
    for (double t = e.from + frame_ms; t <= e.end; t += frame_ms) {
        if (!moving_at(e, t) || !moving_at(e, t - frame_ms))
            continue;
        const HarnessSample *a = shown_at(c, t - frame_ms), *b = shown_at(c, t);
        if (!a || !b)
            continue;
        frames++;
        still += memcmp(a->block, b->block, POS_SIZE) == 0;
    }
    f.still_share = frames ? (double)still / (double)frames : 0;

    const HarnessSample *first = nullptr;
    for (const HarnessSample &l : c.looks) {
        if (l.t_ms < e.stand_from + 500 || l.t_ms >= e.stand_to)
            continue;
        if (!first)
            first = &l;
        f.stand_looks++;
        f.stand_drift = std::max(f.stand_drift, track_distance_m(look_position(l), look_position(*first)));
        f.stand_inexact += memcmp(l.block, e.stand_block, POS_SIZE) != 0;
    }

    // The teleport: until the shown block is nearer the new position than the
    // old (the snap), until it is first within 1 m of the server, and the
    // farthest it was from both meanwhile.
    for (const HarnessSample &l : c.looks) {
        if (l.t_ms < e.teleport || l.t_ms >= e.teleport + 1000)
            continue;
        PosDeg truth;
        if (!written_at(server, l.t_ms, &truth))
            continue;
        PosDeg p = look_position(l);
        double to_new = track_distance_m(p, truth), to_old = track_distance_m(p, before_jump(e, truth));
        f.strayed_m = std::max(f.strayed_m, std::min(to_new, to_old));
        if (f.snapped_ms < 0 && to_new < to_old)
            f.snapped_ms = l.t_ms - e.teleport;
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
    for (double t = e.from; t <= e.end; t += 1.0) {
        if (near_teleport(e, t))
            continue;
        const HarnessSample *x = shown_at(a, t), *y = shown_at(b, t);
        if (x && y)
            d.push_back(track_distance_m(look_position(*x), look_position(*y)));
    }
    return percentile(d, 0.99);
}

fleet_settings client_settings(uint16_t id, const client_kind &k)
{
    fleet_settings c = fleet_client(id);
    fleet_set(&c, "Autostart", "1");
    fleet_set(&c, "NonBlockingMode", std::to_string(k.nonblocking));
    if (k.smoothing) {
        fleet_set(&c, "Smoothing", "1");
        fleet_set(&c, "SmoothingRate", std::to_string(k.rate));
    }
    return c;
}

// A way of waiting: its name in --smooth-timer-models, what the rows' head
// gains, and the hosts' environment.
struct timer_mode {
    const char *name, *label, *model;
    bool period_fails;
};
const timer_mode timer_modes[] = {
    {"off", "", nullptr, false},
    {"on", ", under the Windows timer model", "1", false},
    {"coarse", ", under the Windows timer model without the 1 ms period", "1", true},
};

// The hosts started while it lives wait as the mode says.
struct in_timer_mode {
    explicit in_timer_mode(const timer_mode &m)
    {
        if (m.model)
            setenv("SKYWEAVE_TIMER_MODEL", m.model, 1);
        if (m.period_fails)
            setenv("SKYWEAVE_FAULTS", "timeBeginPeriod", 1);
    }
    ~in_timer_mode()
    {
        unsetenv("SKYWEAVE_TIMER_MODEL");
        unsetenv("SKYWEAVE_FAULTS");
    }
};

fleet_settings server_settings(uint16_t id)
{
    fleet_settings s = fleet_server(id);
    fleet_set(&s, "Autostart", "1");
    fleet_set(&s, "Smoothing", "1");
    return s;
}

// When a client's first datagram showed: its first look that is not the
// host's own block; -1 when none.
double first_shown_ms(const sample_tracks &c)
{
    for (const HarnessSample &l : c.looks)
        if (memcmp(l.block, c.looks.front().block, POS_SIZE) != 0)
            return l.t_ms;
    return -1;
}

// A client's error over the 250 ms window from `from`: its p99, or -1 when
// fewer than half its instants count (the teleport's second, the stand).
const double settle_window_ms = 250;

double window_p99(const sample_tracks &c, const sample_tracks &server, const tour_events &e, double from)
{
    std::vector<double> d;
    for (double t = from; t < from + settle_window_ms; t += 1.0) {
        const HarnessSample *l = shown_at(c, t);
        PosDeg truth;
        if (!near_teleport(e, t) && !in_stand(e, t) && l && written_at(server, t, &truth))
            d.push_back(track_distance_m(look_position(*l), truth));
    }
    return d.size() < settle_window_ms / 2 ? -1 : percentile(d, 0.99);
}

// What the same client's windows show once settled: the p90 of its windows'
// p99 over the figures' span. A window's p99 is its few largest errors,
// and a settled client's move from window to window (at 500/s by a
// frame's motion, as its frames and the sampler's looks fall), so its
// windows are judged against its own windows, not against the p99 of the
// whole run, which a settled client's windows pass or miss by chance.
double settled_window_p99(const sample_tracks &c, const sample_tracks &server, const tour_events &e)
{
    std::vector<double> p;
    for (double from = e.from; from + settle_window_ms <= e.end; from += settle_window_ms) {
        double v = window_p99(c, server, e, from);
        if (v >= 0)
            p.push_back(v);
    }
    return percentile(p, 0.90);
}

// How long after its first datagram a client's error settles: the first
// 250 ms window from which on four in a row have their p99 within `within`
// metres; -1 when none does in the first 20 s.
double settle_ms(const sample_tracks &c, const sample_tracks &server, const tour_events &e, double first,
                 double within)
{
    for (double from = first; from < first + 20000; from += settle_window_ms) {
        bool ok = true;
        for (int k = 0; k < 4 && ok; k++) {
            double v = window_p99(c, server, e, from + k * settle_window_ms);
            ok = v <= within;
        }
        if (ok)
            return from - first;
    }
    return -1;
}

// A smoothed client's presentations as its sampler saw them: every change,
// with the frame of the rate it falls in (the frames' phase from the
// changes themselves: the same grid for every client of one server).
struct presentation {
    long frame;
    PosDeg pos;
};

std::vector<presentation> presentations_of(const sample_tracks &c, const tour_events &e, double frame_ms,
                                           double phase_ms)
{
    std::vector<presentation> out;
    for (size_t i = 1; i < c.looks.size(); i++) {
        const HarnessSample &l = c.looks[i];
        if (l.t_ms < e.from || !moving_at(e, l.t_ms) || memcmp(l.block, c.looks[i - 1].block, POS_SIZE) == 0)
            continue;
        // a change is seen up to a sampler gap after its frame began
        long frame = lround((l.t_ms - phase_ms - 0.5) / frame_ms);
        if (!out.empty() && out.back().frame == frame)
            out.back().frame = LONG_MIN; // two changes in one frame: not one presentation
        else
            out.push_back({frame, look_position(l)});
    }
    return out;
}

// The phase of the frames: the circular mean of the changes' times within a
// frame.
double frame_phase_ms(const sample_tracks &c, const tour_events &e, double frame_ms)
{
    double x = 0, y = 0;
    for (size_t i = 1; i < c.looks.size(); i++) {
        const HarnessSample &l = c.looks[i];
        if (l.t_ms < e.from || !moving_at(e, l.t_ms) || memcmp(l.block, c.looks[i - 1].block, POS_SIZE) == 0)
            continue;
        double a = 2 * M_PI * fmod(l.t_ms, frame_ms) / frame_ms;
        x += cos(a);
        y += sin(a);
    }
    double a = atan2(y, x);
    return (a < 0 ? a + 2 * M_PI : a) / (2 * M_PI) * frame_ms;
}

// The prediction spread: the two clients' blocks for the same frame, p99,
// and how many frames both showed.
double prediction_spread_p99(const sample_tracks &a, const sample_tracks &b, const tour_events &e, double frame_ms,
                             size_t *frames)
{
    double phase = frame_phase_ms(a, e, frame_ms);
    std::vector<presentation> pa = presentations_of(a, e, frame_ms, phase), pb = presentations_of(b, e, frame_ms, phase);
    std::vector<double> d;
    size_t j = 0;
    for (const presentation &x : pa) {
        if (x.frame == LONG_MIN)
            continue;
        while (j < pb.size() && pb[j].frame < x.frame)
            j++;
        if (j < pb.size() && pb[j].frame == x.frame)
            d.push_back(track_distance_m(x.pos, pb[j].pos));
    }
    *frames = d.size();
    return percentile(d, 0.99);
}

// What the run itself says the floor rests on: the host's flight period
// (the median gap between its writes while it moves), the sampler's mean
// gap between looks, and the speed.
struct run_basis {
    double flight_period_ms = 0, sampler_gap_ms = 0, speed_mps = 0;
};

run_basis basis_of(const sample_tracks &server, const sample_tracks *clients, int count, const tour_events &e)
{
    run_basis r;
    std::vector<double> gaps, speeds;
    const std::vector<track_write> &w = server.writes;
    for (size_t i = 1; i < w.size(); i++) {
        if (!moving_at(e, w[i].t_ms) || memcmp(w[i].block, w[i - 1].block, POS_SIZE) == 0)
            continue;
        double dt = w[i].t_ms - w[i - 1].t_ms;
        gaps.push_back(dt);
        if (dt > 0)
            speeds.push_back(track_distance_m(w[i].pos, w[i - 1].pos) / dt * 1000.0);
    }
    r.flight_period_ms = percentile(gaps, 0.5);
    r.speed_mps = percentile(speeds, 0.5);
    double looked = 0, n = 0;
    for (int i = 0; i < count; i++) {
        const std::vector<HarnessSample> &l = clients[i].looks;
        if (l.size() > 1) {
            looked += l.back().t_ms - l.front().t_ms;
            n += (double)(l.size() - 1);
        }
    }
    r.sampler_gap_ms = n > 0 ? looked / n : 1.0;
    return r;
}

void one_tour(const bench_options &o, int index, int flight_period_ms, const timer_mode &mode)
{
    std::string head = "smooth, flight period " + std::to_string(flight_period_ms) + " ms" +
                       (flight_period_ms == 20 ? " (the host's default)" : " (fresh blocks)") + mode.label;
    auto row = [&](const std::string &what, const std::string &value, const std::string &reference = "",
                   const std::string &ratio = "", const std::string &target = "") {
        bench_add(head + ": " + what, value, reference, ratio, target);
    };
    uint16_t id = (uint16_t)(0x9E50 + index);
    std::string dir = o.out + "/smooth-" + std::to_string(flight_period_ms) + "-" + mode.name;
    fleet_host server, clients[KINDS];
    std::string why;
    in_timer_mode waits(mode);
    fleet_listener wire;
    fleet_listen_start(&wire, harness_socketid_port(id));
    // The server flies before the clients start: each client's first
    // datagram comes in flight, so that how fast it settles shows.
    bool ok = fleet_start(&server, dir, "server", fleet_ini(server_settings(id)), HARNESS_MOD_ALL, true, &why,
                          {"tour", "--flight-held", "--flight-period", std::to_string(flight_period_ms),
                           "--sample-file", "samples.bin"});
    if (ok)
        harness_cmd(&server.host, "flight on");
    double flight_on = harness_clock_ms();
    for (int i = 0; ok && i < KINDS; i++)
        ok = fleet_start(&clients[i], dir, "client-" + std::to_string(i), fleet_ini(client_settings(id, kinds[i])),
                         HARNESS_MOD_ALL, false, &why, {"--sample-file", "samples.bin"});
    if (!ok) {
        fleet_listen_stop(&wire);
        row("tour", "not measured: " + why);
        return;
    }
    harness_sleep_ms(std::max(0.0, flight_on + o.smooth_s * 1000 + 1000 - harness_clock_ms()));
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
    double first[KINDS], last_first = e.start;
    for (int i = 0; i < KINDS; i++) {
        first[i] = first_shown_ms(tracks[i]);
        if (first[i] < 0) {
            row(kinds[i].name, "not measured: it showed no datagram");
            return;
        }
        last_first = std::max(last_first, first[i]);
    }
    e.from = std::max(e.start + 2000, last_first + 3000);
    double period = 40;
    size_t datagrams = 0;
    for (const fleet_datagram &d : wire.seen)
        datagrams += d.length == 800;
    if (datagrams > 1)
        period = (wire.seen.back().t - wire.seen.front().t) / (double)(datagrams - 1);
    row("the server's datagram period on the wire", fmt("%.2f ms", period));
    run_basis basis = basis_of(server_tracks, tracks, KINDS, e);
    row("the floor's basis: the host's flight period, the samplers' gap, the speed",
        fmt("%.2f ms", basis.flight_period_ms) + fmt(", %.2f ms", basis.sampler_gap_ms) +
            fmt(", %.1f m/s", basis.speed_mps) + fmt("; figures from %.1f s into the flight", (e.from - e.start) / 1000));
    auto floor_at = [&](int rate, bool own_time) {
        return smooth_error_floor_m(own_time ? 0 : basis.flight_period_ms, 1000.0 / rate, basis.sampler_gap_ms,
                                    basis.speed_mps);
    };

    client_figures f[KINDS];
    for (int i = 0; i < KINDS; i++) {
        f[i] = figures_of(tracks[i], server_tracks, e, kinds[i].smoothing ? 1000 / kinds[i].rate : 10,
                          kinds[i].smoothing);
        if (!f[i].ok) {
            row(kinds[i].name, "not measured: no looks against the truth");
            return;
        }
    }
    for (int i = 0; i < KINDS; i++) {
        const client_figures &plain = f[i < 3 ? 0 : 3];
        bool smoothed = kinds[i].smoothing;
        row(std::string("error p50 / p99 / max, ") + kinds[i].name,
            fmt("%.2f", f[i].p50) + fmt(" / %.2f", f[i].p99) + fmt(" / %.2f m", f[i].max),
            smoothed ? fmt("unsmoothed p99 %.2f m", plain.p99) : "",
            smoothed ? fmt("%.3f", plain.p99 > 0 ? f[i].p99 / plain.p99 : 0) : "",
            smoothed ? "p99 ratio <= 0.20" : "");
    }
    for (int i = 0; i < KINDS; i++) {
        if (!kinds[i].smoothing)
            continue;
        double own = floor_at(kinds[i].rate, true), copy = floor_at(kinds[i].rate, false);
        row(std::string("error p99 / the floor, ") + kinds[i].name, fmt("%.2f m", f[i].p99),
            fmt("floor %.2f m with the block's own time", own) + fmt(" (%.2f m with the copy time)", copy),
            fmt("%.2f", f[i].p99 / own), "<= 1.25");
        double held = smooth_error_floor_held_m(0, 1000.0 / kinds[i].rate, basis.sampler_gap_ms, basis.speed_mps);
        row(std::string("error p99 / the floor with each look held, ") + kinds[i].name, fmt("%.2f m", f[i].p99),
            fmt("floor %.2f m, the sampler's delay not centred", held), fmt("%.2f", f[i].p99 / held));
        row(std::string("along-track bias (median), ") + kinds[i].name, fmt("%+.2f m", f[i].bias_m), "", "",
            "within +-0.1 m");
        double steady = settled_window_p99(tracks[i], server_tracks, e);
        double within = std::max(1.25 * own, 1.1 * steady);
        double settled = settle_ms(tracks[i], server_tracks, e, first[i], within);
        row(std::string("settle after the first datagram, ") + kinds[i].name,
            settled < 0 ? std::string("not in 20 s") : fmt("%.2f s", settled / 1000),
            fmt("each 250 ms window's p99 within %.3f m", within) +
                fmt(" (its settled windows' p99, p90: %.3f m)", steady),
            "", kinds[i].nonblocking ? "<= 1 s" : "");
    }
    for (int rate_kind : {1, 2}) {
        int rate = kinds[rate_kind].rate;
        double frame = 1000.0 / rate;
        double spread = spread_p99(tracks[rate_kind], tracks[rate_kind + 3], e);
        double floor = smooth_spread_floor_m(frame, basis.sampler_gap_ms, basis.speed_mps);
        row(std::string("spread p99, polling and waiting, ") + std::to_string(rate) + "/s", fmt("%.3f m", spread),
            fmt("its sampler floor %.3f m", floor), fmt("%.2f", floor > 0 ? spread / floor : 0), "<= 1.2");
        size_t frames = 0;
        double predicted = prediction_spread_p99(tracks[rate_kind], tracks[rate_kind + 3], e, frame, &frames);
        row(std::string("prediction spread p99, the same frame, ") + std::to_string(rate) + "/s",
            fmt("%.3f m", predicted), std::to_string(frames) + " frames shown by both", "", "<= 0.15 m");
    }
    for (int i = 0; i < KINDS; i++) {
        std::string v = std::isinf(f[i].evenness) ? std::string("inf") : fmt("%.2f", f[i].evenness);
        v += fmt("; %.0f %% of ", 100 * f[i].still_share) +
             (kinds[i].smoothing ? fmt("1/%.0f s frames still", kinds[i].rate) : std::string("10 ms frames still"));
        row(std::string("evenness, p99 / median step between presentations, ") + kinds[i].name, v, "", "",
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
        auto periods = [&](double ms) {
            return ms < 0 ? std::string("not in 1 s") : fmt("%.0f ms", ms) + fmt(" (%.2f periods)", ms / period);
        };
        row(std::string("teleport: to the new position / within 1 m, ") + kinds[i].name,
            periods(f[i].snapped_ms) + " / " + periods(f[i].settled_ms), "",
            f[i].settled_ms < 0 ? "" : fmt("%.2f", f[i].settled_ms / period),
            kinds[i].smoothing ? "within 1 m <= 2 periods" : "");
        row(std::string("teleport: farthest from both positions meanwhile, ") + kinds[i].name,
            fmt("%.2f m", f[i].strayed_m), "", "", kinds[i].smoothing ? "none (a snap)" : "");
    }
}

} // namespace

void bench_smooth(const bench_options &o)
{
    std::vector<int> periods;
    for (const char *p = o.smooth_flight_periods.c_str(); *p;) {
        int n = atoi(p);
        if (n > 0)
            periods.push_back(n);
        const char *comma = strchr(p, ',');
        if (!comma)
            break;
        p = comma + 1;
    }
    int index = 0;
    for (int period : periods)
        for (const timer_mode &m : timer_modes) {
            std::string list = "," + o.smooth_timer_models + ",";
            if (list.find(std::string(",") + m.name + ",") != std::string::npos)
                one_tour(o, index++, period, m);
        }
    bench_smooth_list(o);
    bench_smooth_cpu(o);
}
