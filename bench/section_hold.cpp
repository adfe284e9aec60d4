// The hold latency with the module's own engine (hold_bench.exe): p99 from
// the request to the threads parked, for a server at Interval 20 and 0, a
// polling client at Interval 20 and 0 and a waiting client, the clients fed
// by floor.exe's server loop at Interval 20.
#include "bench/bench.h"

namespace {

struct hold_case {
    const char *name;
    int role;
    int interval;
    int nonblocking;
};

} // namespace

void bench_hold(const bench_options &o)
{
    const uint16_t id = 0x9E60;
    uint16_t port = harness_socketid_port(id);
    static const hold_case cases[] = {
        {"server, Interval 20", 1, 20, 1},         {"server, Interval 0", 1, 0, 1},
        {"polling client, Interval 20", 0, 20, 1}, {"polling client, Interval 0", 0, 0, 1},
        {"waiting client", 0, 20, 0},
    };
    std::string dir = o.out + "/hold";
    pid_t feed = -1;
    for (const hold_case &c : cases) {
        if (c.role == 0 && feed < 0)
            feed = bench_wine_start("floor.exe", {"server", std::to_string(port), "20", "3600"}, "",
                                    dir + "-feed.out");
        fleet_settings s = c.role ? fleet_server(id) : fleet_client(id);
        fleet_set(&s, "Interval", std::to_string(c.interval));
        fleet_set(&s, "NonBlockingMode", std::to_string(c.nonblocking));
        fleet_set(&s, "Autostart", "1");
        std::string folder, log = dir + "/" + std::to_string(&c - cases) + ".out";
        std::string what = std::string("hold latency, ") + c.name + ": request to parked, median / p99 / max";
        if (!harness_make_folder(dir, std::to_string(&c - cases), HARNESS_MOD_DATA | HARNESS_MOD_IPC,
                                 fleet_ini(s).c_str(), &folder)) {
            bench_add(what, "not measured: no folder under " + dir);
            continue;
        }
        pid_t p = bench_wine_start("hold_bench.exe", {std::to_string(o.holds)}, folder, log);
        int status = -1;
        if (!fleet_wait(p, 300000, &status)) {
            fleet_kill(p);
            status = -1;
        }
        std::string text = harness_read_file(log);
        double p99 = bench_output_number(text, "p99_us");
        if (status != 0 || p99 < 0) {
            bench_add(what, "not measured: " + text);
            continue;
        }
        char v[96];
        snprintf(v, sizeof v, "%.2f / %.2f / %.2f ms", bench_output_number(text, "median_us") / 1000.0,
                 p99 / 1000.0, bench_output_number(text, "max_us") / 1000.0);
        bench_add(what, v, bench_fmt("%.0f holds", bench_output_number(text, "holds")), "", "(reported)");
    }
    if (feed > 0)
        fleet_kill(feed);
}
