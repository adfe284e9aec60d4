// Smooth following with ClientAddresses, part of skyweave_bench --only
// smooth: a stamping server lists 16 clients (the stand-in cards 127.0.1.1
// to 127.0.1.16 of tools/with-wine.sh's namespace), and two polling clients
// at 100/s follow it, the first in the list and the last; each client's
// error p99 against the server's flight model, from 5 s after both showed
// their first datagram, and the last's over the first's. The 14 listed
// between them have no host: their sends cost the server what a client's
// would.
#include "bench/bench.h"

#include <string.h>

#include <string>

#include "tests/support/sample_tracks.h"

namespace {

double error_p99(const sample_tracks &c, const sample_tracks &server, double from, double to)
{
    std::vector<double> d;
    for (double t = from; t < to; t += 1.0) {
        const HarnessSample *l = shown_at(c, t);
        PosDeg truth;
        if (l && written_at(server, t, &truth))
            d.push_back(track_distance_m(look_position(*l), truth));
    }
    return d.empty() ? -1 : bench_percentile(d, 0.99);
}

double first_change_ms(const sample_tracks &c)
{
    for (const HarnessSample &l : c.looks)
        if (memcmp(l.block, c.looks.front().block, POS_SIZE) != 0)
            return l.t_ms;
    return -1;
}

} // namespace

void bench_smooth_list(const bench_options &o)
{
    const uint16_t id = 0x9E5C;
    const int places[2] = {1, 16};
    std::string dir = o.out + "/smooth-list", why, list;
    for (int i = 1; i <= 16; i++)
        list += (i > 1 ? "," : "") + std::string("127.0.1.") + std::to_string(i);
    fleet_host server, clients[2];
    bool ok = true;
    for (int k = 0; ok && k < 2; k++) {
        fleet_settings c = fleet_client(id);
        fleet_set(&c, "Autostart", "1");
        fleet_set(&c, "Smoothing", "1");
        fleet_set(&c, "LocalAddress", "127.0.1." + std::to_string(places[k]));
        ok = fleet_start(&clients[k], dir, "client-" + std::to_string(places[k]), fleet_ini(c), HARNESS_MOD_ALL,
                         false, &why, {"--sample-file", "samples.bin"});
    }
    fleet_settings s = fleet_server(id);
    fleet_set(&s, "Autostart", "1");
    fleet_set(&s, "Smoothing", "1");
    fleet_set(&s, "ClientAddresses", list);
    ok = ok && fleet_start(&server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, true, &why,
                           {"--sample-file", "samples.bin"});
    if (!ok) {
        bench_add("smooth: 16 ClientAddresses", "not measured: " + why);
        return;
    }
    int seconds = std::max(30, o.smooth_s / 4);
    harness_sleep_ms(seconds * 1000);
    harness_host_close(&server.host, 30000);
    for (fleet_host &c : clients)
        harness_host_close(&c.host, 30000);
    sample_tracks truth, tracks[2];
    if (!read_sample_tracks(server.dir + "/samples.bin", &truth) || truth.writes.size() < 100) {
        bench_add("smooth: 16 ClientAddresses", "not measured: no flight in the server's sampler file");
        return;
    }
    double from = 0;
    for (int k = 0; k < 2; k++) {
        double first = read_sample_tracks(clients[k].dir + "/samples.bin", &tracks[k]) ? first_change_ms(tracks[k]) : -1;
        if (first < 0) {
            bench_add("smooth: 16 ClientAddresses",
                      "not measured: the client at 127.0.1." + std::to_string(places[k]) +
                          " showed nothing (no stand-in cards here?)");
            return;
        }
        from = std::max(from, first + 5000);
    }
    // the server's last second left out: it stops sending as it closes, while
    // its flight model still writes
    double to = truth.writes.back().t_ms - 1000;
    double p99[2];
    for (int k = 0; k < 2; k++)
        p99[k] = error_p99(tracks[k], truth, from, to);
    bench_add("smooth: 16 ClientAddresses, polling at 100/s, error p99 of the last in the list over the first's",
              bench_fmt("%.2f m", p99[1]) + bench_fmt(" / %.2f m", p99[0]), bench_fmt("over %.0f s", (to - from) / 1000),
              bench_fmt("%.2f", p99[0] > 0 ? p99[1] / p99[0] : 0), "<= 1.1");
}
