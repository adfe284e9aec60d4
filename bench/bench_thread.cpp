// The sync thread's own processor time, for the sections that compare a
// server with a feature against the same server without it where that
// feature's work runs on the sync thread (see bench.h).
#include "bench/bench.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>

#include "host/ctl_text.h"

void bench_cpu_subject::swap_figures(bench_cpu_subject &o)
{
    std::swap(alone, o.alone);
    std::swap(with_server, o.with_server);
    std::swap(round_s, o.round_s);
    std::swap(sync_s, o.sync_s);
    std::swap(sync_runs, o.sync_runs);
}

int bench_sync_thread_find(bench_cpu_subject *s, std::string *why)
{
    std::string a, tid;
    if (!harness_host_command(&s->host.host, "threads", &a)) {
        *why = s->host.name + ": threads: " + harness_status_line(a);
        return 0;
    }
    int found = 0;
    for (const std::string &l : harness_data_lines(a))
        if (l.find("module=skyweavemod.dll ") != std::string::npos && ++found == 1)
            ctl_field(l, "tid", &tid);
    if (found != 1) {
        *why = s->host.name + ": " + std::to_string(found) + " threads started in skyweavemod.dll, not one";
        return 0;
    }
    if (!harness_host_command(&s->host.host, "threads name " + tid, &a)) {
        *why = s->host.name + ": threads name: " + harness_status_line(a);
        return 0;
    }
    std::string name = "w" + tid;
    bench_cpu_snapshot now = bench_cpu_take(s->host.linux_pid);
    int named = 0;
    for (const auto &t : now.threads)
        if (t.second.name == name && ++named == 1)
            s->sync_tid = t.first;
    if (named != 1) {
        s->sync_tid = -1;
        *why = s->host.name + ": " + std::to_string(named) + " Linux threads named " + name + ", not one";
        return 0;
    }
    s->sync_name = name + " (Linux " + std::to_string(s->sync_tid) + ")";
    return 1;
}

namespace {

double sum(const std::vector<double> &v)
{
    double t = 0;
    for (double x : v)
        t += x;
    return t;
}

// "lo-hi, mean m +- e" of the rounds' figures: the standard error of the mean
// is what the noise leaves of it.
std::string spread(const std::vector<double> &q, const char *f)
{
    if (q.empty())
        return "";
    double lo = *std::min_element(q.begin(), q.end()), hi = *std::max_element(q.begin(), q.end());
    double n = (double)q.size(), mean = sum(q) / n, squares = 0;
    for (double x : q)
        squares += (x - mean) * (x - mean);
    double error = q.size() > 1 ? sqrt(squares / (n - 1) / n) : 0;
    std::string out = "rounds " + bench_fmt(f, lo) + "-" + bench_fmt(f, hi) + ", mean " + bench_fmt(f, mean);
    return out + " +- " + bench_fmt(f, error);
}

} // namespace

void bench_sync_thread_rows(const std::string &what, const bench_cpu_subject &with,
                            const bench_cpu_subject &without, double units_per_s, const std::string &unit,
                            bool add_wineserver, const std::string &target)
{
    size_t n = std::min(with.sync_s.size(), without.sync_s.size());
    if (n == 0 || with.round_s.size() < n || without.round_s.size() < n || without.alone.size() < n) {
        bench_add(what + ", sync thread", "not measured: no sync thread figures");
        return;
    }
    // each figure a second, round by round
    std::vector<double> tw, to, diff, wdiff, own, own_all, ratio, share, share_all;
    for (size_t r = 0; r < n; r++) {
        double dw = with.round_s[r], d0 = without.round_s[r];
        tw.push_back(with.sync_s[r] / dw);
        to.push_back(without.sync_s[r] / d0);
        diff.push_back(tw.back() - to.back());
        wdiff.push_back((with.with_server[r] - with.alone[r]) / dw -
                        (without.with_server[r] - without.alone[r]) / d0);
        own.push_back(without.alone[r] / d0);
        own_all.push_back(without.with_server[r] / d0);
        ratio.push_back(to.back() > 0 ? tw.back() / to.back() : 0);
        share.push_back(own.back() > 0 ? 1 + diff.back() / own.back() : 0);
        double counted = diff.back() + (add_wineserver ? wdiff.back() : 0);
        share_all.push_back(own_all.back() > 0 ? 1 + counted / own_all.back() : 0);
    }
    // the whole window's figures
    double sw = sum(with.round_s), s0 = sum(without.round_s);
    double a = sum(with.sync_s) / sw, b = sum(without.sync_s) / s0, d = a - b;
    double runs_w = sum(with.sync_runs) / sw, runs_0 = sum(without.sync_runs) / s0;
    double ws = (sum(with.with_server) - sum(with.alone)) / sw - (sum(without.with_server) - sum(without.alone)) / s0;
    double p0 = sum(without.alone) / s0, all0 = sum(without.with_server) / s0;
    double per = units_per_s > 0 ? 1e6 / units_per_s : 0;
    bench_add(what + ", the sync thread's time a second", bench_fmt("%.1f us/s", a * 1e6),
              bench_fmt("without %.1f us/s", b * 1e6) + bench_fmt("; runs a second %.1f", runs_w) +
                  bench_fmt(" and %.1f", runs_0) + " (threads " + with.sync_name + ", " + without.sync_name + ")",
              bench_fmt("%.3f (", b > 0 ? a / b : 0) + spread(ratio, "%.3f") + ")", "");
    std::string each = units_per_s > 0 ? bench_fmt("%+.2f us a ", d * per) + unit +
                                             bench_fmt(" (%.1f ", units_per_s) + unit + "s a second)"
                                       : "";
    bench_add(what + ", the sync thread's difference", bench_fmt("%+.1f us/s", d * 1e6), each,
              "(" + spread(diff, "%+.6f") + " s/s)", "");
    if (add_wineserver)
        bench_add(what + ", the wineservers' difference (process level: what the receive asks of its "
                         "wineserver is not any thread's)",
                  bench_fmt("%+.1f us/s", ws * 1e6), units_per_s > 0 ? bench_fmt("%+.2f us a ", ws * per) + unit : "",
                  "(" + spread(wdiff, "%+.6f") + " s/s)", "");
    bench_add(what + ", the sync thread's difference as a share of the server's own without, process alone",
              bench_fmt("%+.2f %%", p0 > 0 ? d / p0 * 100 : 0), bench_fmt("of %.0f us/s", p0 * 1e6),
              bench_fmt("%.4f (", p0 > 0 ? 1 + d / p0 : 0) + spread(share, "%.4f") + ")", target);
    double counted = d + (add_wineserver ? ws : 0);
    bench_add(what + (add_wineserver ? ", the sync thread's and the wineservers' difference"
                                     : ", the sync thread's difference") +
                  " as a share of the server's own without, counting its wineserver",
              bench_fmt("%+.2f %%", all0 > 0 ? counted / all0 * 100 : 0), bench_fmt("of %.0f us/s", all0 * 1e6),
              bench_fmt("%.4f (", all0 > 0 ? 1 + counted / all0 : 0) + spread(share_all, "%.4f") + ")", target);
}
