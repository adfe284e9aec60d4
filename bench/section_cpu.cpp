// Processor time against the floor. The module's share of a host (the host
// minus a bare host) against a reference loop's (floor.exe in that mode minus
// floor.exe idle), for a server, a polling and a waiting client; and a client
// whose force-update thread waits for the started flag against the same
// client without that thread. Every subject runs in a prefix of its own, all
// of them at once over the same window (taken in rounds, to show the spread),
// so that each figure is taken two ways: the process alone, and the process
// with its own wineserver, where the waits with a timeout cost what the
// process's own figures do not show.
//
// Both servers send to receivers of the same number and kind: on this
// kernel delivering a datagram to a socket, and waking the process that
// waits on it, is charged to the sender. The module's server reaches the
// polling and the waiting host and the floor's poll and wait loops; the
// floor's server reaches two poll loops and two wait loops, each in a prefix
// of its own. Every share is taken against an idle subject in a prefix of its
// own the same way: a host against a bare host, a loop against floor.exe idle.
#include "bench/bench.h"

#include <math.h>
#include <stdio.h>

namespace {

enum subject_id {
    SERVER, BARE_FLYING, POLLING, WAITING, BARE,
    FLOOR_SERVER, FLOOR_POLL, FLOOR_WAIT, FLOOR_IDLE,
    FORCE_WAITING, FORCE_NONE,
    FLOOR_RX_POLL_1, FLOOR_RX_POLL_2, FLOOR_RX_WAIT_1, FLOOR_RX_WAIT_2, // the floor server's receivers
    SUBJECTS
};

const char *names[SUBJECTS] = {"server", "bare-flying", "polling", "waiting", "bare",
                               "floor-server", "floor-poll", "floor-wait", "floor-idle",
                               "force-waiting", "force-none",
                               "floor-rx-poll-1", "floor-rx-poll-2", "floor-rx-wait-1", "floor-rx-wait-2"};

struct subject {
    bench_prefix prefix;
    fleet_host host;
    pid_t floor = -1; // a reference loop
    std::string log;
    pid_t pid = -1;   // the process measured
    std::vector<double> alone, with_server; // per round, seconds
};

double total(const std::vector<double> &v)
{
    double t = 0;
    for (double x : v)
        t += x;
    return t;
}

// The hosts whose module share is taken run without the host's 1 ms position
// watcher (--watch-period 0): it is most of a bare host's time, and its
// noise would swamp the module's share. The force-update pair keeps it: that
// wait is taken against a whole host, as it was first measured.
bool start_host(subject *s, const std::string &dir, const char *name, const std::string &ini,
                unsigned modules, bool flying, bool watcher, std::string *why)
{
    bench_in_prefix in(&s->prefix);
    std::vector<std::string> args;
    if (!watcher)
        args = {"--watch-period", "0"};
    if (!fleet_start(&s->host, dir, name, ini, modules, flying, why, args))
        return false;
    s->pid = s->host.linux_pid;
    if (s->pid <= 0)
        *why = std::string(name) + ": no process found";
    return s->pid > 0;
}

bool start_floor(subject *s, const std::string &dir, const char *name, const char *mode, uint16_t port,
                 int seconds)
{
    bench_in_prefix in(&s->prefix);
    s->log = dir + "/" + name + ".out";
    s->floor = bench_wine_start("floor.exe", {mode, std::to_string(port), "20", std::to_string(seconds)},
                                "", s->log);
    s->pid = s->floor;
    return s->pid > 0;
}

// module (subject minus its reference) against floor (loop minus idle), in
// the whole window and round by round.
void ratio_row(subject *s, const std::string &what, subject_id m, subject_id mref, subject_id f,
               subject_id fref, bool with_server, const std::string &target)
{
    auto pick = [&](subject_id i) -> const std::vector<double> & {
        return with_server ? s[i].with_server : s[i].alone;
    };
    double module = total(pick(m)) - total(pick(mref)), floor = total(pick(f)) - total(pick(fref));
    double lo = 1e9, hi = -1e9;
    for (size_t r = 0; r < pick(m).size(); r++) {
        double fr = pick(f)[r] - pick(fref)[r];
        double q = fr > 0 ? (pick(m)[r] - pick(mref)[r]) / fr : 0;
        lo = std::min(lo, q);
        hi = std::max(hi, q);
    }
    char ratio[96];
    snprintf(ratio, sizeof ratio, "%.2f (rounds %.2f-%.2f)", floor > 0 ? module / floor : 0, lo, hi);
    bench_add(what, bench_fmt("%.3f s", module), bench_fmt("floor %.3f s", floor), ratio, target);
}

} // namespace

void bench_cpu(const bench_options &o)
{
    std::string dir = o.out + "/cpu";
    const uint16_t id = 0x9E30, lonely = 0x9E31, floor_id = 0x9E32, lonely2 = 0x9E33;
    subject s[SUBJECTS];
    std::string why;
    for (int i = 0; i < SUBJECTS; i++)
        if (!bench_prefix_make(o.prefixes, std::string("cpu-") + names[i], &s[i].prefix, &why)) {
            bench_add("CPU", "not measured: " + why);
            return;
        }
    fleet_settings server = fleet_server(id), polling = fleet_client(id), waiting = fleet_client(id),
                   force = fleet_client(lonely), no_force = fleet_client(lonely2);
    fleet_set(&waiting, "NonBlockingMode", "0");
    // a client whose force-update thread waits for a start that never comes,
    // and the same client without the thread
    fleet_set(&force, "UseSlew", "1");
    fleet_set(&force, "ForceUpdate", "1");
    fleet_set(&no_force, "UseSlew", "1");
    fleet_set(&no_force, "ForceUpdate", "0");
    bool ok = start_host(&s[SERVER], dir, "server", fleet_ini(server), HARNESS_MOD_ALL, true, false, &why) &&
              start_host(&s[BARE_FLYING], dir, "bare-flying", "", HARNESS_MOD_IPC, true, false, &why) &&
              start_host(&s[POLLING], dir, "polling", fleet_ini(polling), HARNESS_MOD_ALL, false, false, &why) &&
              start_host(&s[WAITING], dir, "waiting", fleet_ini(waiting), HARNESS_MOD_ALL, false, false, &why) &&
              start_host(&s[BARE], dir, "bare", "", HARNESS_MOD_IPC, false, false, &why) &&
              start_host(&s[FORCE_WAITING], dir, "force-waiting", fleet_ini(force), HARNESS_MOD_ALL, false, true,
                         &why) &&
              start_host(&s[FORCE_NONE], dir, "force-none", fleet_ini(no_force), HARNESS_MOD_ALL, false, true,
                         &why);
    const int warm_up_s = 6, floor_s = warm_up_s + o.cpu_s + 4;
    uint16_t port = harness_socketid_port(id), floor_port = harness_socketid_port(floor_id);
    for (subject_id r : {FLOOR_RX_POLL_1, FLOOR_RX_POLL_2, FLOOR_RX_WAIT_1, FLOOR_RX_WAIT_2})
        ok = ok && start_floor(&s[r], dir, names[r], r <= FLOOR_RX_POLL_2 ? "poll" : "wait", floor_port, floor_s);
    ok = ok && start_floor(&s[FLOOR_SERVER], dir, "floor-server", "server", floor_port, floor_s) &&
         start_floor(&s[FLOOR_POLL], dir, "floor-poll", "poll", port, floor_s) &&
         start_floor(&s[FLOOR_WAIT], dir, "floor-wait", "wait", port, floor_s) &&
         start_floor(&s[FLOOR_IDLE], dir, "floor-idle", "idle", port, floor_s);
    if (!ok) {
        bench_add("CPU", "not measured: " + (why.empty() ? std::string("a reference loop did not start") : why));
        return;
    }
    harness_sleep_ms(1000);
    fleet_menu(&s[SERVER].host, FLEET_CMD_START);
    harness_sleep_ms((warm_up_s - 1) * 1000);

    bench_cpu_snapshot process[SUBJECTS], wineserver[SUBJECTS];
    auto sample = [&](bench_cpu_snapshot *p, bench_cpu_snapshot *w) {
        for (int i = 0; i < SUBJECTS; i++) {
            p[i] = bench_cpu_take(s[i].pid);
            w[i] = bench_cpu_take(s[i].prefix.wineserver);
        }
    };
    sample(process, wineserver);
    bench_cpu_snapshot first[SUBJECTS];
    for (int i = 0; i < SUBJECTS; i++)
        first[i] = process[i];
    double t0 = harness_clock_ms();
    int rounds = o.rounds > 0 ? o.rounds : 1;
    for (int r = 0; r < rounds; r++) {
        harness_sleep_ms(o.cpu_s * 1000 / rounds);
        bench_cpu_snapshot p[SUBJECTS], w[SUBJECTS];
        sample(p, w);
        for (int i = 0; i < SUBJECTS; i++) {
            double own = bench_cpu_between(process[i], p[i]), its = bench_cpu_between(wineserver[i], w[i]);
            if (own < 0 || its < 0) {
                bench_add("CPU", std::string("not measured: ") + names[i] + " or its wineserver is gone");
                return;
            }
            s[i].alone.push_back(own);
            s[i].with_server.push_back(own + its);
            process[i] = p[i];
            wineserver[i] = w[i];
        }
    }
    double took = (harness_clock_ms() - t0) / 1000.0;
    // The clients follow: their position block is the server's, or one
    // datagram behind it (60 m/s, under 0.001 degree).
    std::string following;
    PosDeg at_server, at_client;
    bool server_known = harness_host_position(&s[SERVER].host.host, &at_server) == 1;
    for (subject_id c : {POLLING, WAITING}) {
        bool near = server_known && harness_host_position(&s[c].host.host, &at_client) == 1 &&
                    fabs(at_client.lat - at_server.lat) < 0.001 && fabs(at_client.lon - at_server.lon) < 0.001;
        following += std::string(following.empty() ? "" : ", ") + names[c] + (near ? " yes" : " NO");
    }
    for (subject_id h : {SERVER, BARE_FLYING, POLLING, WAITING, BARE, FORCE_WAITING, FORCE_NONE})
        harness_host_close(&s[h].host.host, 30000);
    for (subject_id f : {FLOOR_SERVER, FLOOR_POLL, FLOOR_WAIT, FLOOR_IDLE, FLOOR_RX_POLL_1, FLOOR_RX_POLL_2,
                         FLOOR_RX_WAIT_1, FLOOR_RX_WAIT_2})
        if (!fleet_wait(s[f].floor, 30000, nullptr))
            fleet_kill(s[f].floor);
    for (int i = 0; i < SUBJECTS; i++)
        printf("bench: cpu %-13s process %.3f s, its wineserver %.3f s; busiest threads: %s\n", names[i],
               total(s[i].alone), total(s[i].with_server) - total(s[i].alone),
               bench_threads_between(first[i], process[i], 4).c_str());

    std::string span = bench_fmt("CPU over %.0f s, ", took);
    ratio_row(s, span + "server: module / floor, process alone", SERVER, BARE_FLYING, FLOOR_SERVER,
              FLOOR_IDLE, false, "");
    ratio_row(s, span + "server, counting its wineserver", SERVER, BARE_FLYING, FLOOR_SERVER, FLOOR_IDLE,
              true, "<= 1.05");
    ratio_row(s, span + "polling client, process alone", POLLING, BARE, FLOOR_POLL, FLOOR_IDLE, false, "");
    ratio_row(s, span + "polling client, counting its wineserver", POLLING, BARE, FLOOR_POLL, FLOOR_IDLE,
              true, "<= 1.05");
    ratio_row(s, span + "waiting client, process alone", WAITING, BARE, FLOOR_WAIT, FLOOR_IDLE, false, "");
    ratio_row(s, span + "waiting client, counting its wineserver", WAITING, BARE, FLOOR_WAIT, FLOOR_IDLE,
              true, "<= 1.05");
    for (bool with_server : {false, true}) {
        const std::vector<double> &a = with_server ? s[FORCE_WAITING].with_server : s[FORCE_WAITING].alone;
        const std::vector<double> &b = with_server ? s[FORCE_NONE].with_server : s[FORCE_NONE].alone;
        bench_add(span + "force-update thread waiting for the start / none" +
                      (with_server ? ", counting the wineservers" : ", processes alone"),
                  bench_fmt("%.3f s", total(a)), bench_fmt("without %.3f s", total(b)),
                  bench_fmt("%.2f", total(b) > 0 ? total(a) / total(b) : 0), with_server ? "<= 1.05" : "");
    }
    std::string floors;
    for (subject_id f : {FLOOR_SERVER, FLOOR_POLL, FLOOR_WAIT, FLOOR_RX_POLL_1, FLOOR_RX_POLL_2, FLOOR_RX_WAIT_1,
                         FLOOR_RX_WAIT_2}) {
        std::string text = harness_read_file(s[f].log);
        floors += bench_fmt(floors.empty() ? "%.0f" : " / %.0f", bench_output_number(text, "datagrams", -1));
        if (bench_output_number(text, "failed", 0) > 0)
            floors += " (exchanges failed)";
    }
    bench_add("CPU run: clients following the server; datagrams the loops sent / took (server / poll / wait; the floor "
            "server's receivers: poll, poll, wait, wait)",
              following + "; " + floors);
}
