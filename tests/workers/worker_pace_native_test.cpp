// The workers' pace: no worker ever waits zero-length or spins above normal
// priority, whatever the settings; each worker's priority and shortest wait
// for a table of settings; and a blocking client flooded with datagrams that
// are already waiting pauses within its bound.
#include <gtest/gtest.h>

#include <algorithm>

#include "module/base/worker_pace.h"

namespace {

settings_record record(int32_t role, uint32_t non_blocking, uint16_t interval, uint8_t priority)
{
    settings_record s = {};
    s.Role = role;
    s.NonBlockingMode = non_blocking;
    s.Interval = interval;
    s.Priority = priority;
    s.SmoothingRate = 100;
    return s;
}

const worker_kind KINDS[] = {WORKER_SYNC, WORKER_PRESENTER, WORKER_FORCE_UPDATE,
                             WORKER_WEATHER_APPLY};

TEST(WorkerPace, NoWorkerWaitsZeroLengthAboveNormalPriority)
{
    const int32_t roles[] = {0, 1, 3};
    const uint32_t modes[] = {0, 1};
    const uint16_t intervals[] = {0, 1, 5, 20, 65535};
    const uint8_t priorities[] = {0, 1, 2, 3, 200};
    unsigned above_normal = 0;
    for (int32_t role : roles)
        for (uint32_t mode : modes)
            for (uint16_t interval : intervals)
                for (uint8_t priority : priorities)
                    for (worker_kind kind : KINDS) {
                        settings_record s = record(role, mode, interval, priority);
                        worker_pace p = worker_pace_of(&s, kind);
                        if (p.priority <= PACE_NORMAL)
                            continue;
                        above_normal++;
                        EXPECT_GT(p.shortest_wait_ms, 0u)
                            << "role " << role << " non-blocking " << mode << " Interval "
                            << interval << " Priority " << (int)priority << " worker " << kind;
                        if (role == 0 && mode == 0 && kind == WORKER_SYNC)
                            EXPECT_GT(p.longest_busy_ms, 0u)
                                << "a blocking client's run of waiting datagrams ends, "
                                   "Interval "
                                << interval;
                    }
    EXPECT_GT(above_normal, 0u) << "the table holds workers above normal priority";
}

TEST(WorkerPace, EachWorkersPriorityAndShortestWait)
{
    struct pace_case {
        int32_t role;
        uint32_t non_blocking;
        uint16_t interval;
        uint8_t priority;
        worker_kind kind;
        int want_priority;
        uint64_t want_wait, want_busy;
    } cases[] = {
        // the sync thread at each Priority; Interval 0 waits 1 ms
        {1, 1, 20, 0, WORKER_SYNC, PACE_BELOW_NORMAL, 20, 0},
        {1, 1, 20, 1, WORKER_SYNC, PACE_NORMAL, 20, 0},
        {1, 1, 20, 2, WORKER_SYNC, PACE_ABOVE_NORMAL, 20, 0},
        {1, 1, 0, 3, WORKER_SYNC, PACE_TIME_CRITICAL, 1, 0},
        {1, 1, 0, 9, WORKER_SYNC, PACE_TIME_CRITICAL, 1, 0},
        {3, 0, 0, 2, WORKER_SYNC, PACE_ABOVE_NORMAL, 1, 0},  // a blocking server
        {0, 1, 0, 3, WORKER_SYNC, PACE_TIME_CRITICAL, 1, 0}, // a polling client
        {0, 1, 5, 3, WORKER_SYNC, PACE_TIME_CRITICAL, 5, 0},
        // a blocking client waits on its socket, and pauses after a run of
        // Interval (1 ms at Interval 0)
        {0, 0, 5, 3, WORKER_SYNC, PACE_TIME_CRITICAL, 1, 5},
        {0, 0, 0, 3, WORKER_SYNC, PACE_TIME_CRITICAL, 1, 1},
        // the presenter at the sync thread's priority, catching up or not
        {0, 0, 5, 3, WORKER_PRESENTER, PACE_TIME_CRITICAL, 1, 0},
        {0, 1, 20, 0, WORKER_PRESENTER, PACE_BELOW_NORMAL, 1, 0},
        // the follow-me threads at normal priority
        {0, 0, 0, 3, WORKER_FORCE_UPDATE, PACE_NORMAL, 1, 0},
        {0, 0, 0, 3, WORKER_WEATHER_APPLY, PACE_NORMAL, 1, 0},
    };
    for (const pace_case &c : cases) {
        settings_record s = record(c.role, c.non_blocking, c.interval, c.priority);
        worker_pace p = worker_pace_of(&s, c.kind);
        EXPECT_EQ(p.priority, c.want_priority) << "worker " << c.kind << " role " << c.role
                                               << " Priority " << (int)c.priority;
        EXPECT_EQ(p.shortest_wait_ms, c.want_wait)
            << "worker " << c.kind << " role " << c.role << " Interval " << c.interval;
        EXPECT_EQ(p.longest_busy_ms, c.want_busy)
            << "worker " << c.kind << " role " << c.role << " Interval " << c.interval;
    }
}

TEST(WorkerPace, ASleepIsNeverShorterThanOneMillisecond)
{
    const struct {
        uint64_t asked, waits;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {20, 20}, {UINT64_MAX, UINT64_MAX}};
    for (const auto &c : cases)
        EXPECT_EQ(worker_wait_ms(c.asked), c.waits) << c.asked;
}

// The receive loop of a blocking client over a clock: each wait takes
// wait_us (a datagram already queued returns at once), each datagram
// work_us; the pauses the run rule asks for take 1 ms.
struct flood_outcome {
    unsigned pauses;
    int64_t longest_run_us; // the longest stretch without a wait of 1 ms or more
};

flood_outcome flood(uint16_t interval, int64_t wait_us, int64_t work_us, int64_t for_us)
{
    settings_record s = record(0, 0, interval, 3);
    uint64_t bound = worker_pace_of(&s, WORKER_SYNC).longest_busy_ms;
    busy_run run = {0};
    int64_t now = 0, run_start = 0;
    flood_outcome o = {0, 0};
    while (now < for_us) {
        if (busy_run_pause_due(&run, now, bound)) {
            o.longest_run_us = std::max(o.longest_run_us, now - run_start);
            now += 1000;
            run.since_us = now;
            run_start = now;
            o.pauses++;
            continue;
        }
        int64_t start = now;
        now += wait_us;
        busy_run_waited(&run, start, now);
        if (wait_us >= 1000)
            run_start = now;
        now += work_us;
    }
    o.longest_run_us = std::max(o.longest_run_us, now - run_start);
    return o;
}

TEST(WorkerPace, AFloodOfWaitingDatagramsPausesEveryInterval)
{
    const struct {
        uint16_t interval;
        int64_t wait_us, work_us;
        bool pauses;
    } cases[] = {
        {20, 5, 50, true},    // a flood: never a true wait
        {5, 5, 50, true},
        {0, 5, 50, true},     // Interval 0: a run of at most 1 ms
        {20, 40000, 100, false}, // a server at Interval 20: every wait is long
        {5, 9000, 100, false},
    };
    for (const auto &c : cases) {
        flood_outcome o = flood(c.interval, c.wait_us, c.work_us, 2000000);
        int64_t bound_us = (c.interval ? c.interval : 1) * 1000;
        EXPECT_EQ(o.pauses > 0, c.pauses) << "Interval " << c.interval << " wait " << c.wait_us;
        EXPECT_LE(o.longest_run_us, bound_us + c.wait_us + c.work_us)
            << "Interval " << c.interval << " wait " << c.wait_us;
    }
}

} // namespace

// A sleep of microseconds: at least the shortest fine wait where the wait
// takes such a timeout; where it does not, the whole milliseconds asked,
// rounded down, at least the shortest wait.
TEST(WorkerPace, SleepsOfMicroseconds)
{
    struct {
        uint64_t asked_us, fine_us, coarse_ms;
    } cases[] = {
        {0, WORKER_SHORTEST_FINE_WAIT_US, WORKER_SHORTEST_WAIT_MS},
        {1, WORKER_SHORTEST_FINE_WAIT_US, WORKER_SHORTEST_WAIT_MS},
        {WORKER_SHORTEST_FINE_WAIT_US, WORKER_SHORTEST_FINE_WAIT_US, WORKER_SHORTEST_WAIT_MS},
        {999, 999, WORKER_SHORTEST_WAIT_MS},
        {1000, 1000, 1},
        {1999, 1999, 1},
        {9650, 9650, 9},
        {2000000, 2000000, 2000},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(worker_fine_wait_us(c.asked_us), c.fine_us) << c.asked_us << " us";
        EXPECT_EQ(worker_coarse_wait_ms(c.asked_us), c.coarse_ms) << c.asked_us << " us";
    }
    EXPECT_GT((uint64_t)WORKER_SHORTEST_FINE_WAIT_US, 0u) << "a true wait, never zero-length";
}
