// Smooth following's processor time, part of skyweave_bench --only smooth:
// the presenter's and the stamping server's.
//   - The presenter: polling clients with Smoothing 0 and 1 at 100/s and
//     500/s following one stamping server, each host in a prefix of its own
//     and without the watcher, over the same window, taken alone and
//     counting its wineserver (section_cpu.cpp's way); the difference
//     between Smoothing 1 and 0 as a share of a core, and against bare loops
//     that only sleep at those rates (sleep_bench.exe, each in a prefix of
//     its own: the worker's wait on the request word paced as the presenter
//     paces it, towards deadlines a frame apart, so that it wakes as often;
//     the same wait of a fixed frame, which wakes a little less often; and a
//     plain Sleep), each loop less an idle one (the same program waking once
//     a second) so that what a Wine process and its wineserver cost doing
//     nothing is in neither side of the ratio. The ratio is against the
//     paced loop; beside it, the wakes a second of each side (the
//     scheduler's runs of the process, less its baseline's).
//   - The server: the same flying server at Interval 20 with Smoothing 1
//     (its sleeps look at the position block) against Smoothing 0, each in
//     a prefix of its own, no client listening to either; the difference as
//     a share of a core, the ratio, and the wakes a second it adds.
#include "bench/bench.h"

#include <math.h>

#include <string>

#include "tests/support/sample_tracks.h"

namespace {

std::string fmt(const char *f, double v)
{
    return bench_fmt(f, v);
}

fleet_settings server_with(uint16_t id, int smoothing)
{
    fleet_settings s = fleet_server(id);
    fleet_set(&s, "Autostart", "1");
    fleet_set(&s, "Smoothing", std::to_string(smoothing));
    return s;
}

fleet_settings client_with(uint16_t id, int smoothing, int rate)
{
    fleet_settings c = fleet_client(id);
    fleet_set(&c, "Autostart", "1");
    fleet_set(&c, "NonBlockingMode", "1");
    if (smoothing) {
        fleet_set(&c, "Smoothing", "1");
        fleet_set(&c, "SmoothingRate", std::to_string(rate));
    }
    return c;
}

// The thread alive at both snapshots that was run nearest `wakes` times a
// second over `took` s: in a presenting client its presenter (the sync
// thread's pace is Interval's, the others' slower or faster), in a sleep loop
// its sleeping worker. Its time on a processor and its runs; false when
// there is none.
bool thread_waking_at(const bench_cpu_snapshot &from, const bench_cpu_snapshot &to, double wakes, double took,
                      double *cpu_s, double *runs)
{
    double best = -1;
    for (const auto &t : to.threads) {
        auto f = from.threads.find(t.first);
        if (f == from.threads.end())
            continue;
        double n = t.second.runs - f->second.runs, off = fabs(n / took - wakes);
        if (best >= 0 && off >= best)
            continue;
        best = off;
        *runs = n;
        *cpu_s = t.second.exact_s - f->second.exact_s;
    }
    return best >= 0;
}

} // namespace

void bench_smooth_cpu(const bench_options &o)
{
    enum { SERVER, SERVER_0, PLAIN, AT_100, AT_500, HOSTS };
    const char *names[HOSTS] = {"server", "server-0", "plain", "at-100", "at-500"};
    const int rates[HOSTS] = {0, 0, 0, 100, 500};
    struct loop {
        const char *way;
        int interval_ms;
        bench_prefix prefix;
        pid_t pid = -1;
    } loops[] = {{"paced", 10, {}, -1}, {"paced", 2, {}, -1}, {"address", 10, {}, -1},
                 {"address", 2, {}, -1}, {"plain", 10, {}, -1}, {"plain", 2, {}, -1},
                 {"address", 1000, {}, -1}};
    enum { PACED, FIXED = 2, PLAIN_SLEEP = 4, IDLE = 6 };
    const uint16_t id = 0x9E5A, id_0 = 0x9E5B;
    std::string dir = o.out + "/smooth-cpu", why;
    bench_prefix prefix[HOSTS];
    fleet_host hosts[HOSTS];
    for (int i = 0; i < HOSTS; i++) {
        if (!bench_prefix_make(o.prefixes, std::string("smooth-") + names[i], &prefix[i], &why)) {
            bench_add("smooth: CPU", "not measured: " + why);
            return;
        }
        bench_in_prefix in(&prefix[i]);
        bool server = i == SERVER || i == SERVER_0;
        fleet_settings s = i == SERVER     ? server_with(id, 1)
                           : i == SERVER_0 ? server_with(id_0, 0)
                                           : client_with(id, i != PLAIN, rates[i]);
        if (!fleet_start(&hosts[i], dir, names[i], fleet_ini(s), HARNESS_MOD_ALL, server, &why,
                         {"--watch-period", "0"}) ||
            hosts[i].linux_pid <= 0) {
            bench_add("smooth: CPU", "not measured: " + why);
            return;
        }
    }
    // every loop's prefix first: making one takes seconds, and the loops must
    // all outlast the window
    for (loop &l : loops)
        if (!bench_prefix_make(o.prefixes, std::string("smooth-sleep-") + l.way + "-" + std::to_string(l.interval_ms),
                               &l.prefix, &why)) {
            bench_add("smooth: CPU", "not measured: " + why);
            return;
        }
    double loops_end = harness_clock_ms() + 5000 + o.cpu_s * 1000 + 3000;
    for (loop &l : loops) {
        std::string name = std::string("smooth-sleep-") + l.way + "-" + std::to_string(l.interval_ms);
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
    auto runs_per_s = [&](int i) {
        return bench_runs_between(p0[i], p1[i]) / took;
    };
    for (int i = AT_100; i <= AT_500; i++)
        for (bool counted : {false, true}) {
            const double *v = counted ? with_server : alone;
            int rate = rates[i], at = rate == 100 ? 0 : 1;
            double share = (v[i] - v[PLAIN]) * 100.0 / took;
            // the loops that sleep at this rate, each less the idle loop
            int paced = HOSTS + PACED + at, fixed = HOSTS + FIXED + at, plain = HOSTS + PLAIN_SLEEP + at;
            double idle = v[HOSTS + IDLE], paced_net = v[paced] - idle, fixed_net = v[fixed] - idle,
                   plain_net = v[plain] - idle;
            double idle_runs = runs_per_s(HOSTS + IDLE);
            std::string wakes = counted ? "" : fmt("; wakes a second: the presenter %.0f", runs_per_s(i) - runs_per_s(PLAIN)) +
                                                   fmt(", the paced wait %.0f", runs_per_s(paced) - idle_runs) +
                                                   fmt(", the fixed one %.0f", runs_per_s(fixed) - idle_runs);
            bench_add(fmt("smooth: CPU over %.0f s, the presenter at ", took) + std::to_string(rate) +
                          "/s, a share of a core" + (counted ? ", counting its wineserver" : ", process alone"),
                      fmt("%.3f %%", share),
                      fmt("sleeping alone at the rate, less an idle loop (%.3f %%): ", idle * 100.0 / took) +
                          fmt("the worker's wait paced to the rate %.3f %%", paced_net * 100.0 / took) +
                          fmt(", of a fixed frame %.3f %%", fixed_net * 100.0 / took) +
                          fmt(" (ratio %.2f)", fixed_net > 0 ? (v[i] - v[PLAIN]) / fixed_net : 0) +
                          fmt(", Sleep %.3f %%", plain_net * 100.0 / took) + wakes,
                      fmt("%.2f", paced_net > 0 ? (v[i] - v[PLAIN]) / paced_net : 0), "ratio <= 1.10");
        }
    // The presenter's thread alone against the paced loop's sleeping thread:
    // no baseline to take out (a thread that sleeps costs nothing), and
    // nothing of the rest of either process in the figure.
    for (int i = AT_100; i <= AT_500; i++) {
        int rate = rates[i], paced = HOSTS + PACED + (rate == 100 ? 0 : 1);
        double t_cpu, t_runs, l_cpu, l_runs;
        if (!thread_waking_at(p0[i], p1[i], rate, took, &t_cpu, &t_runs) ||
            !thread_waking_at(p0[paced], p1[paced], rate, took, &l_cpu, &l_runs))
            continue;
        bench_add(fmt("smooth: CPU over %.0f s, the presenter's thread at ", took) + std::to_string(rate) + "/s",
                  fmt("%.3f %% of a core", t_cpu * 100.0 / took) + fmt(", %.2f us a wake", t_runs > 0 ? t_cpu * 1e6 / t_runs : 0),
                  fmt("the paced loop's thread %.3f %%", l_cpu * 100.0 / took) +
                      fmt(", %.2f us a wake", l_runs > 0 ? l_cpu * 1e6 / l_runs : 0) +
                      fmt("; wakes a second %.0f", t_runs / took) + fmt(" against %.0f", l_runs / took),
                  fmt("%.2f", l_cpu > 0 ? t_cpu / l_cpu : 0), "reported");
    }
    double runs_1 = bench_runs_between(p0[SERVER], p1[SERVER]), runs_0 = bench_runs_between(p0[SERVER_0], p1[SERVER_0]);
    for (bool counted : {false, true}) {
        const double *v = counted ? with_server : alone;
        bench_add(fmt("smooth: CPU over %.0f s, a server at Interval 20, Smoothing 1 against 0", took) +
                      (counted ? ", counting its wineserver" : ", process alone"),
                  fmt("%+.2f %% of a core", (v[SERVER] - v[SERVER_0]) * 100.0 / took),
                  fmt("Smoothing 1 %.2f %%", v[SERVER] * 100.0 / took) +
                      fmt(", 0 %.2f %%", v[SERVER_0] * 100.0 / took) +
                      (counted ? "" : fmt("; %+.0f wakes a second", (runs_1 - runs_0) / took)),
                  fmt("%.2f", v[SERVER_0] > 0 ? v[SERVER] / v[SERVER_0] : 0), "at most +1 % of a core");
    }
    bench_add("smooth: CPU run, clients following the server", following);
}
