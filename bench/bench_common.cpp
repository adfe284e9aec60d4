// The table, processor time, prefixes of a subject's own and the bench's
// Win32 programs, for every section of skyweave_bench (see bench.h).
#include "bench/bench.h"

#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

struct row {
    std::string what, value, reference, ratio, target;
};
// Filled by bench_add and printed by bench_print_table in the order of adding; nothing removes a
// row.
std::vector<row> rows;

// One entry for each path. Ending a wineserver goes by the path alone, so the pid kept here may be
// that of an earlier wineserver.
std::vector<bench_prefix> made;

// Makes one shell word of a path for system(). A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The wineserver that serves the prefix: its working folder is the server
// folder Wine names after the prefix's device and inode.
pid_t find_wineserver(const std::string &prefix)
{
    struct stat st;
    if (stat(prefix.c_str(), &st) != 0)
        return -1;
    // Both numbers in lower-case hex without leading zeros: device 0x801 and inode 0x1234 give
    // "/server-801-1234".
    char suffix[96];
    snprintf(suffix, sizeof suffix, "/server-%llx-%llx", (unsigned long long)st.st_dev,
             (unsigned long long)st.st_ino);
    DIR *d = opendir("/proc");
    if (!d)
        return -1;
    pid_t found = -1;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::string base = std::string("/proc/") + e->d_name;
        // Only the first ten characters are compared, so the newline that ends comm, or a longer
        // name such as wineserver64, still matches.
        if (harness_read_file(base + "/comm").compare(0, 10, "wineserver") != 0)
            continue;
        char cwd[4096];
        // readlink does not end the string, so one byte is kept free for the zero set below. It
        // fails for a process that has ended or belongs to another user, which is then passed
        // over.
        ssize_t n = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
        if (n <= 0)
            continue;
        cwd[n] = 0;
        // Only the end of the path is compared; the folder in front of it does not matter.
        size_t len = strlen(suffix);
        if ((size_t)n >= len && strcmp(cwd + n - len, suffix) == 0) {
            found = (pid_t)atoi(e->d_name);
            break;
        }
    }
    closedir(d);
    return found;
}

void end_all(void)
{
    bench_prefixes_end();
}

} // namespace

void bench_add(const std::string &what, const std::string &value, const std::string &reference,
               const std::string &ratio, const std::string &target)
{
    rows.push_back({what, value, reference, ratio, target});
    printf("bench: %s = %s %s %s %s\n", what.c_str(), value.c_str(), reference.c_str(), ratio.c_str(),
           target.c_str());
    // Pushed out at once, so that the figures taken so far are in a redirected log even if a later
    // section crashes.
    fflush(stdout);
}

void bench_print_table(void)
{
    // The starting widths are the lengths of the headings: measure 7, value 5, reference 9, ratio
    // 5. The target comes last and needs no padding.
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

// The format must take exactly one double; a result longer than 255 characters is cut.
std::string bench_fmt(const char *format, double v)
{
    char b[256];
    snprintf(b, sizeof b, format, v);
    return b;
}

double bench_median(std::vector<double> v)
{
    return bench_percentile(v, 0.5);
}

// utime + stime of a stat line, in seconds.
static double stat_seconds(const std::string &stat)
{
    // The name stands in parentheses and may itself hold spaces or a ')', so fields are counted
    // from the last one.
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos)
        return -1;
    // fields after the name: state(3) ... utime(14) stime(15)
    const char *p = stat.c_str() + close_paren + 2;
    // Each pass steps over one field: eleven passes lead from field 3 to field 14.
    for (int field = 3; field < 14 && *p; field++) {
        p = strchr(p, ' ');
        if (!p)
            return -1;
        p++;
    }
    char *end;
    // The first call leaves end at the blank after utime, where the second goes on to stime. With
    // 100 ticks a second, 250 and 50 make 3.0 s.
    unsigned long long utime = strtoull(p, &end, 10);
    unsigned long long stime = strtoull(end, nullptr, 10);
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

bench_cpu_snapshot bench_cpu_take(pid_t pid)
{
    bench_cpu_snapshot s;
    if (pid <= 0)
        return s;
    std::string base = "/proc/" + std::to_string(pid);
    s.process_ticks_s = stat_seconds(harness_read_file(base + "/stat"));
    DIR *d = opendir((base + "/task").c_str());
    if (!d || s.process_ticks_s < 0) {
        if (d)
            closedir(d);
        return s;
    }
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string t = base + "/task/" + e->d_name;
        std::string sched = harness_read_file(t + "/schedstat");
        double ticks = stat_seconds(harness_read_file(t + "/stat"));
        if (sched.empty() || ticks < 0)
            continue; // ended meanwhile
        // "on-cpu-ns wait-ns runs"
        char *end;
        // Nanoseconds to seconds: 1500000000 becomes 1.5.
        double exact = (double)strtoull(sched.c_str(), &end, 10) / 1e9;
        // The waiting time is read only to move end on to the third number.
        strtoull(end, &end, 10);
        double runs = (double)strtoull(end, nullptr, 10);
        std::string name = harness_read_file(t + "/comm");
        // comm ends in a newline, which would break the one-line list of bench_threads_between.
        while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
            name.pop_back();
        s.threads[(pid_t)atoi(e->d_name)] = {exact, ticks, runs, name};
    }
    closedir(d);
    s.ok = true;
    return s;
}

double bench_cpu_between(const bench_cpu_snapshot &from, const bench_cpu_snapshot &to)
{
    if (!from.ok || !to.ok)
        return -1;
    // The remainder in ticks belongs to threads missing from either snapshot. If the threads at
    // both used 1.2345 s exactly and 1.23 s by ticks, while the process grew by 1.50 s, the result
    // is 1.2345 + (1.50 - 1.23) = 1.5045 s.
    double fine = 0, coarse = 0;
    for (const auto &t : to.threads) {
        auto f = from.threads.find(t.first);
        if (f == from.threads.end())
            continue;
        fine += t.second.exact_s - f->second.exact_s;
        coarse += t.second.ticks_s - f->second.ticks_s;
    }
    return fine + ((to.process_ticks_s - from.process_ticks_s) - coarse);
}

// A failed snapshot holds no threads, so it gives 0 here and not -1.
double bench_runs_between(const bench_cpu_snapshot &from, const bench_cpu_snapshot &to)
{
    double runs = 0;
    for (const auto &t : to.threads) {
        auto f = from.threads.find(t.first);
        if (f != from.threads.end())
            runs += t.second.runs - f->second.runs;
    }
    return runs;
}

int bench_prefix_make(const std::string &parent, const std::string &name, bench_prefix *p,
                      std::string *why)
{
    const char *run = getenv("WINEPREFIX");
    if (!run || !*run) {
        *why = "no WINEPREFIX (run through tools/bench.sh)";
        return 0;
    }
    std::string folder = parent;
    if (folder.empty() || folder[0] != '/') {
        char here[4096];
        if (!getcwd(here, sizeof here)) {
            *why = "no current folder";
            return 0;
        }
        folder = std::string(here) + "/" + folder; // Wine wants a prefix by its whole path
    }
    p->path = folder + "/" + name;
    struct stat st;
    // The marker is not written by this function; it can only arrive with the copy. Without it the
    // folder is removed and copied afresh.
    if (stat((p->path + "/.skyweave-ready").c_str(), &st) != 0) {
        // Files linked (the prefix is read, not written, by what runs in it),
        // the registry copied (the wineserver writes it back).
        std::string c = "rm -rf " + quoted(p->path) + " && mkdir -p " + quoted(folder) + " && cp -al " +
                        quoted(run) + " " + quoted(p->path) + " && for f in " + quoted(run) +
                        "/*.reg; do cp --remove-destination \"$f\" " + quoted(p->path) + "/; done";
        // The old folder must go first, or cp would put the copy inside it. Hard links need both
        // prefixes on one file system. The registry files are links too at first, so
        // --remove-destination unlinks each before copying; otherwise cp would refuse, source and
        // target being the same file.
        if (system(c.c_str()) != 0) {
            *why = "cannot copy the prefix into " + p->path;
            return 0;
        }
    }
    p->wineserver = find_wineserver(p->path);
    // The -p option keeps the wineserver alive when no client is left. The assignment is repeated
    // because it holds for one command only, and after the semicolon only the exit status of wine
    // counts. With its streams redirected, the lasting wineserver does not hold the bench's output
    // open.
    if (p->wineserver < 0) {
        std::string env = "WINEPREFIX=" + quoted(p->path) + " ";
        std::string c = env + "wineserver -p </dev/null >/dev/null 2>&1; " + env +
                        "wine cmd /c exit </dev/null >/dev/null 2>&1";
        if (system(c.c_str()) != 0 || (p->wineserver = find_wineserver(p->path)) < 0) {
            *why = "no wineserver for " + p->path;
            return 0;
        }
    }
    static bool registered;
    if (!registered) {
        registered = true;
        atexit(end_all);
    }
    // A repeated call has refreshed *p by now and must not list the path twice.
    for (const bench_prefix &m : made)
        if (m.path == p->path)
            return 1;
    made.push_back(*p);
    return 1;
}

void bench_prefixes_end(void)
{
    for (const bench_prefix &p : made) {
        std::string c = "WINEPREFIX=" + quoted(p.path) + " wineserver -k </dev/null >/dev/null 2>&1";
        if (system(c.c_str()) != 0) {
            // already gone
        }
    }
    // With the list empty, the call at exit does nothing after an explicit one, unless prefixes
    // were made in between.
    made.clear();
}

// The environment belongs to the whole process, so nested objects must end in reverse order. The
// old value is copied because setenv may invalidate the pointer from getenv.
bench_in_prefix::bench_in_prefix(const bench_prefix *p)
{
    const char *now = getenv("WINEPREFIX");
    had = now != nullptr;
    if (had)
        saved = now;
    setenv("WINEPREFIX", p->path.c_str(), 1);
}

bench_in_prefix::~bench_in_prefix()
{
    // A variable that was unset is removed again, not left as an empty string.
    if (had)
        setenv("WINEPREFIX", saved.c_str(), 1);
    else
        unsetenv("WINEPREFIX");
}

pid_t bench_wine_start(const std::string &exe, const std::vector<std::string> &args,
                       const std::string &dir, const std::string &log)
{
    const char *wine = getenv("WINE");
    std::vector<std::string> argv = {wine && *wine ? wine : "wine", fleet_win32_file("bench/" + exe)};
    argv.insert(argv.end(), args.begin(), args.end());
    return harness_spawn(argv, dir, log);
}

double bench_output_number(const std::string &text, const std::string &key, double fallback)
{
    std::string k = key + "=";
    // The key must begin the text or follow a blank or newline, so "us" is not found in
    // "p99_us=5". atof stops at the first character that is no number: "allocs=12 start=x" gives
    // 12.
    for (size_t at = text.find(k); at != std::string::npos; at = text.find(k, at + 1))
        if (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n')
            return atof(text.c_str() + at + k.size());
    return fallback;
}

std::string bench_threads_between(const bench_cpu_snapshot &from, const bench_cpu_snapshot &to, int most)
{
    std::vector<std::pair<double, std::string>> used;
    for (const auto &t : to.threads) {
        auto f = from.threads.find(t.first);
        if (f != from.threads.end())
            used.push_back({t.second.exact_s - f->second.exact_s,
                            std::to_string(t.first) + " " + t.second.name});
    }
    // Sorted by the exact time, the largest first; ticks would be too coarse to rank threads that
    // are nearly idle.
    std::sort(used.begin(), used.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::string out;
    for (int i = 0; i < (int)used.size() && i < most; i++) {
        char line[96];
        snprintf(line, sizeof line, "%s%s %.3f s", out.empty() ? "" : ", ", used[i].second.c_str(), used[i].first);
        out += line;
    }
    return out;
}

int bench_cpu_subject_start(const bench_options &o, const std::string &prefix_name, const std::string &dir,
                            const std::string &name, const std::string &ini, bool flight,
                            bench_cpu_subject *s, std::string *why)
{
    if (!bench_prefix_make(o.prefixes, prefix_name, &s->prefix, why))
        return 0;
    bench_in_prefix in(&s->prefix);
    if (!fleet_start(&s->host, dir, name, ini, HARNESS_MOD_ALL, flight, why, {"--watch-period", "0"}))
        return 0;
    if (s->host.linux_pid <= 0) {
        *why = name + ": no process id";
        return 0;
    }
    return 1;
}

int bench_cpu_rounds(const std::vector<bench_cpu_subject *> &s, double seconds, int rounds,
                     std::string *why)
{
    if (rounds < 1)
        rounds = 1;
    std::vector<bench_cpu_snapshot> p(s.size()), w(s.size());
    std::vector<double> at(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        p[i] = bench_cpu_take(s[i]->host.linux_pid);
        at[i] = harness_clock_ms();
        w[i] = bench_cpu_take(s[i]->prefix.wineserver);
    }
    for (int r = 0; r < rounds; r++) {
        harness_sleep_ms((int)(seconds * 1000 / rounds));
        for (size_t i = 0; i < s.size(); i++) {
            bench_cpu_snapshot pn = bench_cpu_take(s[i]->host.linux_pid);
            double now = harness_clock_ms();
            bench_cpu_snapshot wn = bench_cpu_take(s[i]->prefix.wineserver);
            double own = bench_cpu_between(p[i], pn), its = bench_cpu_between(w[i], wn);
            if (own < 0 || its < 0) {
                *why = s[i]->host.name + (own < 0 ? " is gone" : ": its wineserver is gone");
                return 0;
            }
            s[i]->alone.push_back(own);
            s[i]->with_server.push_back(own + its);
            s[i]->round_s.push_back((now - at[i]) / 1000.0);
            if (s[i]->sync_tid > 0) {
                auto a = p[i].threads.find(s[i]->sync_tid), b = pn.threads.find(s[i]->sync_tid);
                if (a == p[i].threads.end() || b == pn.threads.end()) {
                    *why = s[i]->host.name + ": its sync thread is gone";
                    return 0;
                }
                s[i]->sync_s.push_back(b->second.exact_s - a->second.exact_s);
                s[i]->sync_runs.push_back(b->second.runs - a->second.runs);
            }
            p[i] = pn;
            w[i] = wn;
            at[i] = now;
        }
    }
    return 1;
}

void bench_cpu_ratio_rows(const std::string &what, const bench_cpu_subject &with,
                          const bench_cpu_subject &without, const std::string &target)
{
    for (bool with_server : {false, true}) {
        const std::vector<double> &a = with_server ? with.with_server : with.alone;
        const std::vector<double> &b = with_server ? without.with_server : without.alone;
        double ta = 0, tb = 0, lo = 1e9, hi = -1e9, sum = 0, squares = 0;
        size_t n = 0;
        for (size_t r = 0; r < a.size() && r < b.size(); r++, n++) {
            ta += a[r];
            tb += b[r];
            double q = b[r] > 0 ? a[r] / b[r] : 0;
            lo = std::min(lo, q);
            hi = std::max(hi, q);
            sum += q;
            squares += q * q;
        }
        // the standard error of the rounds' mean ratio: what the noise leaves
        // of the figure
        double mean = n ? sum / (double)n : 0;
        double variance = n > 1 ? std::max(0.0, (squares - n * mean * mean) / (double)(n - 1)) : 0;
        double error = sqrt(variance / (double)std::max<size_t>(n, 1));
        char ratio[96];
        snprintf(ratio, sizeof ratio, "%.3f (rounds %.3f-%.3f, mean %.3f +- %.3f)", tb > 0 ? ta / tb : 0, lo, hi,
                 mean, error);
        bench_add(what + (with_server ? ", counting its wineserver" : ", process alone"),
                  bench_fmt("%.3f s", ta), bench_fmt("without %.3f s", tb), ratio, target);
    }
}
