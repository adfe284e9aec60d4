// The model of the Windows system timer: a wait lasts until the first tick of
// the process's grid at or after its due time; zero-length and endless waits
// are left alone; what SKYWEAVE_TIMER_MODEL asks for.
#include <gtest/gtest.h>

#include "shared/timer_model_rules.h"

namespace {

const uint64_t MS = 1000000, TICK = TIMER_MODEL_TICK_NS;

TEST(TimerModel, AWaitEndsOnTheFirstTickAtOrAfterItsDueTime)
{
    struct {
        uint64_t now_ns, wait_ns, phase_ns, expected_ns;
    } cases[] = {
        {0, 20 * MS, 0, 2 * TICK},                       // Interval 20 from a tick: 31.25 ms
        {0, TICK, 0, TICK},                              // due on a tick: not a tick longer
        {1 * MS, 1 * MS, 0, TICK - 1 * MS},              // a short wait: to the next tick
        {TICK - 1, 1, 0, 1},                             // the last nanosecond before a tick
        {TICK, 1, 0, TICK},                              // just after one: the whole next tick
        {0, 1 * MS, 5 * MS, 5 * MS},                     // the grid's phase moves the ticks
        {6 * MS, 1 * MS, 5 * MS, TICK - 1 * MS},         // past this tick: the next one
        {0, 1 * MS, 5 * MS + 7 * TICK, 5 * MS},          // a phase beyond one tick is the same phase
        {1000 * TICK + 3, 10 * MS, 0, TICK - 3},         // far along the counter
        {0, 0, 0, 0},                                    // zero-length: never rounded
        {7 * MS, 0, 3 * MS, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(timer_model_wait_ns(c.now_ns, c.wait_ns, c.phase_ns), c.expected_ns)
            << c.now_ns << " + " << c.wait_ns << " at phase " << c.phase_ns;
        uint64_t end = c.now_ns + timer_model_wait_ns(c.now_ns, c.wait_ns, c.phase_ns);
        if (c.wait_ns)
            EXPECT_EQ((end + TICK - c.phase_ns % TICK) % TICK, 0u) << "ends on a tick";
    }
}

TEST(TimerModel, TimeoutsInMillisecondsAndMicroseconds)
{
    struct {
        uint64_t now_ns;
        uint32_t ms;
        uint64_t phase_ns;
        uint32_t expected_ms;
    } cases[] = {
        {0, 20, 0, 32},                  // 31.25 ms, rounded up
        {0, 10, 0, 16},                  // the presenter at 100/s: 15.625
        {0, 0, 0, 0},                    // zero-length
        {0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu}, // endless
        {0, 0xFFFFFFFEu, 0, 0xFFFFFFFEu}, // as long as a finite wait can be
        {2 * MS, 1, 3 * MS, 1},          // due on the tick
    };
    for (const auto &c : cases)
        EXPECT_EQ(timer_model_wait_ms(c.now_ns, c.ms, c.phase_ns), c.expected_ms) << c.ms << " ms";
    EXPECT_EQ(timer_model_wait_us(0, 50000, 0), 62500u) << "select's 50 ms: four ticks";
    EXPECT_EQ(timer_model_wait_us(100, 1, 0), 15625u) << "rounded up to the microsecond";
    EXPECT_EQ(timer_model_wait_us(0, 0, 0), 0u);
}

// The native wait's timeouts, in 100 ns: on the grid of ticks without a
// finer period, on a 1 ms grid of the same phase with one.
TEST(TimerModel, TimeoutsInHundredsOfNanoseconds)
{
    const uint64_t FINE = TIMER_MODEL_FINE_TICK_NS;
    struct {
        uint64_t now_ns, units, phase_ns, tick_ns, expected_units;
    } cases[] = {
        {0, 96500, 0, TICK, 156250},          // the presenter's 9.65 ms: to the tick
        {0, 96500, 0, FINE, 100000},          // with the period: to the next ms
        {0, 3000, 0, FINE, 10000},            // 0.3 ms from a tick: the whole ms
        {250000, 7500, 0, FINE, 7500},        // due on the next ms: not longer
        {250000, 7500, 300000, FINE, 10500},  // the ms grid keeps the tick's phase
        {0, 1, 0, FINE, 10000},               // 100 ns: the whole ms
        {50, 1, 0, FINE, 10000},              // rounded up to 100 ns (9999.5)
        {0, 0, 0, FINE, 0},                   // at once: never rounded
        {0, 0, 0, TICK, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(timer_model_wait_100ns(c.now_ns, c.units, c.phase_ns, c.tick_ns), c.expected_units)
            << c.now_ns << " + " << c.units << " x 100 ns, tick " << c.tick_ns << ", phase " << c.phase_ns;
    EXPECT_EQ(timer_model_wait_ns_ticking(3, 10, 0, FINE), FINE - 3) << "any tick";
    EXPECT_EQ(timer_model_wait_ns_ticking(0, 20 * MS, 0, TICK), timer_model_wait_ns(0, 20 * MS, 0));
}

TEST(TimerModel, WhatTheEnvironmentVariableAsks)
{
    struct {
        const char *value;
        bool armed, phase_given;
        uint64_t phase_ns;
    } cases[] = {
        {nullptr, false, false, 0}, {"", false, false, 0},          {"0", false, false, 0},
        {"1", true, false, 0},      {"yes", true, false, 0},        {"phase=7812", true, true, 7812000},
        {"phase=0", true, true, 0}, {"phase=15625", true, true, 0}, {"phase=", true, false, 0},
        {"phase=12x", true, false, 0},
    };
    for (const auto &c : cases) {
        timer_model_request r = timer_model_parse(c.value);
        EXPECT_EQ(r.armed, c.armed) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(r.phase_given, c.phase_given) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(r.phase_ns, c.phase_ns) << (c.value ? c.value : "(unset)");
    }
}

} // namespace
