// What the host offers the benchmarks, under Wine. heapcount: the heap
// requests of a named module are counted on the thread that made them (a
// thread the module started, found by its start address), not on threads that
// never called into that module; patching twice changes nothing but starts
// the counts again; a module that is not loaded is refused. --watch-period 0:
// no position watcher, so a new block is written but no change is noted.
// threads name: the one thread named gets that name on Linux, and it is the
// thread the module started (it runs every 20 ms), not another.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include "tests/fleet/fleet.h"
#include "tests/harness/harness.h"

namespace {

// allocs= and bytes= of the first thread whose line has `start`, -1 when none.
void counts_of(const std::string &answer, const std::string &start, int64_t *allocs, int64_t *bytes)
{
    *allocs = *bytes = -1;
    for (const std::string &l : harness_data_lines(answer))
        if (l.find("start=" + start) != std::string::npos) {
            ctl_field_number(l, "allocs", allocs);
            ctl_field_number(l, "bytes", bytes);
            return;
        }
}

// The Linux threads of a process whose comm is `name`, and their runs so far.
std::vector<std::pair<pid_t, double>> threads_named(pid_t pid, const std::string &name)
{
    std::vector<std::pair<pid_t, double>> out;
    std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(base.c_str());
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string t = base + "/" + e->d_name;
        std::string comm = harness_read_file(t + "/comm");
        while (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm != name)
            continue;
        std::string sched = harness_read_file(t + "/schedstat"); // "on-cpu wait runs"
        size_t last = sched.rfind(' ');
        out.push_back({(pid_t)atoi(e->d_name), last == std::string::npos ? -1 : atof(sched.c_str() + last + 1)});
    }
    closedir(d);
    return out;
}

} // namespace

TEST(ThreadName, NamesTheThreadAskedForOnLinuxAndNoOther)
{
    std::string dir;
    ASSERT_EQ(harness_make_folder(harness_test_dir("threadname"), "host", 0, nullptr, &dir), 1);
    ASSERT_EQ(harness_add_module(dir, harness_win32_dir() + "/host/tests/heapmod.dll"), 1);
    HarnessHost h;
    ASSERT_EQ(harness_host_start(&h, dir, {"--watch-period", "0"}), 1) << harness_read_file(dir + "/simhost.out");
    std::string a;
    ASSERT_EQ(harness_host_command(&h, "wait modules 60000", &a), 1) << a;
    pid_t pid = fleet_linux_pid(h.pid);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(harness_host_command(&h, "threads", &a), 1) << a;
    std::string tid, ui;
    for (const std::string &l : harness_data_lines(a)) {
        if (l.find("module=heapmod.dll") != std::string::npos)
            ctl_field(l, "tid", &tid);
        if (l.find("ui=1") != std::string::npos)
            ctl_field(l, "tid", &ui);
    }
    ASSERT_FALSE(tid.empty()) << a;
    ASSERT_FALSE(ui.empty()) << a;
    struct {
        std::string line, answer;
        bool ok;
    } cases[] = {
        {"threads name", "err syntax", false},
        {"threads name x1", "err syntax", false},
        {"threads name 4000000000", "err notfound", false},
        {"threads name " + tid, "ok name=w" + tid, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(harness_host_command(&h, c.line, &a), c.ok ? 1 : 0) << c.line << ": " << a;
        EXPECT_EQ(harness_status_line(a).compare(0, c.answer.size(), c.answer), 0) << c.line << ": " << a;
    }
    // one Linux thread has the name, not the process's first one, and it is
    // the module's: it wakes every 20 ms (at least 5 a second even on a
    // loaded machine), where the user-interface thread, named next, waits
    std::vector<std::pair<pid_t, double>> named = threads_named(pid, "w" + tid);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_NE(named[0].first, pid);
    double t0 = harness_clock_ms();
    harness_sleep_ms(2000);
    std::vector<std::pair<pid_t, double>> later = threads_named(pid, "w" + tid);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].first, named[0].first);
    EXPECT_GE(later[0].second - named[0].second, (harness_clock_ms() - t0) / 1000.0 * 5);
    ASSERT_EQ(harness_host_command(&h, "threads name " + ui, &a), 1) << a;
    EXPECT_EQ(threads_named(pid, "w" + tid).size(), 1u) << "the first name stays";
    EXPECT_EQ(threads_named(pid, "w" + ui).size(), 1u);
    EXPECT_EQ(harness_host_close(&h), 1);
}

TEST(HeapCount, CountsTheModulesRequestsOnTheThreadThatMadeThem)
{
    std::string dir;
    ASSERT_EQ(harness_make_folder(harness_test_dir("heapcount"), "host", 0, nullptr, &dir), 1);
    ASSERT_EQ(harness_add_module(dir, harness_win32_dir() + "/host/tests/heapmod.dll"), 1);
    HarnessHost h;
    ASSERT_EQ(harness_host_start(&h, dir, {}), 1) << harness_read_file(dir + "/simhost.out");
    std::string a;
    ASSERT_EQ(harness_host_command(&h, "wait modules 60000", &a), 1) << a;

    EXPECT_EQ(harness_host_command(&h, "heapcount start nosuch.dll", &a), 0) << a;
    ASSERT_EQ(harness_host_command(&h, "heapcount start heapmod.dll", &a), 1) << a;
    EXPECT_GE(harness_field_number(a, "patched", -1), 2) << "malloc and HeapAlloc at least: " << a;
    // two requests (100 and 64 bytes) every 20 ms or so, read until there are
    // 20 of them, however long a loaded machine takes
    int64_t allocs = 0, bytes = 0, ui_allocs = 0, ui_bytes = 0;
    double give_up = harness_clock_ms() + 60000;
    do {
        harness_sleep_ms(100);
        ASSERT_EQ(harness_host_command(&h, "heapcount", &a), 1) << a;
        counts_of(a, "heapmod.dll+", &allocs, &bytes);
        counts_of(a, "ui", &ui_allocs, &ui_bytes);
    } while (allocs < 20 && harness_clock_ms() < give_up);
    EXPECT_GE(allocs, 20) << a;
    EXPECT_GE(bytes, allocs * 64) << "the sizes asked for are counted: " << a;
    EXPECT_LE(bytes, allocs * 100) << a;
    EXPECT_EQ(ui_allocs, 0) << "the user-interface thread never called into the module: " << a;
    EXPECT_GE(harness_field_number(a, "allocs", -1), allocs) << a;

    ASSERT_EQ(harness_host_command(&h, "heapcount start heapmod.dll", &a), 1) << a;
    EXPECT_EQ(harness_field_number(a, "patched", -1), 0) << "patched once only: " << a;
    ASSERT_EQ(harness_host_command(&h, "heapcount", &a), 1) << a;
    int64_t again;
    counts_of(a, "heapmod.dll+", &again, &bytes);
    EXPECT_GE(again, 0) << a;
    EXPECT_LT(again, allocs) << "the counts start again: " << a;
    EXPECT_EQ(harness_host_close(&h), 1);
}

TEST(WatchPeriod, ZeroLeavesTheWatcherOutAndTheDefaultKeepsIt)
{
    for (bool watching : {false, true}) {
        std::string dir;
        ASSERT_EQ(harness_make_folder(harness_test_dir(watching ? "watch-1" : "watch-0"), "host", 0, nullptr,
                                      &dir),
                  1);
        HarnessHost h;
        std::vector<std::string> args;
        if (!watching)
            args = {"--watch-period", "0"};
        ASSERT_EQ(harness_host_start(&h, dir, args), 1) << harness_read_file(dir + "/simhost.out");
        std::string a;
        ASSERT_EQ(harness_host_command(&h, "poslog clear", &a), 1) << a;
        ASSERT_EQ(harness_host_command(&h, "pos set 10 20 300 1 2 3", &a), 1) << a;
        // the default watcher looks every 1 ms: a change within a second, or
        // none at all without it
        int64_t changes = 0;
        for (int i = 0; i < 50 && changes == 0; i++) {
            harness_sleep_ms(20);
            ASSERT_EQ(harness_host_command(&h, "poslog", &a), 1) << a;
            changes = harness_field_number(a, "changes", -1);
        }
        EXPECT_EQ(harness_field_number(a, "writes", -1), 1) << a;
        EXPECT_EQ(changes, watching ? 1 : 0) << a;
        EXPECT_EQ(harness_host_close(&h), 1) << "the host ends with or without its watcher";
    }
}
