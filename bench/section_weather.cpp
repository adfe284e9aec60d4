// Weather refreshes (WeatherRefresh): a server's processor time with the
// key at 10 against the same server without it, both started over the same
// window (in rounds), each host in a prefix of its own, taken alone and
// counting its wineserver; and what a refresh costs a client that compares
// (weather_bench.exe): the comparison of both groups, against the two weather
// writes it spares.
#include "bench/bench.h"

#include <stdio.h>

namespace {

enum { WITH, WITHOUT, SUBJECTS };
const char *names[SUBJECTS] = {"refresh-10", "refresh-0"};

struct subject {
    bench_prefix prefix;
    fleet_host host;
    std::vector<double> alone, with_server;
};

double total(const std::vector<double> &v)
{
    double t = 0;
    for (double x : v)
        t += x;
    return t;
}

void server_rows(const bench_options &o)
{
    std::string dir = o.out + "/weather";
    subject s[SUBJECTS];
    std::string why;
    for (int i = 0; i < SUBJECTS; i++) {
        if (!bench_prefix_make(o.prefixes, std::string("weather-") + names[i], &s[i].prefix, &why)) {
            bench_add("weather refresh: server CPU", "not measured: " + why);
            return;
        }
        fleet_settings f = fleet_server((uint16_t)(0x9E50 + i));
        f.groups = {{"Clouds", "1"}, {"AllMeteo", "1"}};
        fleet_set(&f, "WeatherRefresh", i == WITH ? "10" : "0");
        bench_in_prefix in(&s[i].prefix);
        // without the host's 1 ms position watcher, as the CPU section does
        if (!fleet_start(&s[i].host, dir, names[i], fleet_ini(f), HARNESS_MOD_ALL, true, &why,
                         {"--watch-period", "0"}) ||
            s[i].host.linux_pid <= 0) {
            bench_add("weather refresh: server CPU", "not measured: " + why);
            return;
        }
    }
    for (subject &x : s)
        fleet_menu(&x.host, FLEET_CMD_START);
    harness_sleep_ms(5000);
    bench_cpu_snapshot p[SUBJECTS], w[SUBJECTS];
    for (int i = 0; i < SUBJECTS; i++) {
        p[i] = bench_cpu_take(s[i].host.linux_pid);
        w[i] = bench_cpu_take(s[i].prefix.wineserver);
    }
    int rounds = o.rounds > 0 ? o.rounds : 1;
    for (int r = 0; r < rounds; r++) {
        harness_sleep_ms(o.cpu_s * 1000 / rounds);
        for (int i = 0; i < SUBJECTS; i++) {
            bench_cpu_snapshot pn = bench_cpu_take(s[i].host.linux_pid);
            bench_cpu_snapshot wn = bench_cpu_take(s[i].prefix.wineserver);
            double own = bench_cpu_between(p[i], pn), its = bench_cpu_between(w[i], wn);
            if (own < 0 || its < 0) {
                bench_add("weather refresh: server CPU", std::string("not measured: ") + names[i] + " is gone");
                return;
            }
            s[i].alone.push_back(own);
            s[i].with_server.push_back(own + its);
            p[i] = pn;
            w[i] = wn;
        }
    }
    for (subject &x : s)
        harness_host_close(&x.host.host, 30000);
    for (bool with_server : {false, true}) {
        const std::vector<double> &a = with_server ? s[WITH].with_server : s[WITH].alone;
        const std::vector<double> &b = with_server ? s[WITHOUT].with_server : s[WITHOUT].alone;
        double lo = 1e9, hi = -1e9;
        for (size_t r = 0; r < a.size(); r++) {
            double q = b[r] > 0 ? a[r] / b[r] : 0;
            lo = std::min(lo, q);
            hi = std::max(hi, q);
        }
        char ratio[64];
        snprintf(ratio, sizeof ratio, "%.3f (rounds %.2f-%.2f)", total(b) > 0 ? total(a) / total(b) : 0, lo, hi);
        bench_add(bench_fmt("weather refresh: server CPU over %.0f s, WeatherRefresh 10 / 0", o.cpu_s) +
                      (with_server ? ", counting its wineserver" : ", process alone"),
                  bench_fmt("%.3f s", total(a)), bench_fmt("without %.3f s", total(b)), ratio, "about 1");
    }
}

void client_rows()
{
    std::string text;
    if (!fleet_wine_run(fleet_win32_file("bench/weather_bench.exe"), {"2000"}, 600000, &text)) {
        bench_add("weather refresh: client's comparison", "not measured: weather_bench failed");
        printf("%s\n", text.c_str());
        return;
    }
    double compare = bench_output_number(text, "compare_us"), write = bench_output_number(text, "write_us");
    bench_add("weather refresh: client's comparison per refresh (both groups, equal)",
              bench_fmt("%.2f us", compare), bench_fmt("the writes it spares %.1f us", write),
              bench_fmt("%.4f", write > 0 ? compare / write : 0), "");
}

} // namespace

void bench_weather(const bench_options &o)
{
    client_rows();
    server_rows(o);
}
