// The server's looks at its position block: when a change came, the host's
// flight period, and where the next looks go, against scripted hosts that
// write every P with some jitter while the server looks as the looks ask
// (each look a little late, as a sleep is).
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "sync/block_looks.h"

namespace {

struct host_script {
    const char *what;
    int64_t period_us, jitter_us;  // the host's writes: every period, each up to jitter late
    int64_t late_us;               // how late each look comes after asked for
    int64_t most_error_us;         // the own time's error, at most
    int64_t period_error_us;       // the period's error, at most
    double most_looks_per_period;  // looks made per write, on average
};

// The host writes at its times; the server looks where looks_next_us says,
// and at each look the own time it gives is checked against the last write.
void run(const host_script &h)
{
    std::mt19937 rng(7);
    std::vector<int64_t> writes;
    for (int64_t t = 5000; t < 3000000; t += h.period_us)
        writes.push_back(t + (h.jitter_us ? (int64_t)(rng() % (uint32_t)h.jitter_us) : 0));
    block_looks l;
    looks_start(&l);
    size_t shown = 0, looks = 0;
    int64_t worst = 0;
    for (int64_t now = 0; now < 3000000;) {
        while (shown < writes.size() && writes[shown] <= now)
            shown++;
        uint8_t block[LOOKS_BLOCK] = {};
        memcpy(block, &shown, sizeof shown);
        looks_see(&l, block, now);
        looks++;
        int64_t own;
        if (now > 500000 && shown > 0 && looks_own_time(&l, &own))
            worst = std::max<int64_t>(worst, llabs(own - writes[shown - 1]));
        int64_t next = looks_next_us(&l, now);
        ASSERT_GT(next, now) << h.what;
        now = next + h.late_us;
    }
    EXPECT_LE(worst, h.most_error_us) << h.what;
    EXPECT_NEAR((double)looks_period_us(&l), (double)h.period_us, (double)h.period_error_us) << h.what;
    EXPECT_LE((double)looks / (double)writes.size(), h.most_looks_per_period) << h.what;
}

TEST(BlockLooks, OwnTimeAndPeriodOfScriptedHosts)
{
    const host_script hosts[] = {
        // the stand-in host's 20 ms frames, looks 0.5 ms late as under Wine:
        // a few looks around each write, not one every millisecond
        {"20 ms frames", 20000, 0, 500, 1000, 800, 4.5},
        {"20 ms frames, 2 ms jitter", 20000, 2000, 500, 2000, 1500, 6},
        {"a host at 60 frames a second", 16667, 0, 500, 1000, 800, 4.5},
        // a host that writes more often than the looks come: the change is
        // within one look
        {"fresh blocks, 1 ms", 1000, 0, 100, 1100, 300, 1.2},
        // looks that end on a 15.6 ms system tick: the change lies in the
        // last period before the look
        {"15.6 ms looks, 20 ms frames", 20000, 0, 14600, 16000, 20000, 2},
    };
    for (const host_script &h : hosts)
        run(h);
}

// Where the sync thread's sleeps are fine: how long before a copy it looks
// closely, and what that gives a host that writes about every millisecond
// (too often for its grid): the copied block's own time within a fraction
// of a look, where looks a millisecond apart leave it within half of one.
TEST(BlockLooks, CloseLooksBeforeTheCopy)
{
    block_looks l;
    looks_start(&l);
    EXPECT_EQ(looks_fine_before_copy_us(&l), 0) << "the period not yet known";
    const struct {
        int64_t period_us, want_us;
    } windows[] = {{1070, 1070 + LOOKS_FINE_US}, {2000, 2000 + LOOKS_FINE_US},
                   {3000, LOOKS_BEFORE_US},      {LOOKS_GRID_PERIOD_MIN_US, 0},
                   {20000, 0}};
    for (const auto &w : windows) {
        l.period_us = w.period_us;
        EXPECT_EQ(looks_fine_before_copy_us(&l), w.want_us) << w.period_us;
    }

    // The host writes every 1.07 ms; the server copies every 40 ms, looks
    // every millisecond (each 0.1 ms late) and, when close, every
    // LOOKS_FINE_US (each 30 us late) in the window before the copy.
    for (bool closely : {false, true}) {
        const int64_t period = 1070;
        block_looks b;
        looks_start(&b);
        std::vector<int64_t> errors;
        int64_t now = 0, copy = 40000;
        size_t shown = 0;
        while (copy < 4000000) {
            int64_t fine = closely ? looks_fine_before_copy_us(&b) : 0;
            int64_t next = std::min<int64_t>(looks_next_us(&b, now) + 100, copy);
            if (fine && now + LOOKS_FINE_US >= copy - fine)
                next = std::min<int64_t>(std::max<int64_t>(now, copy - fine) + LOOKS_FINE_US + 30, copy);
            now = next;
            shown = (size_t)(now / period);
            uint8_t block[LOOKS_BLOCK] = {};
            memcpy(block, &shown, sizeof shown);
            looks_see(&b, block, now);
            if (now == copy) {
                int64_t own;
                if (copy > 500000 && looks_own_time(&b, &own))
                    errors.push_back(llabs(own - (int64_t)shown * period));
                copy += 40000;
            }
        }
        ASSERT_GT(errors.size(), 50u);
        std::sort(errors.begin(), errors.end());
        int64_t p90 = errors[errors.size() * 9 / 10];
        printf("1.07 ms writes, %s: the copied block's own time within %lld us (p90)\n",
               closely ? "close looks before the copy" : "looks a millisecond apart", (long long)p90);
        if (closely)
            EXPECT_LE(p90, LOOKS_FINE_US) << "close looks before the copy";
        else
            EXPECT_GT(p90, 3 * LOOKS_FINE_US / 2) << "looks a millisecond apart (the case the close looks mend)";
    }
}

TEST(BlockLooks, NothingKnownUntilAChangeIsSeen)
{
    block_looks l;
    looks_start(&l);
    uint8_t a[LOOKS_BLOCK] = {1}, b[LOOKS_BLOCK] = {2};
    int64_t own;
    EXPECT_FALSE(looks_own_time(&l, &own)) << "nothing seen";
    EXPECT_FALSE(looks_see(&l, a, 1000)) << "the first look is no change";
    EXPECT_FALSE(looks_own_time(&l, &own)) << "a block seen, not its change";
    EXPECT_EQ(looks_next_us(&l, 1000), 1000 + LOOKS_EVERY_US) << "no period: every millisecond";
    EXPECT_TRUE(looks_see(&l, b, 2000));
    ASSERT_TRUE(looks_own_time(&l, &own));
    EXPECT_EQ(own, 1500) << "the middle of the looks around it";
    EXPECT_EQ(looks_period_us(&l), 0) << "one change gives no period";
    // far apart looks without a period tell nothing
    EXPECT_TRUE(looks_see(&l, a, 2000 + LOOKS_WIDE_US + 1));
    EXPECT_FALSE(looks_own_time(&l, &own));
}

TEST(BlockLooks, AStandingBlockIsLookedAtLessOften)
{
    block_looks l;
    looks_start(&l);
    uint8_t b[LOOKS_BLOCK] = {};
    int64_t t = 0;
    for (int i = 0; i < 20; i++, t += 20000) { // a change every 20 ms, looks 0.5 ms around
        b[0] = (uint8_t)i;
        looks_see(&l, b, t - 500);
        b[0] = (uint8_t)(i + 1);
        looks_see(&l, b, t + 500);
    }
    ASSERT_EQ(looks_period_us(&l), 20000);
    int64_t last = t - 20000 + 500;
    EXPECT_EQ(looks_next_us(&l, last), last - 500 + 20000 - LOOKS_BEFORE_US) << "just before the next is due";
    EXPECT_EQ(looks_next_us(&l, last + 21000), last + 22000) << "due: every millisecond";
    int64_t paused = last + 200000;
    EXPECT_EQ(looks_next_us(&l, paused), paused + LOOKS_STANDING_US) << "long overdue: the host stands";
}

} // namespace

namespace {

// A host on a steady beat (each write up to jitter_us off it) and looks
// that wake late by a varying amount, as a loaded machine's sleeps do: the
// own times' errors from the write, once the beat is learned.
struct beat_case {
    const char *what;
    int64_t period_us, jitter_us, slip_at_us, slip_us;
    int64_t period_after_us; // from slip_at_us on, when not 0
    int64_t most_late_us;
    int64_t p90_us, most_us; // the own time's error: p90, and at most
};

void run_beat(const beat_case &c)
{
    std::mt19937 rng(11);
    std::vector<int64_t> writes;
    for (int64_t t = 3000; t < 6000000; t += c.period_after_us && t >= c.slip_at_us ? c.period_after_us : c.period_us)
        writes.push_back(t + (t >= c.slip_at_us ? c.slip_us : 0) +
                         (c.jitter_us ? (int64_t)(rng() % (uint32_t)(2 * c.jitter_us + 1)) - c.jitter_us : 0));
    block_looks l;
    looks_start(&l);
    std::vector<int64_t> errors; // from a second in, and from a second after a slip
    size_t shown = 0, last_change = 0;
    for (int64_t now = 0; now < 6000000;) {
        while (shown < writes.size() && writes[shown] <= now)
            shown++;
        uint8_t block[LOOKS_BLOCK] = {};
        memcpy(block, &shown, sizeof shown);
        int64_t own;
        bool settled = now > 1000000 && (c.slip_at_us == 0 || now < c.slip_at_us || now > c.slip_at_us + 1000000);
        if (looks_see(&l, block, now) && settled && shown == last_change + 1 && looks_own_time(&l, &own))
            errors.push_back(llabs(own - writes[shown - 1]));
        last_change = shown;
        now = looks_next_us(&l, now) + (int64_t)(rng() % (uint32_t)(c.most_late_us + 1));
    }
    ASSERT_GT(errors.size(), 100u) << c.what;
    std::sort(errors.begin(), errors.end());
    EXPECT_LE(errors[errors.size() * 9 / 10], c.p90_us) << c.what;
    EXPECT_LE(errors.back(), c.most_us) << c.what;
}

TEST(BlockLooks, AChangeIsPlacedOnTheHostsBeat)
{
    const beat_case cases[] = {
        // the stand-in host under Wine: 20.08 ms frames, a few tens of
        // microseconds off the beat; the middle of the looks alone is up to
        // half a look off (p90 0.5 to 0.75 ms here)
        {"20.08 ms frames", 20080, 40, 0, 0, 0, 600, 300, 1100},
        {"60 frames a second, looks up to 1 ms late", 16667, 40, 0, 0, 0, 1000, 300, 1600},
        // the host's beat moves by 3 ms, or its period changes: placed on the
        // old grid no longer, and on the new one within a second
        {"the beat moves", 20080, 40, 3000000, 3000, 0, 600, 300, 1600},
        {"from 20 to 30 frames a second", 20000, 40, 3000000, 0, 33333, 600, 300, 1600},
    };
    for (const beat_case &c : cases)
        run_beat(c);
}

} // namespace
