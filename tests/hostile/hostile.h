/*
 * What the hostile-use tests share on top of the fleet helpers: the threads a
 * module has started in a host (the host's "threads" command), every message
 * box a host has shown, the host's log with its timestamps, and a clean exit
 * (status 0 and no fault reported by Wine).
 */
#ifndef SKYWEAVE_TESTS_HOSTILE_HOSTILE_H
#define SKYWEAVE_TESTS_HOSTILE_HOSTILE_H

#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/fleet/fleet.h"

namespace hostile {

/* The host's threads whose start routine lies in skyweavemod.dll, or -1 when
   the host did not answer. */
inline int module_threads(fleet_host *h)
{
    std::string a;
    if (!harness_host_command(&h->host, "threads", &a, 20000))
        return -1;
    int n = 0;
    for (const std::string &l : harness_data_lines(a))
        n += l.find("module=skyweavemod.dll") != std::string::npos;
    return n;
}

/* The text of every message box the host has shown so far. */
inline std::vector<std::string> box_texts(fleet_host *h)
{
    std::vector<std::string> out;
    for (const std::string &l : harness_data_lines(harness_cmd(&h->host, "msgbox all"))) {
        std::string text;
        if (ctl_field(l, "text", &text))
            out.push_back(text);
    }
    return out;
}

/* The boxes among them whose text contains the piece. */
inline std::string boxes_with(fleet_host *h, const std::string &piece)
{
    std::string out;
    for (const std::string &t : box_texts(h))
        if (t.find(piece) != std::string::npos)
            out += "[" + t + "] ";
    return out;
}

/* The timestamp (ms, the hosts' clock) of the first line of simhost.log at
   or after `after` that contains the piece; -1 when there is none yet. */
inline double log_time(fleet_host *h, const std::string &piece, double after = 0)
{
    std::string log = harness_read_file(h->dir + "/simhost.log");
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(at, end - at);
        at = end + 1;
        if (line.find(piece) == std::string::npos)
            continue;
        double t = atof(line.c_str());
        if (t >= after)
            return t;
    }
    return -1;
}

/* How many lines of simhost.log contain the piece. */
inline int log_count(fleet_host *h, const std::string &piece)
{
    std::string log = harness_read_file(h->dir + "/simhost.log");
    int n = 0;
    for (size_t at = log.find(piece); at != std::string::npos; at = log.find(piece, at + 1))
        n++;
    return n;
}

/* Waits for a log line with the piece stamped at or after `after`; its time,
   or -1 after timeout_ms. */
inline double wait_log(fleet_host *h, const std::string &piece, double after, int timeout_ms)
{
    double end = harness_clock_ms() + timeout_ms;
    for (;;) {
        double t = log_time(h, piece, after);
        if (t >= 0 || harness_clock_ms() > end)
            return t;
        harness_sleep_ms(5);
    }
}

/* Posts the menu command and gives the time (ms) from the post until the
   module's box with the text opened (the host's log, on the shared clock);
   the box is then answered and waited out. When none has come after slow_ms,
   on_slow runs (if given) and the wait goes on, up to wait_ms in all. -1 when
   no box came. */
inline double box_after(fleet_host *h, int command, const std::string &text, int slow_ms,
                        int wait_ms, const std::function<void()> &on_slow = nullptr)
{
    double t0 = harness_clock_ms();
    if (!fleet_menu(h, command))
        return -1;
    std::string a, seq;
    bool slow = false;
    for (;;) {
        if (harness_host_command(&h->host, "msgbox wait 500", &a, 20000) &&
            a.find(text) != std::string::npos) {
            harness_field(a, "seq", &seq);
            break;
        }
        double waited = harness_clock_ms() - t0;
        if (waited > slow_ms && !slow) {
            slow = true;
            if (on_slow)
                on_slow();
        }
        if (waited > wait_ms)
            return -1;
    }
    double opened = log_time(h, "msgbox " + seq + " opened", t0);
    harness_cmd(&h->host, "msgbox answer ok " + seq);
    while (harness_cmd(&h->host, "msgbox list").find("seq=" + seq + " kind=msgbox open=1") !=
           std::string::npos)
        harness_sleep_ms(20);
    return opened < 0 ? -1 : opened - t0;
}

/* What Wine printed about a fault of the host process ("" when nothing). */
inline std::string wine_fault(fleet_host *h)
{
    std::string out = harness_read_file(h->dir + "/simhost.out");
    for (const char *sign : {"page fault", "Unhandled", "exception"}) {
        size_t at = out.find(sign);
        if (at != std::string::npos)
            return out.substr(at > 200 ? at - 200 : 0, 600);
    }
    return "";
}

/* Closes the host: 1 when it exited with status 0 within timeout_ms, no
   thread of the module was still running when the host freed it (the host
   logs any such thread, whether or not it would have crashed in time) and
   Wine reported no fault. The host is killed otherwise. */
inline int clean_exit(fleet_host *h, int timeout_ms, std::string *why)
{
    int ok = harness_host_close(&h->host, timeout_ms);
    std::string fault = wine_fault(h);
    int left = log_count(h, "of its threads still running");
    why->clear();
    if (!ok)
        *why = "no exit with status 0 (status " + std::to_string(h->host.exit_status) + ")";
    if (left)
        *why += " a thread of the module was still running when the host freed it;";
    if (!fault.empty())
        *why += " Wine reported: " + fault;
    harness_host_kill(&h->host);
    return ok && !left && fault.empty();
}

} // namespace hostile

#endif
