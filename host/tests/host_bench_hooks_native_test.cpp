// What the host offers the benchmarks, under Wine. heapcount: the heap
// requests of a named module are counted on the thread that made them (a
// thread the module started, found by its start address), not on threads that
// never called into that module; patching twice changes nothing but starts
// the counts again; a module that is not loaded is refused. --watch-period 0:
// no position watcher, so a new block is written but no change is noted.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>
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

} // namespace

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
