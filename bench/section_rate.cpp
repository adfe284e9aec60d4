// The datagram rate at Interval 0 against the floor: a server host with the
// default data groups against floor.exe's rate loop (send flat out, the
// lights exchange every tenth datagram), and a server with the position
// block alone against the same loop without the exchange. Each pair runs at
// once, each side in a prefix of its own, so that both see the same machine;
// native receivers count the datagrams on each port, in rounds of the same
// windows.
#include "bench/bench.h"

namespace {

struct sender {
    bench_prefix prefix;
    fleet_host host;   // a module server, or
    pid_t loop = -1;   // floor.exe rate
    std::string log;
    uint16_t port = 0;
    fleet_listener wire;
};

bool start_server(const bench_options &o, sender *s, uint16_t id, bool position_only, std::string *why)
{
    fleet_settings settings = fleet_server(id);
    fleet_set(&settings, "Interval", "0");
    fleet_set(&settings, "Autostart", "1");
    if (position_only)
        settings.groups = {{"Position", "1"}, {"LandingLights", "0"}, {"Clouds", "0"}};
    s->port = harness_socketid_port(id);
    fleet_listen_start(&s->wire, s->port);
    bench_in_prefix in(&s->prefix);
    return fleet_start(&s->host, o.out + "/rate", position_only ? "server-position" : "server", fleet_ini(settings),
                       HARNESS_MOD_ALL, true, why);
}

bool start_loop(const bench_options &o, sender *s, uint16_t id, bool lights, int seconds)
{
    s->port = harness_socketid_port(id);
    s->log = o.out + "/rate/floor-" + (lights ? "lights" : "position") + ".out";
    fleet_listen_start(&s->wire, s->port);
    bench_in_prefix in(&s->prefix);
    s->loop = bench_wine_start("floor.exe", {"rate", std::to_string(s->port), "0", std::to_string(seconds),
                                             lights ? "1" : "0"},
                               "", s->log);
    return s->loop > 0;
}

// Datagrams per second of each window.
std::vector<double> rates(const fleet_listener &l, const std::vector<double> &edges)
{
    std::vector<double> out;
    for (size_t r = 0; r + 1 < edges.size(); r++) {
        size_t n = 0;
        for (const fleet_datagram &d : l.seen)
            n += d.length == 800 && d.t >= edges[r] && d.t < edges[r + 1];
        out.push_back((double)n / ((edges[r + 1] - edges[r]) / 1000.0));
    }
    return out;
}

// One pair at once; false (with *why) when either side failed.
bool pair_rates(const bench_options &o, bool position_only, std::vector<double> *module, std::vector<double> *loop,
                std::string *why)
{
    const char *tag = position_only ? "rate-position-" : "rate-groups-";
    sender m, f;
    if (!bench_prefix_make(o.prefixes, std::string(tag) + "module", &m.prefix, why) ||
        !bench_prefix_make(o.prefixes, std::string(tag) + "loop", &f.prefix, why))
        return false;
    int rounds = o.rounds > 0 ? o.rounds : 1;
    if (!start_server(o, &m, position_only ? 0x9E42 : 0x9E40, position_only, why))
        return false;
    if (!start_loop(o, &f, position_only ? 0x9E43 : 0x9E41, !position_only, rounds * o.rate_s + 15)) {
        *why = "floor.exe did not start";
        return false;
    }
    harness_sleep_ms(4000); // the loop's start-up under Wine, and both running steadily
    std::vector<double> edges = {harness_clock_ms()};
    for (int r = 0; r < rounds; r++) {
        harness_sleep_ms(o.rate_s * 1000);
        edges.push_back(harness_clock_ms());
    }
    fleet_listen_stop(&m.wire);
    fleet_listen_stop(&f.wire);
    harness_host_close(&m.host.host, 30000);
    if (!fleet_wait(f.loop, 30000, nullptr))
        fleet_kill(f.loop);
    std::string text = harness_read_file(f.log);
    if (bench_output_number(text, "failed", 0) > 0) {
        *why = "the rate loop's exchanges failed: " + text;
        return false;
    }
    *module = rates(m.wire, edges);
    *loop = rates(f.wire, edges);
    for (size_t r = 0; r < module->size(); r++)
        if ((*module)[r] <= 0 || (*loop)[r] <= 0) {
            *why = "no datagrams in a round";
            return false;
        }
    return true;
}

std::string ratio_of_rounds(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> q;
    for (size_t r = 0; r < a.size(); r++)
        q.push_back(a[r] / b[r]);
    return bench_fmt("%.2f", bench_median(q)) + bench_fmt(" (rounds %.2f", bench_percentile(q, 0)) +
           bench_fmt("-%.2f)", bench_percentile(q, 1));
}

} // namespace

void bench_rate(const bench_options &o)
{
    std::vector<double> module, loop, position, send_loop;
    std::string why;
    if (!pair_rates(o, false, &module, &loop, &why) || !pair_rates(o, true, &position, &send_loop, &why)) {
        bench_add("datagram rate", "not measured: " + why);
        return;
    }
    bench_add("datagrams/s at Interval 0, default groups (median of rounds)", bench_fmt("%.0f", bench_median(module)),
              bench_fmt("rate loop %.0f", bench_median(loop)), ratio_of_rounds(module, loop), ">= 0.95");
    bench_add("datagrams/s at Interval 0, position block only", bench_fmt("%.0f", bench_median(position)),
              bench_fmt("send loop %.0f", bench_median(send_loop)), ratio_of_rounds(position, send_loop), "");
}
