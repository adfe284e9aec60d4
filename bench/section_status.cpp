// The rig status (RigStatus): a server's processor time with 16 clients
// reporting against the same server without the key, both started and
// measured over the same window (in rounds), each host in a prefix of its
// own, taken alone and counting its wineserver; first with the "Rig status"
// window closed, then open. A third server listens with nobody reporting,
// to tell the listening from the reports. The reports come from native
// senders, one socket (one port) and one process id per client, 16 at once
// every second, as 16 clients send them; the table keys on the address and
// the process id, so each is a client of its own. Then status_bench.exe
// splits what one report costs between the receive, the table, the copy
// for the window and the window's rows. Beside each process's figures, its
// sync thread's own time (where a report is received), found by name, over
// the same rounds; the wineservers' difference stays a process figure.
#include "bench/bench.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "host/ctl_text.h"
#include "sync/status_report.h"

namespace {

enum { REPORTED, LISTENING, WITHOUT, SUBJECTS, CLIENTS = 16 };
const char *names[SUBJECTS] = {"reported", "listening", "without"};

// CLIENTS sockets on loopback, each sending one client's report once a
// second to every port given.
struct reporters {
    int fd[CLIENTS];
    std::vector<uint16_t> ports;
    std::atomic<bool> quit{false};
    std::thread thread;
    bool start(const std::vector<uint16_t> &to)
    {
        ports = to;
        for (int &f : fd)
            f = -1;
        for (int &f : fd) {
            f = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in from = {};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, "127.0.0.1", &from.sin_addr);
            if (f < 0 || bind(f, (sockaddr *)&from, sizeof from) != 0)
                return false;
        }
        thread = std::thread([this] { run(); });
        return true;
    }
    void run()
    {
        for (uint32_t number = 1; !quit; number++) {
            for (uint32_t k = 0; k < CLIENTS; k++) {
                status_report r = {};
                r.version[0] = 1;
                r.instance = 7000 + k;
                r.number = number;
                r.state = STATUS_STARTED | STATUS_HOLD_PAUSE;
                r.counts[STATUS_RECEIVED] = r.counts[STATUS_APPLIED] = 25 * number;
                r.last_applied_age_ms = 20;
                r.smoothing_error_mm = STATUS_NONE;
                snprintf(r.name, sizeof r.name, "CLIENT-%02u", k);
                uint8_t d[STATUS_REPORT_SIZE];
                status_report_build(&r, d);
                for (uint16_t port : ports) {
                    sockaddr_in to = {};
                    to.sin_family = AF_INET;
                    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
                    to.sin_port = htons(port);
                    if (sendto(fd[k], d, sizeof d, 0, (sockaddr *)&to, sizeof to) < 0) {
                        // a server not yet listening: the next second's will do
                    }
                }
            }
            for (int i = 0; i < 10 && !quit; i++)
                harness_sleep_ms(100);
        }
    }
    ~reporters()
    {
        quit = true;
        if (thread.joinable())
            thread.join();
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
};

// The window's rows that show a client.
int rows_shown(fleet_host *h)
{
    std::string a;
    if (!harness_host_command(&h->host, "window \"Rig status\"", &a) ||
        harness_status_line(a).compare(0, 2, "ok") != 0)
        return -1;
    int n = 0;
    for (const std::string &line : harness_data_lines(a)) {
        std::string text;
        if (ctl_field(line, "text", &text) && text.find(" pid ") != std::string::npos)
            n++;
    }
    return n;
}

void per_report_row(const std::string &what, const bench_cpu_subject &with, const bench_cpu_subject &without,
                    double seconds)
{
    double a = 0, b = 0;
    for (size_t r = 0; r < with.with_server.size() && r < without.with_server.size(); r++) {
        a += with.with_server[r];
        b += without.with_server[r];
    }
    bench_add(what, bench_fmt("%.1f us", (a - b) / (CLIENTS * seconds) * 1e6),
              bench_fmt("%.0f reports", CLIENTS * seconds));
}

void server_rows(const bench_options &o)
{
    const std::string what = "rig status: server CPU";
    bench_cpu_subject s[SUBJECTS];
    std::string why;
    std::vector<uint16_t> ports;
    for (int i = 0; i < SUBJECTS; i++) {
        uint16_t id = (uint16_t)(0x9E70 + 2 * i);
        fleet_settings f = fleet_server(id);
        fleet_set(&f, "Autostart", "1");
        if (i != WITHOUT)
            fleet_set(&f, "RigStatus", "1");
        if (i != LISTENING)
            ports.push_back((uint16_t)(harness_socketid_port(id) + 1));
        if (!bench_cpu_subject_start(o, std::string("status-") + names[i], o.out + "/status", names[i],
                                     fleet_ini(f), true, &s[i], &why)) {
            bench_add(what, "not measured: " + why);
            return;
        }
    }
    reporters senders;
    if (!senders.start(ports)) {
        bench_add(what, "not measured: no sockets for the reporters");
        return;
    }
    harness_sleep_ms(5000);
    bool threads = true;
    for (bench_cpu_subject &x : s)
        threads = threads && bench_sync_thread_find(&x, &why);
    if (!threads)
        bench_add("rig status: sync thread", "not measured: " + why);
    bool measured = bench_cpu_rounds({&s[REPORTED], &s[LISTENING], &s[WITHOUT]}, o.cpu_s, o.rounds, &why);
    // The second window's figures, from the same hosts: the first window's
    // moved aside.
    bench_cpu_subject open[SUBJECTS];
    for (int i = 0; i < SUBJECTS; i++) {
        open[i].sync_name = s[i].sync_name;
        open[i].swap_figures(s[i]);
    }
    int rows = -1;
    if (measured && fleet_menu(&s[REPORTED].host, MENU_ID_RIG_STATUS)) {
        harness_sleep_ms(3000);
        rows = rows_shown(&s[REPORTED].host);
        measured = bench_cpu_rounds({&s[REPORTED], &s[LISTENING], &s[WITHOUT]}, o.cpu_s, o.rounds, &why);
    }
    for (int i = 0; i < SUBJECTS; i++) // closed back in s, open in open
        open[i].swap_figures(s[i]);
    senders.quit = true;
    for (bench_cpu_subject &x : s)
        harness_host_close(&x.host.host, 30000);
    if (!measured) {
        bench_add(what, "not measured: " + why);
        return;
    }
    std::string over = bench_fmt("rig status: server CPU over %.0f s", (double)o.cpu_s) +
                       bench_fmt(" (%.0f rounds), Interval 20", (double)std::max(o.rounds, 1));
    bench_cpu_ratio_rows(over + ", 16 clients reporting / RigStatus 0, window closed", s[REPORTED], s[WITHOUT],
                         "<= 1.02");
    bench_cpu_ratio_rows(over + ", RigStatus 1 and none reporting / RigStatus 0", s[LISTENING], s[WITHOUT],
                         "");
    per_report_row("rig status: one report, window closed, counting the wineserver", s[REPORTED], s[WITHOUT],
                   o.cpu_s);
    if (threads) {
        std::string thread_over = bench_fmt("rig status: over %.0f s, Interval 20", (double)o.cpu_s);
        bench_sync_thread_rows(thread_over + ", 16 clients reporting / RigStatus 0, window closed", s[REPORTED],
                               s[WITHOUT], CLIENTS, "report", true, "<= 1.02");
        bench_sync_thread_rows(thread_over + ", RigStatus 1 and none reporting / RigStatus 0", s[LISTENING],
                               s[WITHOUT], 0, "report", true, "");
    }
    bench_cpu_ratio_rows(over + ", 16 clients reporting / RigStatus 0, window open", open[REPORTED],
                         open[WITHOUT], "<= 1.02");
    per_report_row("rig status: one report, window open, counting the wineserver", open[REPORTED],
                   open[WITHOUT], o.cpu_s);
    if (threads)
        bench_sync_thread_rows(bench_fmt("rig status: over %.0f s, Interval 20", (double)o.cpu_s) +
                                   ", 16 clients reporting / RigStatus 0, window open",
                               open[REPORTED], open[WITHOUT], CLIENTS, "report", true, "<= 1.02");
    bench_add("rig status: rows the window showed", bench_fmt("%.0f", rows), "16 clients");
}

// The processor time, the program's and its wineserver's, of COUNT calls
// of one kind made alone (status_bench loop WHAT COUNT), in seconds; -1
// when it failed.
double loop_seconds(const bench_prefix &p, const char *what, int count)
{
    bench_cpu_snapshot w0 = bench_cpu_take(p.wineserver);
    rusage r0, r1;
    getrusage(RUSAGE_CHILDREN, &r0);
    std::string text;
    bool ran;
    {
        bench_in_prefix in(&p);
        ran = fleet_wine_run(fleet_win32_file("bench/status_bench.exe"), {"loop", what, std::to_string(count)},
                             600000, &text);
    }
    getrusage(RUSAGE_CHILDREN, &r1);
    double server = bench_cpu_between(w0, bench_cpu_take(p.wineserver));
    auto s = [](const timeval &t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; };
    double own = s(r1.ru_utime) - s(r0.ru_utime) + s(r1.ru_stime) - s(r0.ru_stime);
    return ran && server >= 0 ? own + server : -1;
}

// Each call's processor time, its wineserver's included: the loop less the
// same program making none (and the receive less the send that fed it).
void loop_rows(const bench_prefix &p)
{
    const int count = 20000;
    double none = loop_seconds(p, "empty", 0);
    double send = loop_seconds(p, "send", count), recv = loop_seconds(p, "recv", count);
    double empty = loop_seconds(p, "empty", count), fionread = loop_seconds(p, "fionread", count);
    if (none < 0 || send < 0 || recv < 0 || empty < 0 || fionread < 0) {
        bench_add("rig status: one call's processor time", "not measured: status_bench loop failed");
        return;
    }
    const char *by = "processor time, its wineserver's included";
    bench_add("rig status: a receive that takes a waiting report, processor time",
              bench_fmt("%.1f us", (recv - send) / count * 1e6), by);
    bench_add("rig status: a receive that finds nothing, processor time",
              bench_fmt("%.1f us", (empty - none) / count * 1e6), by);
    bench_add("rig status: ioctlsocket(FIONREAD), processor time", bench_fmt("%.1f us", (fionread - none) / count * 1e6),
              by);
    bench_add("rig status: a report's send (the reporter's side), processor time",
              bench_fmt("%.1f us", (send - none) / count * 1e6), by);
}

// What one report costs, piece by piece (status_bench.exe, in a prefix of
// its own, its wineserver counted).
void split_rows(const bench_options &o)
{
    bench_prefix p;
    std::string why, text;
    if (!bench_prefix_make(o.prefixes, "status-split", &p, &why)) {
        bench_add("rig status: one report's parts", "not measured: " + why);
        return;
    }
    bench_cpu_snapshot w0 = bench_cpu_take(p.wineserver);
    bool ran;
    {
        bench_in_prefix in(&p);
        ran = fleet_wine_run(fleet_win32_file("bench/status_bench.exe"), {"2000"}, 600000, &text);
    }
    double server_s = bench_cpu_between(w0, bench_cpu_take(p.wineserver));
    printf("%s\n", text.c_str());
    if (!ran) {
        bench_add("rig status: one report's parts", "not measured: status_bench failed");
        return;
    }
    struct part {
        const char *key, *what;
    } parts[] = {
        {"recv_us", "a receive that takes a waiting report"},
        {"recv_empty_us", "a receive that finds nothing (WSAEWOULDBLOCK)"},
        {"fionread_us", "ioctlsocket(FIONREAD), nothing waiting"},
        {"fionread_full_us", "ioctlsocket(FIONREAD), a report waiting"},
        {"parse_us", "the report's parse"},
        {"take_us", "the table's take (16 clients)"},
        {"publish_us", "the copy for the window (whole table)"},
        {"read_us", "the window's read of the copy"},
        {"rows_us", "the 16 rows' texts"},
        {"set_all_us", "setting 16 rows' texts, every one changed, painted"},
        {"set_one_us", "setting one row's text of 16, painted"},
        {"set_field_us", "setting 16 short fields (25 characters), painted"},
        {"paint_all_us", "16 rows painted by their window in one pass, statics hidden"},
        {"paint_one_us", "one row of 16 painted by its window, statics hidden"},
    };
    for (const part &x : parts)
        bench_add(std::string("rig status: ") + x.what, bench_fmt("%.2f us", bench_output_number(text, x.key)),
                  "wall time, its wineserver's included");
    bench_add("rig status: status_bench's wineserver over the run", bench_fmt("%.3f s", server_s));
    loop_rows(p);
}

} // namespace

void bench_status(const bench_options &o)
{
    split_rows(o);
    server_rows(o);
}
