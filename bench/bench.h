// What the sections of skyweave_bench share: the one table of figures, the
// formatting of its cells, percentiles, processor time of a process (to the
// nanosecond), Wine prefixes of a subject's own (so that a wineserver serves
// one subject alone and its time can be counted with it), and the Win32
// programs of the bench (programs/) under Wine.
#ifndef SKYWEAVE_BENCH_BENCH_H
#define SKYWEAVE_BENCH_BENCH_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "bench/percentile.h"
#include "tests/fleet/fleet.h"

// ---- the table
// One row: what, its value, what it is measured against, the ratio, the target.
void bench_add(const std::string &what, const std::string &value, const std::string &reference = "",
               const std::string &ratio = "", const std::string &target = "");
void bench_print_table(void);
std::string bench_fmt(const char *format, double v);
double bench_median(std::vector<double> v);

// ---- processor time
// A process's processor time at one moment: per thread to the nanosecond
// (schedstat) and to the clock tick (stat), and the whole process to the tick
// (utime + stime, ended threads included).
struct bench_thread_figures {
    double exact_s;      // schedstat: time on a processor
    double ticks_s;      // stat: utime + stime
    double runs;         // schedstat: times it was run (about its wake-ups)
    std::string name;    // comm: the name the thread goes by
};
struct bench_cpu_snapshot {
    bool ok = false;
    double process_ticks_s = 0;
    std::map<pid_t, bench_thread_figures> threads;
};
bench_cpu_snapshot bench_cpu_take(pid_t pid);
// The time used between two snapshots, in seconds: the threads alive at both
// to the nanosecond, what threads that came or went used to the clock tick;
// -1 when either snapshot failed.
double bench_cpu_between(const bench_cpu_snapshot &from, const bench_cpu_snapshot &to);
// How many times the threads alive at both were run in between.
double bench_runs_between(const bench_cpu_snapshot &from, const bench_cpu_snapshot &to);
// The busiest threads alive at both, as "tid name seconds" by falling time, at
// most `most` of them: where a process's time goes.
std::string bench_threads_between(const bench_cpu_snapshot &from, const bench_cpu_snapshot &to, int most);

// ---- prefixes of a subject's own
struct bench_prefix {
    std::string path;
    pid_t wineserver = -1;
};
// <parent>/<name>: a copy of the run's prefix ($WINEPREFIX; files linked, the
// registry copied) with its wineserver running (started with its streams
// closed), inside the run's network namespace. Made once; a wineserver that
// has ended is started again. 1/0 with *why.
int bench_prefix_make(const std::string &parent, const std::string &name, bench_prefix *p,
                      std::string *why);
// Ends the wineserver of every prefix made (also at exit).
void bench_prefixes_end(void);
// While it lives, the processes started (hosts, helpers) get this prefix.
struct bench_in_prefix {
    explicit bench_in_prefix(const bench_prefix *p);
    ~bench_in_prefix();
    std::string saved;
    bool had = false;
};

// ---- hosts side by side, their processor time in rounds
// A subject of a CPU comparison: one host in a prefix of its own, its
// processor time round by round, alone and counting its wineserver.
struct bench_cpu_subject {
    bench_prefix prefix;
    fleet_host host;
    std::vector<double> alone, with_server; // seconds, one per round
    std::vector<double> round_s;            // each round's length, seconds
    // The sync thread, once bench_sync_thread_find has found it: its Linux
    // thread id, and each round's time on a processor and runs.
    pid_t sync_tid = -1;
    std::string sync_name;
    std::vector<double> sync_s, sync_runs;
    // Another set of rounds' figures in place of these (the host stays).
    void swap_figures(bench_cpu_subject &o);
};
struct bench_options;
// The host started in <prefixes>/<prefix_name>, in folder dir, without the
// host's 1 ms position watcher (most of a bare host's time, which would
// swamp what is compared with its noise); 1/0 with *why.
int bench_cpu_subject_start(const bench_options &o, const std::string &prefix_name, const std::string &dir,
                            const std::string &name, const std::string &ini, bool flight,
                            bench_cpu_subject *s, std::string *why);
// Every subject over the same `seconds`, in `rounds` rounds (at least one),
// each round's time appended to its figures; 1/0 with *why when one is gone.
int bench_cpu_rounds(const std::vector<bench_cpu_subject *> &s, double seconds, int rounds,
                     std::string *why);
// Two rows, `what` followed by ", process alone" and ", counting its
// wineserver": with ÷ without over the whole window, and the spread of the
// rounds' ratios.
void bench_cpu_ratio_rows(const std::string &what, const bench_cpu_subject &with,
                          const bench_cpu_subject &without, const std::string &target);
// The host's sync thread made known by name: the one thread whose start
// routine lies in skyweavemod.dll (the host's "threads"; with no smoothing
// and no force-update thread there is no other) is named "w<Windows id>"
// ("threads name"), which Wine passes on to its Linux thread, and found
// among the process's threads by that name: no guess by its pace. From
// then on bench_cpu_rounds takes its time too. 1/0 with *why.
int bench_sync_thread_find(bench_cpu_subject *s, std::string *why);
// The rows of the sync threads' time, `with` against `without`, over the
// same rounds (both found): the time a second of each and their runs a
// second (which tell the thread picked: the engine's pace), the difference,
// and the difference for each of `units` (over the whole window, named
// `unit`); then that difference as a share of `without`'s own figure, the
// process alone and counting its wineserver, round by round as 1 + share,
// with the mean and its standard error, against `target`. With
// `add_wineserver`, the figure counting the wineserver adds the
// wineservers' own difference (process level: what a thread asks of its
// wineserver cannot be put on that thread), printed in a row of its own.
void bench_sync_thread_rows(const std::string &what, const bench_cpu_subject &with,
                            const bench_cpu_subject &without, double units, const std::string &unit,
                            bool add_wineserver, const std::string &target);

// ---- the bench's Win32 programs
// `wine <win32>/bench/EXE ARGS...` started in dir (or here when empty), output
// into `log`. The pid of the Windows process, or -1.
pid_t bench_wine_start(const std::string &exe, const std::vector<std::string> &args,
                       const std::string &dir, const std::string &log);
// "key=" number in a helper's output, or `fallback`.
double bench_output_number(const std::string &text, const std::string &key, double fallback = -1);

// ---- the sections (each adds its rows)
struct bench_options {
    std::string out;        // host folders and logs
    std::string prefixes;   // where the prefixes of a subject's own go
    int latency_s = 30;
    int cpu_s = 60;
    int rate_s = 10;
    int alloc_s = 20;
    int sleep_s = 20;
    int rounds = 3;         // CPU and rate: the window is taken in rounds
    int holds = 300;        // hold latency: requests per figure
    int smooth_s = 150;     // smooth following: the tour's length
    std::string smooth_flight_periods = "20,1"; // the tours' flight periods, ms
    // the tours' ways of waiting: off (as Wine waits), on (every host under the
    // model of the Windows timer, SKYWEAVE_TIMER_MODEL), coarse (the same with
    // the module's timeBeginPeriod failing)
    std::string smooth_timer_models = "off";
};
void bench_latency(const bench_options &o);   // skyweave_bench.cpp
void bench_ipc(const bench_options &o);       // skyweave_bench.cpp
void bench_cpu(const bench_options &o);       // section_cpu.cpp
void bench_rate(const bench_options &o);      // section_rate.cpp
void bench_alloc(const bench_options &o);     // section_alloc.cpp
void bench_hold(const bench_options &o);      // section_hold.cpp
void bench_sleep(const bench_options &o);     // section_sleep.cpp
void bench_smooth(const bench_options &o);    // section_smooth.cpp
void bench_weather(const bench_options &o);   // section_weather.cpp
void bench_key(const bench_options &o);       // section_key.cpp
void bench_status(const bench_options &o);    // section_status.cpp
void bench_smooth_cpu(const bench_options &o);  // section_smooth_cpu.cpp, from bench_smooth
void bench_smooth_list(const bench_options &o); // section_smooth_list.cpp, from bench_smooth

#endif
