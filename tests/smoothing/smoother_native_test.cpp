// The presenter's rules against small scripted flights: the wrap-arounds, the
// fit, the mapping of the server's clock under jittered arrivals, the period,
// the blend, and each limit (hold, snap, parked, slow host, old news,
// another clock). A server copies a block every period and stamps it; the
// block arrives after a delay; the client presents every millisecond.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "sync/smoother.h"
#include "tests/smoothing/smoothing_support.h"

namespace {

typedef std::function<PosDeg(double)> flight_fn;

// Straight and level from `start`, with constant rates (per second) of every
// field: degrees of latitude and longitude, metres, degrees of attitude.
flight_fn straight(PosDeg start, PosDeg rate)
{
    return [start, rate](double t) {
        PosDeg d = start;
        d.lat += rate.lat * t;
        d.lon += rate.lon * t;
        d.alt += rate.alt * t;
        d.pitch += rate.pitch * t;
        d.bank += rate.bank * t;
        d.heading += rate.heading * t;
        return d;
    };
}

// 60 m/s east along the equator
const PosDeg east_start = {0.0, 10.0, 450.0, 0.0, 0.0, 90.0};
const PosDeg east_rate = {0.0, 60.0 / 111130.5556, 0.0, 0.0, 0.0, 0.0};

struct presented_at {
    double t;        // seconds
    block36 block;
    double error_m;  // against the flight at t
    double step_m;   // since the previous presentation
    smoothing_mode mode;
};

// One server, one client. The server copies the flight's block every
// `period_us`, from t = 0; each block arrives latency_us plus up to
// jitter_us later (in order); the client presents every present_us.
struct bench {
    flight_fn flight;
    int64_t period_us = 40000, latency_us = 100, jitter_us = 0, present_us = 1000;
    bool stamped = true;
    uint64_t server_clock_us = 7000000000ull;   // the server's clock at local 0
    smoothing_config config = {40000, 0, 0};
    std::function<bool(int64_t k)> send = [](int64_t) { return true; };   // copy k sent?
    std::function<PosDeg(int64_t k, double t)> block_for;                 // default: the flight
    std::function<int64_t(int64_t k)> delay_for;                          // default: latency + jitter
    std::function<void(sample_stamp *)> age_for;                          // default: no age

    smoother s;
    std::mt19937 rng{12345};
    std::vector<presented_at> out;

    std::vector<presented_at> run(double seconds)
    {
        smoothing_init(&s, &config);
        int64_t end = (int64_t)(seconds * 1e6);
        int64_t k = 0, last_arrival = 0;
        int64_t next_copy = 0, next_present = 0;
        struct pending {
            int64_t arrival;
            block36 b;
            sample_stamp st;
        };
        std::vector<pending> queue;
        bool have_prev = false, given = false;
        block36 prev{};
        while (next_present <= end) {
            while (next_copy <= next_present) {
                if (send(k)) {
                    double t = next_copy / 1e6;
                    PosDeg d = block_for ? block_for(k, t) : flight(t);
                    int64_t j = jitter_us ? (int64_t)(rng() % (uint32_t)(jitter_us + 1)) : 0;
                    int64_t arrival = next_copy + (delay_for ? delay_for(k) : latency_us + j);
                    if (arrival < last_arrival)
                        arrival = last_arrival;
                    last_arrival = arrival;
                    queue.push_back({arrival, block_of(d), {(uint32_t)k, server_clock_us + (uint64_t)next_copy}});
                    if (age_for)
                        age_for(&queue.back().st);
                }
                k++;
                next_copy += period_us;
            }
            size_t taken = 0;
            for (; taken < queue.size() && queue[taken].arrival <= next_present; taken++) {
                smoothing_sample(&s, queue[taken].b.b, queue[taken].arrival,
                                 stamped ? &queue[taken].st : nullptr);
                given = true;
            }
            queue.erase(queue.begin(), queue.begin() + taken);
            presented_at p;
            p.t = next_present / 1e6;
            EXPECT_EQ(smoothing_present(&s, next_present, p.block.b), given);
            p.mode = smoothing_mode_at(&s, next_present);
            if (p.mode != SMOOTHING_EMPTY) {
                p.error_m = distance_m(p.block, block_of(flight(p.t)));
                p.step_m = have_prev ? distance_m(p.block, prev) : 0;
                prev = p.block;
                have_prev = true;
                out.push_back(p);
            }
            next_present += present_us;
        }
        return out;
    }
};

double worst(const std::vector<presented_at> &v, double from, double to, double presented_at::*f)
{
    double m = 0;
    for (const presented_at &p : v)
        if (p.t >= from && p.t < to)
            m = fmax(m, p.*f);
    return m;
}

TEST(SmoothingWrap, EveryWrappingChannelAcrossItsEnd)
{
    struct {
        const char *what;
        PosDeg start, rate;
    } cases[] = {
        {"longitude east through 180", {0, 179.9995, 450, 0, 0, 90}, east_rate},
        {"longitude west through -180", {0, -179.9995, 450, 0, 0, 270}, {0, -east_rate.lon, 0, 0, 0, 0}},
        {"heading right through 360", {47, 8, 450, 0, 20, 358}, {0, 0, 0, 0, 0, 3}},
        {"heading left through 0", {47, 8, 450, 0, -20, 2}, {0, 0, 0, 0, 0, -3}},
        {"bank through 180", {47, 8, 450, 0, 178, 90}, {0, 0, 0, 0, 3, 0}},
        {"bank through -180", {47, 8, 450, 0, -178, 90}, {0, 0, 0, 0, -3, 0}},
        {"pitch through 0", {47, 8, 450, 2, 0, 90}, {0, 0, 0, -3, 0, 0}},
    };
    for (auto c : cases) {
        bench b;
        b.flight = straight(c.start, c.rate);
        auto v = b.run(2.0);
        double worst_angle = 0;
        for (const presented_at &p : v)
            if (p.t > 0.3)
                worst_angle = fmax(worst_angle, attitude_deg(degrees_of(p.block), b.flight(p.t)));
        EXPECT_LT(worst(v, 0.3, 2.0, &presented_at::error_m), 0.02) << c.what;
        EXPECT_LT(worst_angle, 0.01) << c.what;
        EXPECT_LT(worst(v, 0.3, 2.0, &presented_at::step_m), 0.07) << c.what << ": no sweep";
    }
}

TEST(SmoothingFit, PredictsBetweenAndBeyondTheBlocks)
{
    // a steady climbing turn: every channel moving
    bench b;
    b.flight = straight({47.4, -122.3, 450, 4, 18, 350}, {0.0003, -0.0004, 5, 0.1, -0.2, 3});
    auto v = b.run(3.0);
    EXPECT_LT(worst(v, 0.3, 3.0, &presented_at::error_m), 0.02);
    // halfway between two copies, nothing new has arrived for 20 ms
    bool saw_mid = false;
    for (const presented_at &p : v)
        if (fabs(p.t - 2.02) < 1e-9) {
            saw_mid = true;
            EXPECT_LT(p.error_m, 0.02);
        }
    EXPECT_TRUE(saw_mid);
}

TEST(SmoothingFit, LeadPredictsThatFarAhead)
{
    bench b;
    b.flight = straight(east_start, east_rate);
    b.config.lead_us = 5000;
    auto v = b.run(2.0);
    for (const presented_at &p : v)
        if (p.t > 0.3)
            ASSERT_LT(distance_m(p.block, block_of(b.flight(p.t + 0.005))), 0.02) << p.t;
    EXPECT_NEAR(worst(v, 0.3, 2.0, &presented_at::error_m), 0.3, 0.02) << "5 ms ahead at 60 m/s";
    EXPECT_EQ(smoothing_lead_us(100, true), 5000);
    EXPECT_EQ(smoothing_lead_us(500, true), 1000);
    EXPECT_EQ(smoothing_lead_us(100, false), 0);
}

TEST(SmoothingTime, StampsKeepArrivalJitterOutOfTheMotion)
{
    // a polling client: every block up to 20 ms late
    bench stamped, plain;
    for (bench *b : {&stamped, &plain}) {
        b->flight = straight(east_start, east_rate);
        b->jitter_us = 20000;
    }
    plain.stamped = false;
    auto vs = stamped.run(10.0);
    auto vp = plain.run(10.0);
    double es = worst(vs, 1.0, 10.0, &presented_at::error_m);
    double ep = worst(vp, 1.0, 10.0, &presented_at::error_m);
    EXPECT_LT(es, 0.1) << "stamped: the copy times, mapped";
    EXPECT_GT(ep, 3 * es) << "arrival times carry the jitter";
    // the mapping: the smallest offset seen, the fastest delivery
    int64_t floor_offset = 100 - (int64_t)stamped.server_clock_us;
    EXPECT_GE(stamped.s.clock.offset, floor_offset);
    EXPECT_LT(stamped.s.clock.offset, floor_offset + 2000);
}

// A polling client whose receive attempts drift slowly against the server's
// datagrams (two sleeps of nearly the same length beating): the delay sweeps
// 0..20 ms and back over ten seconds, so for seconds on end no block comes
// without delay. The mapping still holds the fastest delivery seen.
TEST(SmoothingTime, ASlowBeatOfThePollsDoesNotMoveTheMapping)
{
    bench b;
    b.flight = straight(east_start, east_rate);
    b.delay_for = [](int64_t k) {
        double phase = fmod(k * 0.04 / 10.0, 1.0); // a sweep every 10 s
        return (int64_t)(100 + 20000 * (phase < 0.5 ? 2 * phase : 2 - 2 * phase));
    };
    auto v = b.run(40.0);
    EXPECT_LT(worst(v, 2.0, 40.0, &presented_at::error_m), 0.15) << "2.5 ms of the flight at 60 m/s";
}

TEST(SmoothingTime, PeriodIsLearnedFromTheBlocks)
{
    struct {
        const char *what;
        bool stamped;
        int64_t jitter_us, period_us, tolerance_us;
    } cases[] = {
        {"stamped, jittered arrivals", true, 20000, 41300, 1},
        {"arrivals only, blocking", false, 300, 41300, 300},
        {"arrivals only, polling", false, 20000, 40000, 20000},
    };
    for (auto c : cases) {
        bench b;
        b.flight = straight(east_start, east_rate);
        b.stamped = c.stamped;
        b.jitter_us = c.jitter_us;
        b.period_us = c.period_us;
        b.config.period_us = 20000;   // the hint: a wrong guess
        b.run(3.0);
        EXPECT_NEAR((double)smoothing_period_us(&b.s), (double)c.period_us, (double)c.tolerance_us)
            << c.what;
    }
    smoother s;
    smoothing_config hint = {55000, 0, 0};
    smoothing_init(&s, &hint);
    EXPECT_EQ(smoothing_period_us(&s), 55000) << "until blocks have come";
}

TEST(SmoothingBlend, DisagreementFadesOverAPeriodWithoutAJump)
{
    // From copy 50 on the server's block is 10 m north of the line it was on
    // (a small slew: more than a period of the motion).
    bench b;
    flight_fn line = straight(east_start, east_rate);
    b.flight = [line](double t) {
        PosDeg d = line(t);
        if (t >= 2.0 - 1e-9)
            d.lat += 10.0 / 111130.5556;
        return d;
    };
    auto v = b.run(3.0);
    double arrival = 2.0 + 100e-6;
    // Before: on the line. Then: steps no bigger than the motion plus an
    // even share of the 10 m over a period. A period later: on the new line.
    EXPECT_LT(worst(v, 0.3, 2.0, &presented_at::error_m), 0.02);
    double motion = 60 * 0.001;
    EXPECT_LT(worst(v, 2.0, 3.0, &presented_at::step_m), motion + 10.0 / 40 + 0.01);
    EXPECT_LT(worst(v, arrival + 0.042, 3.0, &presented_at::error_m), 0.02);
    // On the way the error was never as big as the disagreement all at once.
    bool partway = false;
    for (const presented_at &p : v)
        if (p.t > arrival && p.t < arrival + 0.03 && p.error_m > 1 && p.error_m < 9)
            partway = true;
    EXPECT_TRUE(partway) << "the 10 m were blended, not jumped";
}

TEST(SmoothingLimits, NoNewsForThreePeriodsHoldsTheLastBlock)
{
    bench b;
    b.flight = straight(east_start, east_rate);
    b.send = [](int64_t k) { return k <= 25; };   // the last copy at 1.0 s
    auto v = b.run(3.0);
    block36 last = block_of(b.flight(1.0));
    double news = 1.0 + 100e-6, hold = news + 3 * 0.04;
    for (const presented_at &p : v) {
        if (p.t > news && p.t < hold)
            EXPECT_EQ(p.mode, SMOOTHING_PREDICT) << p.t;
        if (p.t > hold)
            EXPECT_EQ(p.mode, SMOOTHING_HOLD) << p.t;
        if (p.t > news + 0.005 && p.t < hold)
            EXPECT_NE(memcmp(p.block.b, last.b, POS_SIZE), 0) << "still predicting at " << p.t;
        if (p.t > hold + 0.041)
            ASSERT_EQ(memcmp(p.block.b, last.b, POS_SIZE), 0) << "exactly the last block at " << p.t;
    }
    // back to the block over a period: no jump of the 7 m predicted ahead
    EXPECT_LT(worst(v, hold - 0.001, hold + 0.045, &presented_at::step_m), 1.5 * 7.3 / 40 + 0.01);
}

TEST(SmoothingLimits, JumpsBeyondFlightSnapAndSmallerOnesBlend)
{
    struct {
        const char *what;
        double north_m, heading_deg;
        bool snaps;
    } cases[] = {
        {"teleport of 5 km", 5000, 0, true},
        {"1.2 km", 1200, 0, true},
        {"0.8 km", 800, 0, false},
        {"heading 40 degrees", 0, 40, true},
        {"heading 20 degrees", 0, 20, false},
    };
    for (auto c : cases) {
        bench b;
        flight_fn line = straight(east_start, east_rate);
        auto moved = [line, c](double t) {
            PosDeg d = line(t);
            if (t >= 2.0 - 1e-9) {
                d.lat += c.north_m / 111130.5556;
                d.heading += c.heading_deg;
            }
            return d;
        };
        b.flight = moved;
        auto v = b.run(3.0);
        double arrival = 2.0 + 100e-6;
        const presented_at *first = nullptr;
        for (const presented_at &p : v)
            if (p.t >= arrival && !first)
                first = &p;
        ASSERT_TRUE(first);
        double off_new = distance_m(first->block, block_of(moved(first->t)));
        double att_new = attitude_deg(degrees_of(first->block), moved(first->t));
        if (c.snaps) {
            EXPECT_LT(off_new, 0.1) << c.what << ": at once where the server is, moving on";
            EXPECT_LT(att_new, 0.01) << c.what;
            // never anywhere but the old track or the new one
            for (const presented_at &p : v) {
                if (p.t < 0.3)
                    continue;
                double to_old = distance_m(p.block, block_of(line(p.t)));
                double to_new = distance_m(p.block, block_of(moved(p.t)));
                ASSERT_LT(fmin(to_old, to_new), 0.1) << c.what << " at " << p.t;
            }
            EXPECT_LT(worst(v, arrival + 0.001, 3.0, &presented_at::error_m), 0.02) << c.what;
        } else {
            EXPECT_GT(off_new + att_new, fmin(c.north_m, 10.0) * 0.5 + c.heading_deg * 0.5)
                << c.what << ": blended from where it was";
            EXPECT_LT(worst(v, arrival + 0.2, 3.0, &presented_at::error_m), 0.02) << c.what;
        }
    }
}

TEST(SmoothingLimits, SuddenNewVelocityIsFollowedWithinAFewPeriods)
{
    // At 2 s the aircraft turns from east to north at once (no flight does;
    // a slew or a reset might): each block then misses by a period of the
    // difference, which is more than a step, again and again.
    bench b;
    flight_fn east = straight(east_start, east_rate);
    b.flight = [east](double t) {
        if (t < 2.0)
            return east(t);
        PosDeg d = east(2.0);
        d.lat += 60.0 * (t - 2.0) / 111130.5556;
        return d;
    };
    auto v = b.run(3.0);
    EXPECT_LT(worst(v, 2.0 + 0.04 * 5, 3.0, &presented_at::error_m), 0.02) << "on the new track";
    EXPECT_LT(worst(v, 2.0, 3.0, &presented_at::error_m), 8.0) << "never far off on the way";
    EXPECT_LT(worst(v, 2.0, 3.0, &presented_at::step_m), 0.3) << "no jump";
}

// A host that writes a block every 20 ms, copied every 40 ms always 13 ms
// after the host wrote it: a stamp of the copy time alone puts every block
// 13 ms late (0.78 m behind at 60 m/s); the block's own age puts it right;
// the host's flight period alone moves it by the mean age, half a period.
TEST(SmoothingTime, TheBlocksAgeMovesItToItsOwnTime)
{
    struct {
        const char *what;
        bool known;
        uint32_t age_or_period_us;
        double behind_m; // the median error
    } cases[] = {
        {"the copy time alone", false, 0, 0.78},
        {"the block's own age", true, 13000, 0.0},
        {"the host's flight period", false, 20000, 0.18},
    };
    for (auto c : cases) {
        bench b;
        flight_fn line = straight(east_start, east_rate);
        b.flight = line;
        b.block_for = [line](int64_t, double t) { return line(floor((t + 0.013) / 0.020) * 0.020 - 0.013); };
        b.age_for = [c](sample_stamp *st) {
            st->age_known = c.known;
            (c.known ? st->age_us : st->flight_period_us) = c.age_or_period_us;
        };
        auto v = b.run(4.0);
        std::vector<double> e;
        for (const presented_at &p : v)
            if (p.t > 1.0)
                e.push_back(p.error_m);
        ASSERT_FALSE(e.empty());
        std::sort(e.begin(), e.end());
        EXPECT_NEAR(e[e.size() / 2], c.behind_m, 0.05) << c.what;
    }
}

TEST(SmoothingLimits, ParkedServerIsPresentedExactlyWithoutDrift)
{
    // Moving until 1.0 s, standing still for 5 s, moving again.
    bench b;
    flight_fn line = straight(east_start, east_rate);
    auto paused = [line](double t) { return line(t < 1.0 ? t : t < 6.0 ? 1.0 : t - 5.0); };
    b.flight = paused;
    auto v = b.run(7.0);
    block36 still = block_of(paused(3.0));
    int exact = 0;
    for (const presented_at &p : v) {
        if (p.t > 1.2 && p.t < 6.0) {
            ASSERT_EQ(memcmp(p.block.b, still.b, POS_SIZE), 0) << "drifted at " << p.t;
            EXPECT_EQ(p.mode, SMOOTHING_PARKED);
            exact++;
        }
    }
    EXPECT_GT(exact, 4500);
    // stopping and starting again are blended: nothing faster than 1.5 x
    // the overshoot over a period
    EXPECT_LT(worst(v, 0.3, 7.0, &presented_at::step_m), 1.5 * 5.0 / 40);
    EXPECT_LT(worst(v, 6.3, 7.0, &presented_at::error_m), 0.02) << "moving on the line again";
}

TEST(SmoothingLimits, HostSlowerThanTheServerIsNotParked)
{
    // The host draws a new block only every other copy until 3 s, then stops.
    bench b;
    flight_fn line = straight(east_start, east_rate);
    b.flight = [line](double t) { return line(t < 3.0 ? t : 3.0); };
    b.block_for = [line](int64_t k, double t) {
        double drawn = (k / 2) * 2 * 0.04;   // the frame of an even copy
        return line(t < 3.0 ? drawn : 3.0);
    };
    auto v = b.run(5.0);
    for (const presented_at &p : v)
        if (p.t > 0.5 && p.t < 3.0)
            ASSERT_EQ(p.mode, SMOOTHING_PREDICT) << p.t;
    // the blocks lag their copy times by 0 or 40 ms: up to 2.4 m at 60 m/s,
    // and the fit sees them scattered by that much
    EXPECT_LT(worst(v, 0.5, 3.0, &presented_at::error_m), 60 * 0.06);
    EXPECT_LT(worst(v, 0.5, 3.0, &presented_at::step_m), 0.2) << "no stop-and-go";
    EXPECT_EQ(v.back().mode, SMOOTHING_PARKED) << "a stop longer than the host's repeats";
}

TEST(SmoothingLimits, FirstBlockAfterAHoldSnaps)
{
    bench b;
    b.flight = straight(east_start, east_rate);
    b.send = [](int64_t k) { return k <= 25 || k >= 50; };   // silent from 1.04 s to 2.0 s
    auto v = b.run(3.0);
    for (const presented_at &p : v)
        if (p.t >= 2.0 + 100e-6 && p.t < 2.04) {
            // the block as it came, standing, until the next one gives a velocity
            EXPECT_LT(p.error_m, 60 * (p.t - 2.0) + 0.01) << p.t;
            EXPECT_EQ(p.mode, SMOOTHING_PREDICT);
        }
    EXPECT_LT(worst(v, 2.3, 3.0, &presented_at::error_m), 0.02);
}

TEST(SmoothingLimits, OldNewsAndAnotherClock)
{
    smoother s;
    smoothing_config cfg = {40000, 0, 0};
    smoothing_init(&s, &cfg);
    flight_fn f = straight(east_start, east_rate);
    for (int k = 0; k <= 20; k++) {
        sample_stamp st = {(uint32_t)k, 5000000 + (uint64_t)k * 40000};
        smoothing_sample(&s, block_of(f(k * 0.04)).b, k * 40000 + 100, &st);
    }
    block36 before, after;
    ASSERT_TRUE(smoothing_present(&s, 800200, before.b));
    // a stale block (an earlier copy time, the same clock) 100 m off: ignored
    PosDeg off = f(0.5);
    off.lat += 100 / 111130.5556;
    sample_stamp stale = {7, 5000000 + 7 * 40000};
    smoothing_sample(&s, block_of(off).b, 800150, &stale);
    ASSERT_TRUE(smoothing_present(&s, 800200, after.b));
    EXPECT_EQ(memcmp(before.b, after.b, POS_SIZE), 0) << "old news changes nothing";
    // another server's clock, an hour off: one stamp of it changes nothing;
    // the second that agrees with it is followed (a move: there at once)
    PosDeg there = {10, 20, 1000, 0, 0, 0};
    sample_stamp other = {3, 3600000000ull};
    smoothing_sample(&s, block_of(there).b, 820000, &other);
    ASSERT_TRUE(smoothing_present(&s, 820100, after.b));
    EXPECT_GT(distance_m(after, block_of(there)), 100000.0) << "one stamp of another clock changes nothing";
    sample_stamp next = {4, 3600000000ull + 40000};
    smoothing_sample(&s, block_of(there).b, 860000, &next);
    ASSERT_TRUE(smoothing_present(&s, 860100, after.b));
    EXPECT_LT(distance_m(after, block_of(there)), 1.0) << "two that agree are followed";
    EXPECT_EQ(smoothing_mode_at(&s, 860100), SMOOTHING_PREDICT);
}

TEST(SmoothingLimits, NothingToPresentBeforeTheFirstBlock)
{
    smoother s;
    smoothing_config cfg = {0, 0, 0};
    smoothing_init(&s, &cfg);
    uint8_t out[36];
    EXPECT_FALSE(smoothing_present(&s, 1000, out));
    EXPECT_EQ(smoothing_mode_at(&s, 1000), SMOOTHING_EMPTY);
    block36 one = block_of(east_start);
    smoothing_sample(&s, one.b, 2000, nullptr);
    ASSERT_TRUE(smoothing_present(&s, 2500, out));
    EXPECT_EQ(memcmp(out, one.b, POS_SIZE), 0) << "a lone block, exactly";
}

} // namespace
