// The ways a worker can sleep Interval (20 ms) and still see a hold or an end
// promptly (sleep_bench.exe): what each costs - the process's processor time
// and its wineserver's, above the same program idle, each way in a prefix of
// its own, all at once - and how long each takes to see a request made at a
// random moment.
#include "bench/bench.h"

#include <stdio.h>

namespace {

const char *ways[] = {"idle", "plain", "event", "slice1", "slice2", "apc", "address", "condvar"};
enum { WAYS = sizeof ways / sizeof ways[0], INTERVAL = 20 };

struct way_run {
    bench_prefix prefix;
    pid_t pid = -1;
    std::string log;
    double process = 0, server = 0; // seconds over the window
};

} // namespace

void bench_sleep(const bench_options &o)
{
    std::string dir = o.out + "/sleep", why;
    if (!harness_make_folder(o.out, "sleep", 0, nullptr, &dir)) {
        bench_add("sleep options", "not measured: no folder " + dir);
        return;
    }
    way_run run[WAYS];
    for (int i = 0; i < WAYS; i++) {
        if (!bench_prefix_make(o.prefixes, std::string("sleep-") + ways[i], &run[i].prefix, &why)) {
            bench_add("sleep options", "not measured: " + why);
            return;
        }
        bench_in_prefix in(&run[i].prefix);
        run[i].log = dir + "/cost-" + ways[i] + ".out";
        run[i].pid = bench_wine_start("sleep_bench.exe",
                                      {"cost", ways[i], std::to_string(INTERVAL), std::to_string(o.sleep_s + 5)},
                                      "", run[i].log);
    }
    harness_sleep_ms(2500);
    bench_cpu_snapshot a[WAYS], b[WAYS];
    for (int i = 0; i < WAYS; i++) {
        a[i] = bench_cpu_take(run[i].pid);
        b[i] = bench_cpu_take(run[i].prefix.wineserver);
    }
    double t0 = harness_clock_ms();
    harness_sleep_ms(o.sleep_s * 1000);
    double took = (harness_clock_ms() - t0) / 1000.0;
    for (int i = 0; i < WAYS; i++) {
        run[i].process = bench_cpu_between(a[i], bench_cpu_take(run[i].pid));
        run[i].server = bench_cpu_between(b[i], bench_cpu_take(run[i].prefix.wineserver));
    }
    for (way_run &r : run)
        if (!fleet_wait(r.pid, 30000, nullptr))
            fleet_kill(r.pid);
    // how promptly each sees a request, all at once as well
    pid_t holds[WAYS];
    for (int i = 1; i < WAYS; i++) {
        bench_in_prefix in(&run[i].prefix);
        holds[i] = bench_wine_start("sleep_bench.exe",
                                    {"hold", ways[i], std::to_string(INTERVAL), std::to_string(o.holds)}, "",
                                    dir + "/hold-" + ways[i] + ".out");
    }
    for (int i = 1; i < WAYS; i++)
        if (!fleet_wait(holds[i], 300000, nullptr))
            fleet_kill(holds[i]);
    for (int i = 1; i < WAYS; i++) {
        std::string cost = harness_read_file(run[i].log);
        std::string hold = harness_read_file(dir + "/hold-" + ways[i] + ".out");
        std::string what = bench_fmt("sleep of %.0f ms, ", INTERVAL) + ways[i] +
                           ": CPU above idle (process / its wineserver); a request seen (median / p99 / max)";
        if (cost.find("absent") != std::string::npos) {
            bench_add(what, "not measured: the platform has no such call");
            continue;
        }
        char v[128], r[160];
        snprintf(v, sizeof v, "%.2f / %.2f ms per s", (run[i].process - run[0].process) * 1000.0 / took,
                 (run[i].server - run[0].server) * 1000.0 / took);
        snprintf(r, sizeof r, "seen %.2f / %.2f / %.2f ms; sleeps last %.2f ms",
                 bench_output_number(hold, "median_us") / 1000.0, bench_output_number(hold, "p99_us") / 1000.0,
                 bench_output_number(hold, "max_us") / 1000.0, bench_output_number(cost, "mean_sleep_ms"));
        bench_add(what, v, r, "", "wineserver ~0, p99 <= 2 ms");
    }
    bench_add("sleeps: idle baseline, process / its wineserver",
              bench_fmt("%.2f", run[0].process * 1000.0 / took) +
                  bench_fmt(" / %.2f ms per s", run[0].server * 1000.0 / took));
}
