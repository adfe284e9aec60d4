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

void server_rows(const bench_options &o)
{
    const std::string what = "weather refresh: server CPU";
    bench_cpu_subject s[SUBJECTS];
    std::string why;
    for (int i = 0; i < SUBJECTS; i++) {
        fleet_settings f = fleet_server((uint16_t)(0x9E50 + i));
        f.groups = {{"Clouds", "1"}, {"AllMeteo", "1"}};
        fleet_set(&f, "WeatherRefresh", i == WITH ? "10" : "0");
        if (!bench_cpu_subject_start(o, std::string("weather-") + names[i], o.out + "/weather", names[i],
                                     fleet_ini(f), true, &s[i], &why)) {
            bench_add(what, "not measured: " + why);
            return;
        }
    }
    for (bench_cpu_subject &x : s)
        fleet_menu(&x.host, FLEET_CMD_START);
    harness_sleep_ms(5000);
    bool measured = bench_cpu_rounds({&s[WITH], &s[WITHOUT]}, o.cpu_s, o.rounds, &why);
    for (bench_cpu_subject &x : s)
        harness_host_close(&x.host.host, 30000);
    if (!measured) {
        bench_add(what, "not measured: " + why);
        return;
    }
    bench_cpu_ratio_rows(bench_fmt("weather refresh: server CPU over %.0f s, WeatherRefresh 10 / 0", o.cpu_s),
                         s[WITH], s[WITHOUT], "about 1");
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
