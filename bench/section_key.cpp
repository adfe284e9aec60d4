// The rig key (RigKey): a server's processor time with the key against the
// same server without it, both started over the same window (in rounds),
// each host in a prefix of its own, taken alone and counting its
// wineserver, and the sync thread's own time (where the seal runs), found
// by name, over the same rounds; and the datagram rate at Interval 0 with
// the key against without it, both at once, native receivers counting each
// port. First, what one MAC costs, the way the module makes it and the way
// it made it before (hold_bench seal).
#include "bench/bench.h"

#include <stdio.h>

#include <algorithm>

namespace {

// The twin: a second keyless server beside the first, the same against the
// same, which tells what two processes' sync threads differ by with no
// seal at all.
enum { WITH, WITHOUT, TWIN, SUBJECTS };
const char *names[SUBJECTS] = {"keyed", "keyless", "twin"};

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

// The first `count` servers started, in their prefixes, at the Interval
// given; false with the row written when one could not be.
bool start_both(const bench_options &o, subject *s, int count, const char *interval, uint16_t base,
                const std::string &what)
{
    std::string why;
    for (int i = 0; i < count; i++) {
        uint16_t id = (uint16_t)(i == TWIN ? 0x9E66 : base + i);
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
    if (!start_both(o, s, SUBJECTS, "20", 0x9E60, what))
        return;
    std::string why;
    bool threads = true;
    for (subject &x : s)
        threads = threads && bench_sync_thread_find(&x, &why);
    if (!threads)
        bench_add("rig key: sync thread", "not measured: " + why);
    double t0 = harness_clock_ms();
    bool measured = bench_cpu_rounds({&s[WITH], &s[WITHOUT], &s[TWIN]}, o.cpu_s, o.rounds, &why);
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
    bench_cpu_ratio_rows(bench_fmt("rig key: server CPU over %.0f s, Interval 20, the twin: RigKey empty / empty",
                                   (double)o.cpu_s),
                         s[TWIN], s[WITHOUT], "");
    if (!threads)
        return;
    size_t sent = 0;
    for (const fleet_datagram &d : s[WITH].wire.seen)
        sent += d.t >= t0 && d.t <= t1;
    std::string over = bench_fmt("rig key: over %.0f s, Interval 20", (double)o.cpu_s);
    double rate = (double)sent / ((t1 - t0) / 1000.0);
    bench_sync_thread_rows(over + ", RigKey set / empty", s[WITH], s[WITHOUT], rate, "datagram", false, "<= 1.02");
    bench_sync_thread_rows(over + ", the twin: RigKey empty / empty", s[TWIN], s[WITHOUT], rate, "datagram", false,
                           "");
}

void rate_rows(const bench_options &o)
{
    const std::string what = "rig key: datagrams/s at Interval 0";
    subject s[SUBJECTS];
    if (!start_both(o, s, 2, "0", 0x9E62, what))
        return;
    int rounds = o.rounds > 0 ? o.rounds : 1;
    std::vector<double> edges = {harness_clock_ms()};
    for (int r = 0; r < rounds; r++) {
        harness_sleep_ms(o.rate_s * 1000);
        edges.push_back(harness_clock_ms());
    }
    for (int i = 0; i < 2; i++) {
        subject &x = s[i];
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

// One MAC of a datagram, on a copy of the prepared hash object (as the
// module makes it) and on a hash made anew (as it did): hold_bench seal,
// under Wine, wall time.
void seal_rows(void)
{
    std::string text;
    if (!fleet_wine_run(fleet_win32_file("bench/hold_bench.exe"), {"seal", "20000"}, 600000, &text)) {
        bench_add("rig key: one MAC of a datagram", "not measured: hold_bench seal failed");
        return;
    }
    struct {
        const char *what, *copied, *fresh;
    } rows[] = {{"rig key: one MAC of a datagram, 20000 back to back (the fastest block's mean)", "copied_us",
                 "fresh_us"},
                {"rig key: one MAC of a datagram, 250 one at a time 20 ms apart (median)", "paced_copied_us",
                 "paced_fresh_us"}};
    for (const auto &r : rows) {
        double a = bench_output_number(text, r.copied), b = bench_output_number(text, r.fresh);
        bench_add(r.what, bench_fmt("%.2f us on a copy of the prepared hash", a),
                  bench_fmt("%.2f us on a hash made anew", b), bench_fmt("%.3f", b > 0 ? a / b : 0), "< 1");
    }
}

} // namespace

void bench_key(const bench_options &o)
{
    seal_rows();
    cpu_rows(o);
    rate_rows(o);
}
