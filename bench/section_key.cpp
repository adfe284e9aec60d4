// The rig key (RigKey): a server's processor time with the key against the
// same server without it, both started over the same window (in rounds),
// each host in a prefix of its own, taken alone and counting its
// wineserver, and the sync thread's own time (where the seal runs), found
// by name, over the same rounds; and the datagram rate at Interval 0 with
// the key against without it, both at once, native receivers counting each
// port.
#include "bench/bench.h"

#include <stdio.h>

#include <algorithm>

namespace {

enum { WITH, WITHOUT, SUBJECTS };
const char *names[SUBJECTS] = {"keyed", "keyless"};

struct subject : bench_cpu_subject {
    fleet_listener wire;
    std::vector<double> rate;
};

double total(const std::vector<double> &v)
{
    double t = 0;
    for (double x : v)
        t += x;
    return t;
}

// Both servers started, in their prefixes, at the Interval given; false with
// the row written when one could not be.
bool start_both(const bench_options &o, subject *s, const char *interval, uint16_t base,
                const std::string &what)
{
    std::string why;
    for (int i = 0; i < SUBJECTS; i++) {
        uint16_t id = (uint16_t)(base + i);
        fleet_settings f = fleet_server(id);
        fleet_set(&f, "Interval", interval);
        fleet_set(&f, "Autostart", "1");
        if (i == WITH)
            fleet_set(&f, "RigKey", "bench rig key");
        fleet_listen_start(&s[i].wire, harness_socketid_port(id));
        if (!bench_cpu_subject_start(o, std::string("key-") + interval + "-" + names[i], o.out + "/key",
                                     std::string(names[i]) + "-" + interval, fleet_ini(f), true, &s[i],
                                     &why)) {
            bench_add(what, "not measured: " + why);
            return false;
        }
    }
    harness_sleep_ms(5000);
    return true;
}

void cpu_rows(const bench_options &o)
{
    const std::string what = "rig key: server CPU";
    subject s[SUBJECTS];
    if (!start_both(o, s, "20", 0x9E60, what))
        return;
    std::string why;
    bool threads = bench_sync_thread_find(&s[WITH], &why) && bench_sync_thread_find(&s[WITHOUT], &why);
    if (!threads)
        bench_add("rig key: sync thread", "not measured: " + why);
    double t0 = harness_clock_ms();
    bool measured = bench_cpu_rounds({&s[WITH], &s[WITHOUT]}, o.cpu_s, o.rounds, &why);
    double t1 = harness_clock_ms();
    for (subject &x : s) {
        fleet_listen_stop(&x.wire);
        harness_host_close(&x.host.host, 30000);
    }
    if (!measured) {
        bench_add(what, "not measured: " + why);
        return;
    }
    bench_cpu_ratio_rows(bench_fmt("rig key: server CPU over %.0f s, Interval 20, RigKey set / empty",
                                   (double)o.cpu_s) +
                             bench_fmt(", %.0f rounds", (double)std::max(o.rounds, 1)),
                         s[WITH], s[WITHOUT], "<= 1.02");
    if (!threads)
        return;
    size_t sent = 0;
    for (const fleet_datagram &d : s[WITH].wire.seen)
        sent += d.t >= t0 && d.t <= t1;
    bench_sync_thread_rows(bench_fmt("rig key: over %.0f s, Interval 20, RigKey set / empty", (double)o.cpu_s),
                           s[WITH], s[WITHOUT], (double)sent / ((t1 - t0) / 1000.0), "datagram", false, "<= 1.02");
}

void rate_rows(const bench_options &o)
{
    const std::string what = "rig key: datagrams/s at Interval 0";
    subject s[SUBJECTS];
    if (!start_both(o, s, "0", 0x9E62, what))
        return;
    int rounds = o.rounds > 0 ? o.rounds : 1;
    std::vector<double> edges = {harness_clock_ms()};
    for (int r = 0; r < rounds; r++) {
        harness_sleep_ms(o.rate_s * 1000);
        edges.push_back(harness_clock_ms());
    }
    for (subject &x : s) {
        fleet_listen_stop(&x.wire);
        harness_host_close(&x.host.host, 30000);
        for (size_t r = 0; r + 1 < edges.size(); r++) {
            size_t n = 0;
            for (const fleet_datagram &d : x.wire.seen)
                n += d.length == 800 && d.t >= edges[r] && d.t < edges[r + 1];
            x.rate.push_back((double)n / ((edges[r + 1] - edges[r]) / 1000.0));
        }
    }
    std::vector<double> q;
    for (size_t r = 0; r < s[WITH].rate.size(); r++)
        q.push_back(s[WITHOUT].rate[r] > 0 ? s[WITH].rate[r] / s[WITHOUT].rate[r] : 0);
    bench_add("rig key: datagrams/s at Interval 0, default groups, RigKey set / empty",
              bench_fmt("%.0f /s", total(s[WITH].rate) / (double)s[WITH].rate.size()),
              bench_fmt("without %.0f /s", total(s[WITHOUT].rate) / (double)s[WITHOUT].rate.size()),
              bench_fmt("%.2f", bench_median(q)) + bench_fmt(" (rounds %.2f", bench_percentile(q, 0)) +
                  bench_fmt("-%.2f)", bench_percentile(q, 1)),
              ">= 0.9");
}

} // namespace

void bench_key(const bench_options &o)
{
    cpu_rows(o);
    rate_rows(o);
}
