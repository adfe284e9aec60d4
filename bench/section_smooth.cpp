// Smooth following (Smoothing 1), skyweave_bench --only smooth. For each flight period: a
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
// Each tour runs once for every way of waiting asked for: as Wine waits, and
// with every host under the model of the Windows timer (SKYWEAVE_TIMER_MODEL),
// with the module's 1 ms period and without it (timeBeginPeriod failing).
// And once, apart from the tours: the presenter's processor time at 100/s
// and 500/s, a polling client with Smoothing 1 against the same client with
// Smoothing 0, each host in a prefix of its own and without the host's
// watcher, taken alone and counting its wineserver (section_cpu.cpp's way).
#include "bench/bench.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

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
    bool ok = false;
};

bool moving_at(const tour_events &e, double t)
{
    return !in_stand(e, t) && !near_teleport(e, t);
}

client_figures figures_of(const sample_tracks &c, const sample_tracks &server, const tour_events &e,
                          int frame_ms, bool smoothed)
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

    // Evenness: each change the sampler saw is a presentation; two changes
    // less than 1.5 frames apart are consecutive presentations (at 500/s the
    // 1 ms sampler now and then sees two frames as one change: such a pair is
    // left out). An unsmoothed client's presentations are its datagrams.
    std::vector<double> steps;
    const HarnessSample *last = nullptr;
    for (size_t i = 1; i < c.looks.size(); i++) {
        const HarnessSample &l = c.looks[i];
        if (l.t_ms < e.start + 2000 || memcmp(l.block, c.looks[i - 1].block, POS_SIZE) == 0)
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
    for (double t = e.start + 2000 + frame_ms; t <= e.end; t += frame_ms) {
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
    for (double t = e.start + 2000; t <= e.end; t += 1.0) {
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
    bool ok = fleet_start(&server, dir, "server", fleet_ini(server_settings(id)), HARNESS_MOD_ALL, true, &why,
                          {"tour", "--flight-held", "--flight-period", std::to_string(flight_period_ms),
                           "--sample-file", "samples.bin"});
    for (int i = 0; ok && i < KINDS; i++)
        ok = fleet_start(&clients[i], dir, "client-" + std::to_string(i), fleet_ini(client_settings(id, kinds[i])),
                         HARNESS_MOD_ALL, false, &why, {"--sample-file", "samples.bin"});
    if (!ok) {
        row("tour", "not measured: " + why);
        return;
    }
    fleet_listener wire;
    fleet_listen_start(&wire, harness_socketid_port(id));
    harness_sleep_ms(2000);
    harness_cmd(&server.host, "flight on");
    harness_sleep_ms(o.smooth_s * 1000 + 1000);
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
            smoothed ? "p99 ratio <= 0.15" : "");
    }
    for (int rate_kind : {1, 2})
        row(std::string("spread p99, polling and waiting, ") + (rate_kind == 1 ? "100/s" : "500/s"),
            fmt("%.3f m", spread_p99(tracks[rate_kind], tracks[rate_kind + 3], e)), "", "", "<= 0.3 m");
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

// The presenter's processor time: polling clients with Smoothing 0 and 1 at
// 100/s and 500/s following one stamping server, each host in a prefix of
// its own and without the watcher, over the same window. Beside them, each
// in a prefix of its own, bare loops that only sleep at those rates
// (sleep_bench.exe): with the worker's wait (`address`, a wait on the request
// word) and with a plain `Sleep` - what waking that often costs here whatever
// the presenter does.
void presenter_cpu(const bench_options &o)
{
    enum { SERVER, PLAIN, AT_100, AT_500, HOSTS };
    const char *names[HOSTS] = {"server", "plain", "at-100", "at-500"};
    const client_kind *kind_of[HOSTS] = {nullptr, &kinds[0], &kinds[1], &kinds[2]};
    struct loop {
        const char *way;
        int interval_ms;
        bench_prefix prefix;
        pid_t pid = -1;
    } loops[] = {{"address", 10, {}, -1}, {"address", 2, {}, -1}, {"plain", 10, {}, -1}, {"plain", 2, {}, -1}};
    const uint16_t id = 0x9E5A;
    std::string dir = o.out + "/smooth-cpu", why;
    bench_prefix prefix[HOSTS];
    fleet_host hosts[HOSTS];
    for (int i = 0; i < HOSTS; i++) {
        if (!bench_prefix_make(o.prefixes, std::string("smooth-") + names[i], &prefix[i], &why)) {
            bench_add("smooth: CPU", "not measured: " + why);
            return;
        }
        bench_in_prefix in(&prefix[i]);
        fleet_settings s = i == SERVER ? server_settings(id) : client_settings(id, *kind_of[i]);
        if (!fleet_start(&hosts[i], dir, names[i], fleet_ini(s), HARNESS_MOD_ALL, i == SERVER, &why,
                         {"--watch-period", "0"}) ||
            hosts[i].linux_pid <= 0) {
            bench_add("smooth: CPU", "not measured: " + why);
            return;
        }
    }
    double loops_end = harness_clock_ms() + 5000 + o.cpu_s * 1000 + 3000;
    for (loop &l : loops) {
        std::string name = std::string("smooth-sleep-") + l.way + "-" + std::to_string(l.interval_ms);
        if (!bench_prefix_make(o.prefixes, name, &l.prefix, &why)) {
            bench_add("smooth: CPU", "not measured: " + why);
            return;
        }
        bench_in_prefix in(&l.prefix);
        l.pid = bench_wine_start("sleep_bench.exe",
                                 {"cost", l.way, std::to_string(l.interval_ms), bench_fmt("%.0f", harness_clock_ms()),
                                  bench_fmt("%.0f", loops_end)},
                                 "", dir + "/" + name + ".out");
    }
    harness_sleep_ms(5000);
    enum { LOOPS = sizeof loops / sizeof loops[0], SUBJECTS = HOSTS + LOOPS };
    auto pid_of = [&](int i) { return i < HOSTS ? hosts[i].linux_pid : loops[i - HOSTS].pid; };
    auto server_of = [&](int i) { return i < HOSTS ? prefix[i].wineserver : loops[i - HOSTS].prefix.wineserver; };
    bench_cpu_snapshot p0[SUBJECTS], w0[SUBJECTS], p1[SUBJECTS], w1[SUBJECTS];
    for (int i = 0; i < SUBJECTS; i++) {
        p0[i] = bench_cpu_take(pid_of(i));
        w0[i] = bench_cpu_take(server_of(i));
    }
    double t0 = harness_clock_ms();
    harness_sleep_ms(o.cpu_s * 1000);
    for (int i = 0; i < SUBJECTS; i++) {
        p1[i] = bench_cpu_take(pid_of(i));
        w1[i] = bench_cpu_take(server_of(i));
    }
    double took = (harness_clock_ms() - t0) / 1000.0;
    PosDeg at_server, at_client;
    std::string following;
    bool known = harness_host_position(&hosts[SERVER].host, &at_server) == 1;
    for (int i = PLAIN; i < HOSTS; i++) {
        bool near = known && harness_host_position(&hosts[i].host, &at_client) == 1 &&
                    track_distance_m(at_client, at_server) < 20;
        following += std::string(following.empty() ? "" : ", ") + names[i] + (near ? " yes" : " NO");
    }
    for (fleet_host &h : hosts)
        harness_host_close(&h.host, 30000);
    for (loop &l : loops)
        if (!fleet_wait(l.pid, 30000, nullptr))
            fleet_kill(l.pid);
    double alone[SUBJECTS], with_server[SUBJECTS];
    for (int i = 0; i < SUBJECTS; i++) {
        alone[i] = bench_cpu_between(p0[i], p1[i]);
        double its = bench_cpu_between(w0[i], w1[i]);
        if (alone[i] < 0 || its < 0) {
            bench_add("smooth: CPU", "not measured: a subject or its wineserver is gone");
            return;
        }
        with_server[i] = alone[i] + its;
    }
    for (int i = AT_100; i < HOSTS; i++)
        for (bool counted : {false, true}) {
            const double *v = counted ? with_server : alone;
            int rate = kind_of[i]->rate;
            double share = (v[i] - v[PLAIN]) * 100.0 / took;
            // the loops that sleep at this rate: the worker's wait, and Sleep
            int worker = HOSTS + (rate == 100 ? 0 : 1), plain = HOSTS + (rate == 100 ? 2 : 3);
            bench_add(fmt("smooth: CPU over %.0f s, the presenter at ", took) + std::to_string(rate) +
                          "/s, a share of a core" + (counted ? ", counting its wineserver" : ", process alone"),
                      fmt("%.2f %%", share),
                      fmt("sleeping alone at the rate: the worker's wait %.2f %%", v[worker] * 100.0 / took) +
                          fmt(", Sleep %.2f %%", v[plain] * 100.0 / took),
                      fmt("%.2f", v[worker] > 0 ? (v[i] - v[PLAIN]) / v[worker] : 0), counted ? "<= 0.5 %" : "");
        }
    bench_add("smooth: CPU run, clients following the server", following);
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
    presenter_cpu(o);
}
