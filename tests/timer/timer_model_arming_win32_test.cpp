// The arming both DLLs' models of the Windows system timer share: what
// SKYWEAVE_TIMER_MODEL in the process's environment asks for, with a phase of
// the process's own where it gives none, and the period the module leaves
// there for the data library.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "shared/timer_model_win.h"

namespace {

TEST(TimerModelArming, WhatTheEnvironmentArms)
{
    const std::string too_long = "phase=" + std::string(70, '1');
    struct {
        const char *value; // null: unset
        bool armed, phase_given;
        uint64_t phase_ns; // when given
    } cases[] = {
        {nullptr, false, false, 0},
        {"", false, false, 0},
        {"0", false, false, 0},
        {"phase=7812", true, true, 7812000},
        {"phase=15626", true, true, 1000},
        {"phase=0", true, true, 0},
        {"1", true, false, 0},
        {"phase=x", true, false, 0},
        {too_long.c_str(), false, false, 0}, // longer than any value it takes
    };
    for (const auto &c : cases) {
        const char *name = c.value ? c.value : "(unset)";
        SetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL", c.value);
        timer_model_request r = timer_model_request_from_environment();
        EXPECT_EQ(r.armed, c.armed) << name;
        EXPECT_EQ(r.phase_given, c.phase_given) << name;
        if (c.phase_given)
            EXPECT_EQ(r.phase_ns, c.phase_ns) << name;
        else if (r.armed) {
            EXPECT_LT(r.phase_ns, (uint64_t)TIMER_MODEL_TICK_NS) << name << ": within one tick";
            EXPECT_EQ(r.phase_ns % 1000u, 0u) << name << ": to the microsecond, as the module passes it on";
        }
    }
    SetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL", NULL);
}

TEST(TimerModelArming, APhaseOfTheProcesssOwnIsWhereTheCounterStands)
{
    // Armed between two readings of the counter, the grid's phase lies
    // between them (to the microsecond, on the grid of one tick).
    SetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL", "1");
    int judged = 0;
    for (int i = 0; i < 50 && judged < 5; i++) {
        uint64_t before = timer_model_now_ns() / 1000u * 1000u;
        timer_model_request r = timer_model_request_from_environment();
        uint64_t after = timer_model_now_ns();
        ASSERT_TRUE(r.armed);
        if (after - before >= TIMER_MODEL_TICK_NS)
            continue; // held up for a whole tick: the grid says nothing then
        judged++;
        uint64_t past_before =
            (r.phase_ns + TIMER_MODEL_TICK_NS - before % TIMER_MODEL_TICK_NS) % TIMER_MODEL_TICK_NS;
        EXPECT_LE(past_before, after - before) << "the phase is where the counter stood at the arming";
        Sleep(2);
    }
    SetEnvironmentVariableA("SKYWEAVE_TIMER_MODEL", NULL);
    EXPECT_GT(judged, 0);
}

TEST(TimerModelArming, ThePeriodTheModuleLeavesForTheLibrary)
{
    timer_model_publish_period(false);
    EXPECT_FALSE(timer_model_period_published());
    timer_model_publish_period(true);
    EXPECT_TRUE(timer_model_period_published());
    timer_model_publish_period(false);
    EXPECT_FALSE(timer_model_period_published());
}

} // namespace
