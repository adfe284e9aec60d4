// The clock mapping against scripted servers (tests/smoothing/clock_script.h):
// a client settles within a second of its first datagram, polling or
// waiting; one forged stamp, however far off, moves what is presented no
// more than the datagram's absence would and leaves no bias; a clock step is
// followed once several stamps agree on it; a polling client settles on
// another server within a second; a server restarted on the same clock is
// followed at once; the period is learned across lost datagrams.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "tests/smoothing/clock_script.h"

namespace {

const double FORGED_AT = 3.0;                   // seconds
const int64_t FORGED_K = 75;                    // the datagram copied then

struct mode_case {
    const char *what;
    bool polling;
    int64_t poll_us;
};

const mode_case modes[] = {
    {"waiting", false, 0},
    {"polling, quick beat", true, 20600},
    {"polling, slow beat", true, 20010},
};

clock_script script_for(const mode_case &m)
{
    clock_script c;
    c.polling = m.polling;
    if (m.polling)
        c.poll_us = m.poll_us;
    return c;
}

TEST(ClockMapping, SettlesWithinASecondOfTheFirstDatagram)
{
    for (const mode_case &m : modes) {
        clock_script c = script_for(m);
        smoother s;
        std::vector<double> e = script_errors(c, &s);
        double worst = 0;
        for (size_t i = 1000; i < e.size(); i++)
            worst = fmax(worst, fabs(e[i]));
        printf("%s: from 1 s on, at most %.3f m off; median %.3f m\n", m.what, worst, script_median(e, 1, 8));
        EXPECT_LT(worst, 0.3) << m.what << ": 5 ms of the flight";
    }
}

// A polling client whose receives keep one phase to the sends (every
// 20.000 ms against every 40.000 ms): at any phase its last empty receive
// and the one that took each datagram stay 20 ms apart around the arrival,
// so the window between its bounds closes only as far as its paced receives
// scatter over the phases. Within a second of the first datagram it must be
// within 1.5 ms of the flight, at every phase.
TEST(ClockMapping, APollingClientLockedToTheSendsSettlesAtEveryPhase)
{
    double worst = 0, worst_phase = 0;
    for (int64_t phase = 250; phase < 40000; phase += 1000) {
        clock_script c;
        c.polling = true;
        c.paced = true;
        c.poll_us = 20000;
        c.poll_phase_us = phase;
        c.seconds = 4;
        smoother s;
        std::vector<double> e = script_errors(c, &s);
        int64_t first = 0;
        while (first < (int64_t)e.size() && e[first] == 0)
            first++;
        for (size_t i = first + 1000; i < e.size(); i++)
            if (fabs(e[i]) > worst) {
                worst = fabs(e[i]);
                worst_phase = phase / 1000.0;
            }
    }
    printf("locked receives, from 1 s after the first datagram: at most %.3f m off (phase %.2f ms)\n", worst,
           worst_phase);
    EXPECT_LT(worst, 0.09) << "1.5 ms of the flight, at the phase " << worst_phase << " ms";
}

// Another PC takes the server's role: a clock of its own, its own sequence,
// its own schedule. The client has only the new window, a receive period
// wide; with its receives locked to the sends it closes only if they are
// scattered again, as after the first datagram. From 1 s after the
// takeover, the client is then as near the flight as its twin that follows
// the same sends on the old clock.
TEST(ClockMapping, APollingClientSettlesOnAnotherServerWithinASecond)
{
    double worst[2] = {0, 0};
    for (bool rescatter : {false, true}) {
        for (int64_t phase = 250; phase < 40000; phase += 2000) {
            for (int64_t later : {10000, 25000}) {
                clock_script twin;
                twin.polling = twin.paced = true;
                twin.poll_us = 20000;
                twin.poll_phase_us = phase;
                twin.rescatter = rescatter;
                twin.events.push_back({FORGED_K, SCRIPT_LATER, later});
                twin.events.push_back({FORGED_K, SCRIPT_RUN, 0});
                clock_script other = twin;
                other.events.push_back({FORGED_K, SCRIPT_STEP, -300000});
                smoother s1, s2;
                std::vector<double> a = script_errors(twin, &s1), b = script_errors(other, &s2);
                worst[rescatter] = std::max(worst[rescatter],
                                            script_most_apart(a, b, FORGED_AT + 1, twin.seconds));
            }
        }
    }
    printf("another server, receives locked to the sends, from 1 s on: %.3f m from the twin "
           "scattered again, %.3f m not\n", worst[1], worst[0]);
    EXPECT_LT(worst[1], 0.12) << "2 ms of the flight";
}

TEST(ClockMapping, OneForgedStampMovesNothingAndLeavesNoBias)
{
    const struct {
        const char *what;
        int64_t off_us;
        uint32_t sequence;
    } forged[] = {
        {"0.9 s ahead", 900000, 0},   {"0.1 s ahead", 100000, 0}, {"5 ms ahead", 5000, 0},
        {"1 ms behind", -1000, 0},    {"5 ms behind", -5000, 0},  {"30 ms behind", -30000, 0},
        {"0.3 s behind", -300000, 0}, {"an hour ahead", 3600000000ll, 0},
        {"0.9 s ahead, sequence far on", 900000, 100000}, {"just after, sequence far on", 1000, 7},
    };
    for (const mode_case &m : modes) {
        for (const auto &f : forged) {
            clock_script plain = script_for(m), bad = plain;
            bad.events.push_back({FORGED_K, SCRIPT_FORGE, f.off_us, f.sequence});
            smoother s1, s2;
            std::vector<double> a = script_errors(plain, &s1), b = script_errors(bad, &s2);
            double moved = script_most_apart(a, b, FORGED_AT, FORGED_AT + 2);
            double later = script_most_apart(a, b, FORGED_AT + 2, plain.seconds);
            EXPECT_LT(moved, 0.5) << m.what << ", " << f.what;
            EXPECT_LT(later, 0.02) << m.what << ", " << f.what << ": no bias 2 s later";
            EXPECT_EQ(s2.clock.anchors, s1.clock.anchors)
                << m.what << ", " << f.what << ": one stamp starts no new mapping";
        }
    }
}

TEST(ClockMapping, AClockStepIsFollowedOnceStampsAgree)
{
    // A step moves the stamps, not the sends, and the sequence carries on: a
    // polling client carries its offset over, and the extra error stays
    // within 0.5 m. Another PC in the server's role numbers its own
    // datagrams and sends on a schedule of its own: all the client has then
    // is the new window, a receive period wide, which closes only as its
    // receives drift against the sends (slowly, on a slow beat). The rows
    // with the sends rescheduled but the sequence carrying on (no server
    // does that) show what a wrong carried offset costs.
    const struct {
        const char *what;
        int64_t step, later, jitter;
        bool run;      // the sequence from 0
        double most, bias;   // metres, polling; a waiting client 0.05 and 0.1
    } cases[] = {
        {"0.3 s back", -300000, 0, 0, false, 0.5, 0.1},
        {"0.3 s on", 300000, 0, 0, false, 0.5, 0.1},
        {"60 ms back", -60000, 0, 0, false, 0.5, 0.1},
        {"an hour on", 3600000000ll, 0, 0, false, 0.5, 0.1},
        {"0.3 s back, sends 1.5 ms uneven", -300000, 0, 1500, false, 0.5, 0.1},
        {"another PC, 0.3 s back, 10 ms later", -300000, 10000, 0, true, 0.7, 0.15},
        {"another PC, 0.3 s back, 25 ms later", -300000, 25000, 0, true, 0.7, 0.15},
        {"0.3 s back, sends 10 ms later, sequence on", -300000, 10000, 0, false, 1.0, 0.15},
    };
    for (const mode_case &m : modes) {
        for (const auto &k : cases) {
            clock_script plain = script_for(m);
            // the same sends beside it, without the step
            plain.send_jitter_us = k.jitter;
            if (k.later)
                plain.events.push_back({FORGED_K, SCRIPT_LATER, k.later});
            if (k.run)
                plain.events.push_back({FORGED_K, SCRIPT_RUN, 0});
            clock_script stepped = plain;
            stepped.events.push_back({FORGED_K, SCRIPT_STEP, k.step});
            smoother s1, s2;
            std::vector<double> a = script_errors(plain, &s1), b = script_errors(stepped, &s2);
            double extra = script_most_apart(a, b, FORGED_AT, FORGED_AT + 2);
            double bias = script_median(b, FORGED_AT + 2, plain.seconds) - script_median(a, FORGED_AT + 2, plain.seconds);
            printf("%s, %s: at most %.3f m more, bias 2 s later %.3f m\n", m.what, k.what, extra, bias);
            EXPECT_LT(extra, m.polling ? k.most : 0.05) << m.what << ", " << k.what;
            EXPECT_LT(fabs(bias), m.polling ? k.bias : 0.1) << m.what << ", " << k.what;
            EXPECT_NEAR((double)(s2.clock.offset - s1.clock.offset), (double)-k.step, 3000.0)
                << m.what << ", " << k.what << ": the mapping follows the step";
            EXPECT_EQ(s2.clock.anchors, s1.clock.anchors + 1)
                << m.what << ", " << k.what << ": started again once, from the stamps that agree";
        }
    }
}

TEST(ClockMapping, AServerRestartedOnTheSameClockIsFollowedAtOnce)
{
    for (const mode_case &m : modes) {
        clock_script plain = script_for(m), again = plain;
        again.events.push_back({FORGED_K, SCRIPT_RUN, 0});
        smoother s1, s2;
        std::vector<double> a = script_errors(plain, &s1), b = script_errors(again, &s2);
        EXPECT_LT(script_most_apart(a, b, 0, plain.seconds), 0.02) << m.what << ": no datagram dropped";
        EXPECT_EQ(s2.clock.last_sequence, (uint32_t)(plain.seconds * 25 - 1 - FORGED_K)) << m.what;
    }
}

TEST(ClockMapping, OldNewsIsDropped)
{
    for (const mode_case &m : modes) {
        clock_script plain = script_for(m), again = plain;
        for (int64_t k = 50; k < 150; k += 10)
            again.events.push_back({k, SCRIPT_AGAIN, 15000});
        smoother s1, s2;
        std::vector<double> a = script_errors(plain, &s1), b = script_errors(again, &s2);
        EXPECT_LT(script_most_apart(a, b, 0, plain.seconds), 0.02) << m.what;
    }
}

TEST(ClockMapping, ThePeriodIsLearnedAcrossUpToSixteenLostDatagrams)
{
    const struct {
        int64_t lost_in_a_row;
        bool learned;
    } cases[] = {{0, true}, {1, true}, {15, true}, {16, false}, {31, false}};
    for (const auto &l : cases) {
        // every datagram but one in lost_in_a_row + 1 lost: the steps are that + 1
        clock_script c;
        c.period_us = 33000;
        c.seconds = 30;
        for (int64_t k = 0; k * c.period_us < 30000000; k++)
            if (k % (l.lost_in_a_row + 1) != 0)
                c.events.push_back({k, SCRIPT_LOSE, 0});
        smoother s;
        script_errors(c, &s);
        if (l.learned)
            EXPECT_NEAR((double)smoothing_period_us(&s), 33000.0, 1.0) << l.lost_in_a_row << " lost in a row";
        else
            EXPECT_EQ(smoothing_period_us(&s), 40000) << l.lost_in_a_row << " lost in a row: the guess stays";
    }
}

} // namespace
