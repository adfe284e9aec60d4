// skyweave_bench: the system's figures, measured side by side in one run on
// stand-in hosts under Wine, printed as one table of ratios (tools/bench.sh).
//   - position latency: from the server's flight model writing a position
//     block to the client's globals block taking it (the hosts' poslog,
//     matched by the block's content hash), next to the pace the settings
//     impose; also the client's own share, from the datagram's arrival on
//     the wire (a native receiver on the port) to the take;
//   - the IPC exchange cost (ipc_bench.exe, the data library's);
//   - processor time of a server and a client host against the same host
//     without the module, and of a client whose force-update thread waits
//     for the started flag;
//   - the datagram rate at Interval 0 against a bare Win32 send loop;
//   - smooth following (Smoothing 1) on the tour flight (smooth_bench.h).
// No figure is judged here beyond printing it next to its target.
//   skyweave_bench [--latency-seconds 30] [--cpu-seconds 60] [--rate-seconds 10]
//                  [--smooth-seconds 150] [--smooth-flight-periods 20,1]
//                  [--out DIR] [--only latency|ipc|cpu|rate|smooth]
#include <algorithm>
#include <functional>
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "bench/smooth_bench.h"
#include "tests/fleet/fleet.h"

namespace {

struct row {
    std::string what, value, reference, ratio, target;
};
std::vector<row> rows;

std::string fmt(const char *f, double v)
{
    char b[256];
    snprintf(b, sizeof b, f, v);
    return b;
}

void add(const std::string &what, const std::string &value, const std::string &reference = "",
         const std::string &ratio = "", const std::string &target = "")
{
    rows.push_back({what, value, reference, ratio, target});
    printf("bench: %s = %s %s %s %s\n", what.c_str(), value.c_str(), reference.c_str(), ratio.c_str(),
           target.c_str());
    fflush(stdout);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = (size_t)(p * (double)(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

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
};

void latency(const std::string &out, int seconds, int index, const latency_mode &m)
{
    uint16_t id = (uint16_t)(0x9E20 + index);
    std::string dir = out + "/latency-" + std::to_string(index);
    fleet_host server, client;
    fleet_settings s = fleet_server(id), c = fleet_client(id);
    for (fleet_settings *x : {&s, &c}) {
        fleet_set(x, "Autostart", "1");
        fleet_set(x, "Interval", std::to_string(m.interval));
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
        add(std::string("latency ") + m.name, "not measured: " + why);
        return;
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
        add(std::string("latency ") + m.name, "not measured: the hosts' poslog has no content hash");
        return;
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
        add(n, "not measured: no client change matched a server write");
        return;
    }
    double med = percentile(e2e, 0.5), p99 = percentile(e2e, 0.99), mx = percentile(e2e, 1.0);
    char b[160];
    snprintf(b, sizeof b, "%.2f / %.2f / %.2f ms (n=%zu)", med, p99, mx, e2e.size());
    char r[96];
    snprintf(r, sizeof r, "%.2f / %.2f / %.2f", med / bound, p99 / bound, mx / bound);
    add(n + ": write to take, median / p99 / max", b, fmt("bound %.0f ms", bound), r,
        "p99 <= 1.05");
    if (!take.empty()) {
        double tp99 = percentile(take, 0.99);
        snprintf(b, sizeof b, "%.2f / %.2f / %.2f ms", percentile(take, 0.5), tp99, percentile(take, 1.0));
        if (m.nonblocking)
            add(n + ": wire to take, median / p99 / max", b, fmt("bound %.0f ms", take_bound),
                fmt("%.2f", tp99 / take_bound), "");
        else
            add(n + ": wire to take, median / p99 / max", b, "target 2 ms", fmt("%.2f", tp99 / 2.0),
                "p99 < 2 ms");
    }
    snprintf(b, sizeof b, "%zu writes, %zu taken, %zu on the wire", written.size(), cl.size(), wire.seen.size());
    add(n + ": counts", b);
    // What the server's pace really was: sleeps as Wine keeps them, plus reads.
    if (wire.seen.size() > 1) {
        double period = (wire.seen.back().t - wire.seen.front().t) / (double)(wire.seen.size() - 1);
        add(n + ": server's send period on the wire", fmt("%.2f ms", period),
            fmt("settings %.0f ms", 2.0 * m.interval), fmt("%.2f", period / (2.0 * m.interval)), "");
    }
}

// ---- the IPC exchange

void ipc(void)
{
    std::string exe = fleet_win32_file("bench/ipc_bench.exe");
    std::string text;
    if (!fleet_wine_run(exe, {"2000", "ipcserver"}, 600000, &text)) {
        add("IPC exchange (readengine1)", "not measured: ipc_bench failed");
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
        add("IPC exchange (readengine1)", "not measured: ipc_bench's output is not the expected one");
        printf("%s\n", text.c_str());
        return;
    }
    add("IPC exchange: readengine1 through the library", fmt("%.1f us", exch),
        fmt("by hand %.1f us", hand), fmt("%.2f", hand > 0 ? exch / hand : 0), "");
    add("IPC exchange: against a bare sent message", fmt("%.1f us", exch), fmt("send %.1f us", send),
        fmt("%.2f", send > 0 ? exch / send : 0), "");
}

// ---- processor time

void cpu(const std::string &out, int seconds)
{
    std::string dir = out + "/cpu";
    const uint16_t id = 0x9E30, lonely = 0x9E31;
    fleet_host server, client, bare_flying, bare, waiting, blocking;
    fleet_settings s = fleet_server(id), c = fleet_client(id), w = fleet_client(lonely), b = fleet_client(id);
    fleet_set(&b, "NonBlockingMode", "0");
    // a client whose force-update thread waits for a start that never comes
    fleet_set(&w, "UseSlew", "1");
    fleet_set(&w, "ForceUpdate", "1");
    std::string why;
    bool ok = fleet_start(&server, dir, "server", fleet_ini(s), HARNESS_MOD_ALL, true, &why) &&
              fleet_start(&client, dir, "client", fleet_ini(c), HARNESS_MOD_ALL, false, &why) &&
              fleet_start(&bare_flying, dir, "bare-flying", "", HARNESS_MOD_IPC, true, &why) &&
              fleet_start(&bare, dir, "bare", "", HARNESS_MOD_IPC, false, &why) &&
              fleet_start(&waiting, dir, "waiting", fleet_ini(w), HARNESS_MOD_ALL, false, &why) &&
              fleet_start(&blocking, dir, "blocking", fleet_ini(b), HARNESS_MOD_ALL, false, &why);
    if (!ok) {
        add("CPU", "not measured: " + why);
        return;
    }
    fleet_menu(&server, FLEET_CMD_START);
    harness_sleep_ms(5000);
    enum { HOSTS = 6 };
    fleet_host *all[HOSTS] = {&server, &client, &bare_flying, &bare, &waiting, &blocking};
    proc_figures a[HOSTS], e[HOSTS];
    for (int i = 0; i < HOSTS; i++)
        a[i] = fleet_proc(all[i]->linux_pid);
    double t0 = harness_clock_ms();
    harness_sleep_ms(seconds * 1000);
    double took = (harness_clock_ms() - t0) / 1000.0;
    for (int i = 0; i < HOSTS; i++)
        e[i] = fleet_proc(all[i]->linux_pid);
    int64_t taken = fleet_state_field(&client, "poschanges", 0);
    for (fleet_host *h : all)
        harness_host_close(&h->host, 30000);
    double used[HOSTS];
    for (int i = 0; i < HOSTS; i++) {
        if (!a[i].ok || !e[i].ok) {
            add("CPU", "not measured: no /proc figures for " + all[i]->name);
            return;
        }
        used[i] = e[i].cpu_s - a[i].cpu_s;
    }
    char ref[96];
    snprintf(ref, sizeof ref, "without module %.2f s", used[2]);
    add(fmt("CPU over %.0f s: server host, default settings, started", took), fmt("%.2f s", used[0]), ref,
        fmt("%.3f", used[2] > 0 ? used[0] / used[2] : 0), "<= 1.02");
    snprintf(ref, sizeof ref, "without module %.2f s", used[3]);
    add(fmt("CPU over %.0f s: client host, default settings, following", took), fmt("%.2f s", used[1]), ref,
        fmt("%.3f", used[3] > 0 ? used[1] / used[3] : 0), "<= 1.02");
    add(fmt("CPU over %.0f s: client host, blocking, following", took), fmt("%.2f s", used[5]), ref,
        fmt("%.3f", used[3] > 0 ? used[5] / used[3] : 0), "<= 1.02");
    add("CPU: the module's own share, server / client / blocking client",
        fmt("%.2f", (used[0] - used[2]) * 100.0 / took) + fmt(" / %.2f", (used[1] - used[3]) * 100.0 / took) +
            fmt(" / %.2f %% of a core", (used[5] - used[3]) * 100.0 / took));
    add(fmt("CPU over %.0f s: client whose force-update thread waits for the start", took),
        fmt("%.2f s", used[4]), ref, fmt("%.3f", used[3] > 0 ? used[4] / used[3] : 0),
        "(reported on its own)");
    add("CPU run: client positions taken", std::to_string((long long)taken));
}

// ---- datagram rate

double count_rate(uint16_t port, int seconds, const std::function<void()> &during)
{
    fleet_listener l;
    fleet_listen_start(&l, port);
    double t0 = harness_clock_ms();
    during();
    harness_sleep_ms(seconds * 1000);
    fleet_listen_stop(&l);
    double took = (harness_clock_ms() - t0) / 1000.0;
    size_t n = 0;
    for (const fleet_datagram &d : l.seen)
        n += d.length == 800;
    return (double)n / took;
}

// A server at Interval 0 with the default data groups, or with the position
// block alone (no library exchange at all); datagrams per second.
double server_rate(const std::string &out, uint16_t id, bool position_only, int seconds, std::string *why)
{
    fleet_host server;
    fleet_settings s = fleet_server(id);
    fleet_set(&s, "Interval", "0");
    fleet_set(&s, "Autostart", "1");
    if (position_only)
        s.groups = {{"Position", "1"}, {"LandingLights", "0"}, {"Clouds", "0"}};
    if (!fleet_start(&server, out + "/rate", position_only ? "server-position" : "server", fleet_ini(s),
                     HARNESS_MOD_ALL, true, why))
        return -1;
    harness_sleep_ms(2000);
    double r = count_rate(harness_socketid_port(id), seconds, [] {});
    harness_host_close(&server.host, 30000);
    return r;
}

void rate(const std::string &out, int seconds)
{
    const uint16_t id = 0x9E40, bare_id = 0x9E41, position_id = 0x9E42;
    std::string why;
    double module_rate = server_rate(out, id, false, seconds, &why);
    double position_rate = server_rate(out, position_id, true, seconds, &why);
    if (module_rate < 0 || position_rate < 0) {
        add("datagram rate", "not measured: " + why);
        return;
    }
    std::string exe = fleet_win32_file("bench/udp_blast.exe");
    std::string text;
    pid_t blast = -1;
    double bare_rate = count_rate(harness_socketid_port(bare_id), seconds, [&] {
        const char *wine = getenv("WINE");
        blast = fleet_spawn({wine && *wine ? wine : "wine", exe,
                             std::to_string(harness_socketid_port(bare_id)), std::to_string(seconds + 2)},
                            out + "/udp_blast.out");
        harness_sleep_ms(1500);   // Wine's start-up is not part of the loop
    });
    fleet_wait(blast, 60000, nullptr);
    add("datagrams/s at Interval 0 (default groups)", fmt("%.0f", module_rate),
        fmt("bare send loop %.0f", bare_rate), fmt("%.2f", bare_rate > 0 ? module_rate / bare_rate : 0),
        ">= 0.5");
    add("datagrams/s at Interval 0 (position block only)", fmt("%.0f", position_rate),
        fmt("bare send loop %.0f", bare_rate), fmt("%.2f", bare_rate > 0 ? position_rate / bare_rate : 0),
        ">= 0.5");
}

std::vector<int> periods_of(const char *list)
{
    std::vector<int> v;
    for (const char *p = list; *p;) {
        int n = atoi(p);
        if (n > 0)
            v.push_back(n);
        const char *comma = strchr(p, ',');
        if (!comma)
            break;
        p = comma + 1;
    }
    return v;
}

void table(void)
{
    size_t w[4] = {7, 5, 9, 5};
    for (const row &r : rows) {
        w[0] = std::max(w[0], r.what.size());
        w[1] = std::max(w[1], r.value.size());
        w[2] = std::max(w[2], r.reference.size());
        w[3] = std::max(w[3], r.ratio.size());
    }
    printf("\n%-*s  %-*s  %-*s  %-*s  %s\n", (int)w[0], "measure", (int)w[1], "value", (int)w[2],
           "reference", (int)w[3], "ratio", "target");
    for (const row &r : rows)
        printf("%-*s  %-*s  %-*s  %-*s  %s\n", (int)w[0], r.what.c_str(), (int)w[1], r.value.c_str(),
               (int)w[2], r.reference.c_str(), (int)w[3], r.ratio.c_str(), r.target.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    int latency_s = 30, cpu_s = 60, rate_s = 10;
    double smooth_s = 150;
    std::vector<int> smooth_periods = {20, 1};
    std::string out = "/tmp/skyweave-bench", only;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--latency-seconds") latency_s = atoi(argv[i + 1]);
        else if (a == "--cpu-seconds") cpu_s = atoi(argv[i + 1]);
        else if (a == "--rate-seconds") rate_s = atoi(argv[i + 1]);
        else if (a == "--out") out = argv[i + 1];
        else if (a == "--only") only = argv[i + 1];
        else if (a == "--smooth-seconds") smooth_s = atof(argv[i + 1]);
        else if (a == "--smooth-flight-periods") smooth_periods = periods_of(argv[i + 1]);
        else {
            fprintf(stderr, "usage: skyweave_bench [--latency-seconds N] [--cpu-seconds N] "
                            "[--rate-seconds N] [--smooth-seconds N] [--smooth-flight-periods MS,MS]"
                            " [--out DIR] [--only latency|ipc|cpu|rate|smooth]\n");
            return 2;
        }
    }
    char load[64] = "";
    FILE *f = fopen("/proc/loadavg", "r");
    if (f) {
        if (!fgets(load, sizeof load, f))
            load[0] = 0;
        fclose(f);
    }
    printf("skyweave_bench: %ld processors, load %s", sysconf(_SC_NPROCESSORS_ONLN), load);
    static const latency_mode modes[] = {
        {"non-blocking, Interval 20", 20, 1},
        {"non-blocking, Interval 5", 5, 1},
        {"blocking, Interval 20", 20, 0},
    };
    if (only.empty() || only == "latency")
        for (int i = 0; i < 3; i++)
            latency(out, latency_s, i, modes[i]);
    if (only.empty() || only == "ipc")
        ipc();
    if (only.empty() || only == "cpu")
        cpu(out, cpu_s);
    if (only.empty() || only == "rate")
        rate(out, rate_s);
    if (only.empty() || only == "smooth")
        smooth_bench(out, smooth_periods, smooth_s, [](const bench_row_text &r) {
            add(r.what, r.value, r.reference, r.ratio, r.target);
        });
    table();
    return 0;
}
