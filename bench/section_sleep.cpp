// The ways a worker can sleep Interval (20 ms) and still see a hold or an end
// promptly (sleep_bench.exe): what each costs and how long each takes to see
// a request made at a random moment. Each way runs in a prefix of its own,
// all of them at once; each program is first idle, then sleeps, and its cost
// is the sleeping window above the idle one of the same process and the same
// wineserver: processor time of the process, of its wineserver, and how many
// more times the wineserver was run (about one per round trip, and the
// least noisy of the three).
#include "bench/bench.h"

#include <stdio.h>

namespace {

const char *ways[] = {"plain", "event", "slice1", "slice2", "apc", "address", "condvar"};
enum { WAYS = sizeof ways / sizeof ways[0], INTERVAL = 20 };

struct way_run {
    bench_prefix prefix;
    pid_t pid = -1;
    std::string log;
    bench_cpu_snapshot process[4], server[4]; // idle from, idle to, sleeping from, sleeping to
};

} // namespace

void bench_sleep(const bench_options &o)
{
    std::string dir, why;
    if (!harness_make_folder(o.out, "sleep", 0, nullptr, &dir)) {
        bench_add("sleep options", "not measured: no folder under " + o.out);
        return;
    }
    way_run run[WAYS];
    for (int i = 0; i < WAYS; i++)
        if (!bench_prefix_make(o.prefixes, std::string("sleep-") + ways[i], &run[i].prefix, &why)) {
            bench_add("sleep options", "not measured: " + why);
            return;
        }
    // idle from 3 s (Wine's start-up done) for sleep_s, then sleeping for sleep_s
    double start = harness_clock_ms(), window = o.sleep_s * 1000.0;
    double edges[4] = {start + 3000, start + 3000 + window, start + 3500 + window, start + 3500 + 2 * window};
    for (int i = 0; i < WAYS; i++) {
        bench_in_prefix in(&run[i].prefix);
        run[i].log = dir + "/cost-" + ways[i] + ".out";
        run[i].pid = bench_wine_start("sleep_bench.exe",
                                      {"cost", ways[i], std::to_string(INTERVAL), bench_fmt("%.0f", edges[1] + 250),
                                       bench_fmt("%.0f", edges[3] + 1000)},
                                      "", run[i].log);
    }
    for (int e = 0; e < 4; e++) {
        double left = edges[e] - harness_clock_ms();
        if (left > 0)
            harness_sleep_ms((int)left);
        edges[e] = harness_clock_ms();
        for (way_run &r : run) {
            r.process[e] = bench_cpu_take(r.pid);
            r.server[e] = bench_cpu_take(r.prefix.wineserver);
        }
    }
    for (way_run &r : run)
        if (!fleet_wait(r.pid, 30000, nullptr))
            fleet_kill(r.pid);
    // how promptly each sees a request, all at once as well
    pid_t holds[WAYS];
    for (int i = 0; i < WAYS; i++) {
        bench_in_prefix in(&run[i].prefix);
        holds[i] = bench_wine_start("sleep_bench.exe",
                                    {"hold", ways[i], std::to_string(INTERVAL), std::to_string(o.holds)}, "",
                                    dir + "/hold-" + ways[i] + ".out");
    }
    for (pid_t h : holds)
        if (!fleet_wait(h, 300000, nullptr))
            fleet_kill(h);
    double idle_s = (edges[1] - edges[0]) / 1000.0, sleeping_s = (edges[3] - edges[2]) / 1000.0;
    for (int i = 0; i < WAYS; i++) {
        way_run &r = run[i];
        std::string cost = harness_read_file(r.log);
        std::string hold = harness_read_file(dir + "/hold-" + ways[i] + ".out");
        std::string what = bench_fmt("sleep of %.0f ms, ", INTERVAL) + ways[i] +
                           ": above idle, process / its wineserver (ms per s, wineserver runs per s)";
        if (cost.find("absent") != std::string::npos) {
            bench_add(what, "not measured: the platform has no such call");
            continue;
        }
        auto per_s = [&](double (*between)(const bench_cpu_snapshot &, const bench_cpu_snapshot &),
                         const bench_cpu_snapshot *x) {
            return between(x[2], x[3]) / sleeping_s - between(x[0], x[1]) / idle_s;
        };
        char v[128], ref[160];
        snprintf(v, sizeof v, "%.2f / %.2f ms, %.0f runs", per_s(bench_cpu_between, r.process) * 1000.0,
                 per_s(bench_cpu_between, r.server) * 1000.0, per_s(bench_runs_between, r.server));
        snprintf(ref, sizeof ref, "request seen %.2f / %.2f / %.2f ms (median / p99 / max); sleeps %.2f ms",
                 bench_output_number(hold, "median_us") / 1000.0, bench_output_number(hold, "p99_us") / 1000.0,
                 bench_output_number(hold, "max_us") / 1000.0, bench_output_number(cost, "mean_sleep_ms"));
        bench_add(what, v, ref, "", "no round trip; p99 <= 2 ms");
    }
}
