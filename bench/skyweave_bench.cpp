// skyweave_bench: the system's figures, measured side by side in one run on
// stand-in hosts under Wine, printed as one table of ratios (tools/bench.sh).
//   - position latency: from the server's flight model writing a position
//     block to the client's globals block taking it (the hosts' poslog,
//     matched by the block's content hash), next to the pace the settings
//     impose; also the client's own share, from the datagram's arrival on
//     the wire (a native receiver on the port) to the take; each mode also
//     with LogFile=1 on both hosts, next to the same mode without the log;
//   - the IPC exchange cost (ipc_bench.exe, the data library's);
//   - processor time against the floor: the module's share of a host
//     against reference loops that make only the calls the design requires
//     (floor.exe), the process alone and with its own wineserver; a client
//     whose force-update thread waits for the started flag (section_cpu.cpp);
//   - the datagram rate at Interval 0 against floor.exe's rate loop
//     (section_rate.cpp);
//   - heap allocations per datagram on the sync thread, counted
//     (section_alloc.cpp);
//   - the hold latency, request to parked, with the module's own engine
//     (section_hold.cpp);
//   - the ways a worker can sleep and still see a hold: their cost and
//     promptness (section_sleep.cpp);
//   - smooth following (Smoothing 1) on the tour flight: the error, the
//     spread, the evenness, the stand, the teleport and the presenter's
//     processor time (section_smooth.cpp).
// No figure is judged here beyond printing it next to its target.
//   skyweave_bench [--latency-seconds 30] [--cpu-seconds 60] [--rate-seconds 10]
//                  [--alloc-seconds 20] [--sleep-seconds 20] [--rounds 3] [--holds 300]
//                  [--smooth-seconds 150] [--smooth-flight-periods 20,1]
//                  [--smooth-timer-models off,on,coarse]
//                  [--out DIR] [--prefixes DIR] [--only SECTION]
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "bench/bench.h"

namespace {

// ---- poslog

struct pos_entry {
    double t;
    bool write;
    uint32_t hash;
};

// Every entry of a host's poslog, read in pieces. 0 when an entry has no
// content hash (a host without the h= field).
int read_poslog(fleet_host *h, std::vector<pos_entry> *out)
{
    out->clear();
    uint32_t from = 0;
    for (;;) {
        std::string a;
        if (!harness_host_command(&h->host, "poslog " + std::to_string(from) + " 20000", &a, 60000))
            return 0;
        std::vector<std::string> lines = harness_data_lines(a);
        for (const std::string &l : lines) {
            size_t t = l.find("t="), k = l.find("kind="), hh = l.find(" h=");
            if (t == std::string::npos || k == std::string::npos)
                continue;
            if (hh == std::string::npos)
                return 0;
            pos_entry e;
            e.t = atof(l.c_str() + t + 2);
            e.write = l.compare(k + 5, 5, "write") == 0;
            e.hash = (uint32_t)strtoul(l.c_str() + hh + 3, nullptr, 16);
            out->push_back(e);
        }
        int64_t next = harness_field_number(a, "next", -1);
        if (lines.empty() || next <= (int64_t)from)
            return 1;
        from = (uint32_t)next;
    }
}

struct latency_mode {
    const char *name;
    int interval;
    int nonblocking;
    int log_file; // LogFile on both hosts
};

// The write-to-take p99 of one mode (ms), or -1 when it was not measured.
double latency(const std::string &out, int seconds, int index, const latency_mode &m)
{
    uint16_t id = (uint16_t)(0x9E20 + index);
    std::string dir = out + "/latency-" + std::to_string(index);
    fleet_host server, client;
    fleet_settings s = fleet_server(id), c = fleet_client(id);
    for (fleet_settings *x : {&s, &c}) {
        fleet_set(x, "Autostart", "1");
        fleet_set(x, "Interval", std::to_string(m.interval));
        fleet_set(x, "LogFile", std::to_string(m.log_file));
    }
    fleet_set(&c, "NonBlockingMode", std::to_string(m.nonblocking));
    std::string why;
    if (!fleet_start(&client, dir, "client", fleet_ini(c), HARNESS_MOD_ALL, false, &why) ||
        // The flight model writes less often than the server sends (2.5
        // send periods and a bit, so the two do not lock together): every
        // write is then picked up by the server's next copy, and the latency
        // runs over the whole pace the settings impose.
        !fleet_start(&server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, true, &why,
                     {"--flight-period", std::to_string(5 * m.interval + 3)})) {
        bench_add(std::string("latency ") + m.name, "not measured: " + why);
        return -1;
    }
    harness_sleep_ms(2000);
    harness_cmd(&server.host, "poslog clear");
    harness_cmd(&client.host, "poslog clear");
    fleet_listener wire;
    fleet_listen_start(&wire, harness_socketid_port(id));
    harness_sleep_ms(seconds * 1000);
    fleet_listen_stop(&wire);
    std::vector<pos_entry> sl, cl;
    int ok = read_poslog(&server, &sl) && read_poslog(&client, &cl);
    harness_host_close(&server.host, 30000);
    harness_host_close(&client.host, 30000);
    if (!ok) {
        bench_add(std::string("latency ") + m.name, "not measured: the hosts' poslog has no content hash");
        return -1;
    }
    std::map<uint32_t, double> written, on_wire;
    for (const pos_entry &e : sl)
        if (e.write && !written.count(e.hash))
            written[e.hash] = e.t;
    for (const fleet_datagram &d : wire.seen)
        if (d.length == 800 && !on_wire.count(d.pos_hash))
            on_wire[d.pos_hash] = d.t;
    std::vector<double> e2e, take;
    for (const pos_entry &e : cl) {
        if (e.write)
            continue;
        auto w = written.find(e.hash);
        if (w != written.end() && e.t >= w->second)
            e2e.push_back(e.t - w->second);
        auto d = on_wire.find(e.hash);
        if (d != on_wire.end())
            take.push_back(e.t - d->second);
    }
    // The pace: the server sends one datagram per two sleeps of Interval; a
    // polling client looks once per Interval, a waiting one at once; the
    // hosts' watcher looks at the globals block every millisecond.
    double bound = 2.0 * m.interval + (m.nonblocking ? m.interval : 0) + 1.0;
    double take_bound = (m.nonblocking ? m.interval : 0) + 1.0;
    std::string n = std::string("latency ") + m.name;
    if (e2e.empty()) {
        bench_add(n, "not measured: no client change matched a server write");
        return -1;
    }
    double med = bench_percentile(e2e, 0.5), p99 = bench_percentile(e2e, 0.99), mx = bench_percentile(e2e, 1.0);
    char b[160];
    snprintf(b, sizeof b, "%.2f / %.2f / %.2f ms (n=%zu)", med, p99, mx, e2e.size());
    char r[96];
    snprintf(r, sizeof r, "%.2f / %.2f / %.2f", med / bound, p99 / bound, mx / bound);
    bench_add(n + ": write to take, median / p99 / max", b, bench_fmt("bound %.0f ms", bound), r,
        "p99 <= 1.05");
    if (!take.empty()) {
        double tp99 = bench_percentile(take, 0.99);
        snprintf(b, sizeof b, "%.2f / %.2f / %.2f ms", bench_percentile(take, 0.5), tp99, bench_percentile(take, 1.0));
        if (m.nonblocking)
            bench_add(n + ": wire to take, median / p99 / max", b, bench_fmt("bound %.0f ms", take_bound),
                bench_fmt("%.2f", tp99 / take_bound), "");
        else
            bench_add(n + ": wire to take, median / p99 / max", b, "target 2 ms", bench_fmt("%.2f", tp99 / 2.0),
                "p99 < 2 ms");
    }
    snprintf(b, sizeof b, "%zu writes, %zu taken, %zu on the wire", written.size(), cl.size(), wire.seen.size());
    bench_add(n + ": counts", b);
    // What the server's pace really was: sleeps as Wine keeps them, plus reads.
    if (wire.seen.size() > 1) {
        double period = (wire.seen.back().t - wire.seen.front().t) / (double)(wire.seen.size() - 1);
        bench_add(n + ": server's send period on the wire", bench_fmt("%.2f ms", period),
            bench_fmt("settings %.0f ms", 2.0 * m.interval), bench_fmt("%.2f", period / (2.0 * m.interval)), "");
    }
    if (m.log_file) {
        // What the log saw while it ran: one counts line every 10 s.
        std::string log = harness_read_file(client.dir + "/skyweavemod.log");
        size_t lines = 0;
        for (size_t at = log.find("counts, last "); at != std::string::npos;
             at = log.find("counts, last ", at + 1))
            lines++;
        bench_add(n + ": counts lines in the client's log", std::to_string(lines));
    }
    return p99;
}

// ---- the IPC exchange

} // namespace

void bench_ipc(const bench_options &)
{
    std::string exe = fleet_win32_file("bench/ipc_bench.exe");
    std::string text;
    if (!fleet_wine_run(exe, {"2000", "ipcserver"}, 600000, &text)) {
        bench_add("IPC exchange (readengine1)", "not measured: ipc_bench failed");
        printf("%s\n", text.c_str());
        return;
    }
    auto number_after = [&](const char *label, double *v) {
        size_t at = text.find(label);
        if (at == std::string::npos)
            return false;
        at += strlen(label);
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            at++;
        *v = atof(text.c_str() + at);
        return true;
    };
    double exch = 0, hand = 0, send = 0;
    if (!number_after("readengine1 exchange (14 reads, 686 bytes)", &exch) ||
        !number_after("same exchange by hand, bare platform calls", &hand) ||
        !number_after("bare SendMessageTimeoutA round trip", &send)) {
        bench_add("IPC exchange (readengine1)", "not measured: ipc_bench's output is not the expected one");
        printf("%s\n", text.c_str());
        return;
    }
    bench_add("IPC exchange: readengine1 through the library", bench_fmt("%.1f us", exch),
        bench_fmt("by hand %.1f us", hand), bench_fmt("%.2f", hand > 0 ? exch / hand : 0), "");
    bench_add("IPC exchange: against a bare sent message", bench_fmt("%.1f us", exch), bench_fmt("send %.1f us", send),
        bench_fmt("%.2f", send > 0 ? exch / send : 0), "");
}

void bench_latency(const bench_options &o)
{
    static const latency_mode modes[] = {
        {"non-blocking, Interval 20", 20, 1, 0},
        {"non-blocking, Interval 5", 5, 1, 0},
        {"blocking, Interval 20", 20, 0, 0},
        {"non-blocking, Interval 20, LogFile 1", 20, 1, 1},
        {"non-blocking, Interval 5, LogFile 1", 5, 1, 1},
        {"blocking, Interval 20, LogFile 1", 20, 0, 1},
    };
    // Each mode without and with the log, one right after the other.
    for (int i = 0; i < 3; i++) {
        double without = latency(o.out, o.latency_s, i, modes[i]);
        double with = latency(o.out, o.latency_s, i + 3, modes[i + 3]);
        if (without > 0 && with > 0)
            bench_add(std::string("latency ") + modes[i].name + ": p99 with LogFile 1 / 0",
                      bench_fmt("%.2f ms", with), bench_fmt("LogFile 0 %.2f ms", without),
                      bench_fmt("%.2f", with / without), "about 1");
    }
}

int main(int argc, char **argv)
{
    bench_options o;
    o.out = "/tmp/skyweave-bench";
    std::string only;
    struct {
        const char *name;
        int *value;
    } numbers[] = {{"--latency-seconds", &o.latency_s}, {"--cpu-seconds", &o.cpu_s},
                   {"--rate-seconds", &o.rate_s},       {"--alloc-seconds", &o.alloc_s},
                   {"--sleep-seconds", &o.sleep_s},     {"--rounds", &o.rounds},
                   {"--holds", &o.holds},               {"--smooth-seconds", &o.smooth_s}};
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        bool known = true;
        if (a == "--out")
            o.out = argv[i + 1];
        else if (a == "--prefixes")
            o.prefixes = argv[i + 1];
        else if (a == "--only")
            only = argv[i + 1];
        else if (a == "--smooth-flight-periods")
            o.smooth_flight_periods = argv[i + 1];
        else if (a == "--smooth-timer-models")
            o.smooth_timer_models = argv[i + 1];
        else {
            known = false;
            for (auto &n : numbers)
                if (a == n.name) {
                    *n.value = atoi(argv[i + 1]);
                    known = true;
                }
        }
        if (!known || argc % 2 == 0) {
            fprintf(stderr, "usage: skyweave_bench [--latency-seconds N] [--cpu-seconds N] [--rate-seconds N]\n"
                            "  [--alloc-seconds N] [--sleep-seconds N] [--rounds N] [--holds N] [--out DIR]\n"
                            "  [--smooth-seconds N] [--smooth-flight-periods MS,MS] [--prefixes DIR]\n"
                            "  [--smooth-timer-models off,on,coarse]\n"
                            "  [--only latency|ipc|cpu|rate|alloc|hold|sleep|smooth|smooth-cpu|weather|key|status]\n");
            return 2;
        }
    }
    if (o.prefixes.empty())
        o.prefixes = o.out + "/prefixes";
    char load[64] = "";
    FILE *f = fopen("/proc/loadavg", "r");
    if (f) {
        if (!fgets(load, sizeof load, f))
            load[0] = 0;
        fclose(f);
    }
    printf("skyweave_bench: %ld processors, load %s", sysconf(_SC_NPROCESSORS_ONLN), load);
    static const struct {
        const char *name;
        void (*run)(const bench_options &);
    } sections[] = {{"latency", bench_latency}, {"ipc", bench_ipc},   {"cpu", bench_cpu},
                    {"rate", bench_rate},       {"alloc", bench_alloc}, {"hold", bench_hold},
                    {"sleep", bench_sleep},     {"smooth", bench_smooth},
                    {"weather", bench_weather}, {"key", bench_key}, {"status", bench_status}};
    bool ran = false;
    for (const auto &x : sections)
        if (only.empty() || only == x.name) {
            x.run(o);
            ran = true;
        }
    if (only == "smooth-cpu") { // the processor time of smooth following alone
        bench_smooth_cpu(o);
        ran = true;
    }
    if (!ran) {
        fprintf(stderr, "skyweave_bench: no section %s\n", only.c_str());
        return 2;
    }
    bench_prefixes_end();
    bench_print_table();
    return 0;
}
