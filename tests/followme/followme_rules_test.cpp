// The follow-me sequences over a recording environment: which key events go
// out in which order, where the thread may be held or ended, what an ending
// leaves out, and the sleeps that ForceEvery and ForceRate ask for.
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

#include "module/base/host_interface.h"
#include "sync/followme_rules.h"

namespace {

// What the environment saw, as words: "safe", "sleep:MS", "yield",
// "rain@ALT", and the events by name ("slew_on", ...). An ending is "END".
struct recorder {
    std::vector<std::string> log;
    // Incremented by point() alone, so key events and the itsraining call do not count: an ending
    // can fall only on a safe point, a sleep or a yield.
    int points = 0;          // safe points, sleeps and yields so far
    int end_at = -1;         // the point (0-based) at which the thread must end
    int start_after = -1;    // yields after which the started flag gets set
    int yields = 0;
    int rain_answer = 0;
    // Filled in step with the events, so a test can tell a raining flag stored before an event
    // from one stored after it. The final value alone would not show that.
    std::vector<uint32_t> raining_at_event; // raining state when each event went out
    int paused = -1, slewed = -1;           // the host's state as the events set it
    // Set from the outset so that a force-update turn gets to work at once; the tests of the
    // waiting loop store 0 here first.
    std::atomic<uint32_t> started{1};
    std::atomic<uint32_t> raining{0};
    uint8_t globals[0x800] = {};

    // Answers for every point of the environment: true lets the thread go on, false ends it. The
    // count is compared before it is incremented, so end_at 0 ends the very first point and the
    // default -1 matches none. The ending point is still logged, with "!END" added: with end_at 2
    // a log may read "safe slew_on safe pause_off sleep:1000!END".
    bool point(const std::string &word)
    {
        bool go_on = points++ != end_at;
        log.push_back(go_on ? word : word + "!END");
        return go_on;
    }
};


const char *event_name(uint32_t e)
{
    switch (e) {
    case KEY_SLEW_OFF: return "slew_off";
    case KEY_SLEW_ON: return "slew_on";
    case KEY_PAUSE_ON: return "pause_on";
    case KEY_PAUSE_OFF: return "pause_off";
    }
    // An unexpected event becomes a word that no expected log contains, so the comparison fails
    // visibly.
    return "unknown";
}

void rec_key_event(void *c, uint32_t event)
{
    recorder *r = static_cast<recorder *>(c);
    r->log.push_back(event_name(event));
    r->raining_at_event.push_back(r->raining.load());
    // The two states change independently, as absolute commands would set them. A state still at
    // -1 afterwards means that no event of that pair was sent.
    if (event == KEY_SLEW_OFF) r->slewed = 0;
    if (event == KEY_SLEW_ON) r->slewed = 1;
    if (event == KEY_PAUSE_ON) r->paused = 1;
    if (event == KEY_PAUSE_OFF) r->paused = 0;
}
bool rec_safe_point(void *c) { return static_cast<recorder *>(c)->point("safe"); }
bool rec_sleep(void *c, uint32_t ms) { return static_cast<recorder *>(c)->point("sleep:" + std::to_string(ms)); }
// Raises the started flag during the yield numbered start_after, counting from 1, before returning
// to the waiting loop. The loop can therefore see the flag straight after that yield. The default
// -1 matches no count, so the flag stays as the test left it.
bool rec_yield(void *c)
{
    recorder *r = static_cast<recorder *>(c);
    if (++r->yields == r->start_after)
        r->started.store(1);
    return r->point("yield");
}
// This callback has no context argument, so the recorder travels in the window handle, which the
// fixture sets to it.
int SKYWEAVE_OP rec_itsraining(sw_window window, uint32_t altitude)
{
    recorder *r = static_cast<recorder *>(window);
    r->log.push_back("rain@" + std::to_string(altitude));
    return r->rain_answer;
}

// Wires one recorder to one environment. The environment keeps pointers into the recorder beside
// it, so a copied fixture would still write to the original's log; each case builds its own in
// place, which also gives it a fresh log, count and flags.
struct fixture {
    recorder r;
    followme_env env;
    explicit fixture(followme_settings s, bool with_rain_entry = true)
    {
        env.context = &r;
        env.key_event = rec_key_event;
        env.safe_point = rec_safe_point;
        env.sleep = rec_sleep;
        env.yield = rec_yield;
        env.itsraining = with_rain_entry ? rec_itsraining : nullptr;
        env.window = &r;
        env.globals = r.globals;
        env.started = &r.started;
        env.raining = &r.raining;
        env.settings = s;
        // Must agree with ALT below, which spells the same number in decimal: 65536 + 8192 + 768 +
        // 64 + 5 = 74565.
        uint32_t altitude = 0x00012345;
        memcpy(r.globals + GLOBALS_ALTITUDE, &altitude, sizeof altitude);
    }
    // Joins the words with single spaces, so one string comparison checks events, points and their
    // order together. An empty log gives an empty string.
    std::string log() const
    {
        std::string out;
        for (const std::string &w : r.log)
            out += (out.empty() ? "" : " ") + w;
        return out;
    }
};

// UsePause, UseSlew, ForceUpdate, ForceEvery, ForceRate, ForceRain
followme_settings make(uint32_t use_pause, uint32_t use_slew, uint32_t force_update, uint32_t every,
                       uint32_t rate, uint32_t force_rain)
{
    followme_settings s = {use_pause, use_slew, force_update, every, rate, force_rain};
    return s;
}

const std::string ALT = "rain@74565"; // 0x12345 at globals offset 1396

} // namespace

TEST(FollowmeStart, PauseOrSlewAsTheSettingsAsk)
{
    // With both settings on, the pause pair goes out first and the slew pair after it, so the slew
    // pair decides the final state: not paused, slew on.
    struct {
        uint32_t use_pause, use_slew;
        const char *log;
        int paused, slewed; // -1: never set
    } cases[] = {
        {1, 0, "pause_on slew_off", 1, 0},
        {0, 1, "pause_off slew_on", 0, 1},
        {1, 1, "pause_on slew_off pause_off slew_on", 0, 1},
        {0, 0, "", -1, -1},
        {7, 3, "pause_on slew_off pause_off slew_on", 0, 1}, // any nonzero value counts
    };
    for (const auto &c : cases) {
        // ForceUpdate, ForceEvery, ForceRate and ForceRain are all set here, to show that the
        // start sequence takes no notice of them.
        fixture f(make(c.use_pause, c.use_slew, 1, 5, 100, 1));
        followme_start_sequence(&f.env);
        EXPECT_EQ(f.log(), c.log) << "UsePause " << c.use_pause << " UseSlew " << c.use_slew
                                  << ": the events of follow-me start, and no safe point or sleep";
        EXPECT_EQ(f.r.paused, c.paused);
        EXPECT_EQ(f.r.slewed, c.slewed);
    }
}

TEST(FollowmeStart, RepeatedStartBranchRepeatsTheEvents)
{
    fixture f(make(1, 0, 0, 0, 0, 0));
    for (int i = 0; i < 3; i++)
        followme_start_sequence(&f.env);
    EXPECT_EQ(f.log(), "pause_on slew_off pause_on slew_off pause_on slew_off")
        << "every start branch sends the absolute commands again";
}

TEST(RainCheck, RainOrNoRainAndTheRainingStateBeforeTheFirstEvent)
{
    // The events come in opposite pairs: rain gives slew_on then pause_off, no rain gives pause_on
    // then slew_off. A safe point precedes the itsraining call and each event, so the thread can
    // be stopped between the two events of a pair. Both earlier raining states are tried with each
    // answer, because the events are sent even when the state does not change.
    struct {
        bool entry;
        int answer;
        uint32_t raining_before;
        std::string log;
        uint32_t raining_after;
    } cases[] = {
        {true, 1, 0, "safe " + ALT + " safe slew_on safe pause_off", 1},
        {true, 1, 1, "safe " + ALT + " safe slew_on safe pause_off", 1},
        {true, 0, 1, "safe " + ALT + " safe pause_on safe slew_off", 0},
        {true, 0, 0, "safe " + ALT + " safe pause_on safe slew_off", 0},
        {true, -5, 0, "safe " + ALT + " safe slew_on safe pause_off", 1}, // any nonzero result is rain
        {false, 1, 0, "", 0}, // no entry: nothing at all, the state keeps its value
        {false, 0, 1, "", 1},
    };
    for (const auto &c : cases) {
        fixture f(make(1, 0, 1, 5, 100, 1), c.entry);
        f.r.rain_answer = c.answer;
        f.r.raining.store(c.raining_before);
        // True means that the thread may go on, not that a check was made: the cases without an
        // entry expect it too.
        EXPECT_TRUE(followme_rain_check(&f.env));
        EXPECT_EQ(f.log(), c.log) << "entry " << c.entry << " answer " << c.answer;
        EXPECT_EQ(f.r.raining.load(), c.raining_after);
        // Runs zero times for the cases without an entry, where the empty log is the whole proof.
        for (uint32_t seen : f.r.raining_at_event)
            EXPECT_EQ(seen, c.raining_after) << "the raining state is set before the first event";
    }
}

TEST(RainCheck, NoGlobalsBlockMeansNoAltitudeAndNoCheck)
{
    fixture f(make(1, 0, 1, 5, 100, 1));
    f.env.globals = nullptr;
    // Starts from 1 so that a skipped check which wrongly cleared the state would be noticed.
    f.r.raining.store(1);
    EXPECT_TRUE(followme_rain_check(&f.env));
    EXPECT_EQ(f.log(), "");
    EXPECT_EQ(f.r.raining.load(), 1u);
}

// Behind a gate a late IPC server has closed, the rain check is skipped as
// without the entry: no itsraining, no event, the raining state as it was.
// The check that closes it has gone through, its result taken as always.
TEST(RainCheck, ClosedGateSkipsTheCheckAsWithoutTheEntry)
{
    // Each reading moves the clock on by the whole timeout, so any two readings lie at least that
    // far apart. The exchange looks late without the test having to wait.
    struct slow_clock {
        uint32_t now = 0;
    } clock;
    exchange_gate gate = {};
    gate.context = &clock;
    // The gate takes plain function pointers, so these lambdas capture nothing and the clock is
    // reached through the context.
    gate.now_ms = [](void *c) { return ((slow_clock *)c)->now += EXCHANGE_TIMEOUT_MS; };
    gate.send_marker = [](exchange_gate *) { return true; };
    // Does nothing, so the marker that was reported as sent gets no answer and only the clock can
    // end the wait.
    gate.poll_marker = [](exchange_gate *) {};
    fixture f(make(1, 0, 1, 5, 100, 1));
    f.env.gate = &gate;
    f.r.rain_answer = 1;
    EXPECT_TRUE(followme_rain_check(&f.env));
    EXPECT_EQ(f.log(), "safe " + ALT + " safe slew_on safe pause_off") << "this one timed out";
    f.r.log.clear();
    // The answer is switched to no rain so that a second check, if it were made after all, would
    // clear the raining state and fail the last expectation.
    f.r.rain_answer = 0;
    EXPECT_TRUE(followme_rain_check(&f.env));
    // The single safe point shows that the gate is consulted after the first safe point, which is
    // therefore passed even when the check is skipped.
    EXPECT_EQ(f.log(), "safe") << "the next one is skipped";
    EXPECT_EQ(f.r.raining.load(), 1u);
}

TEST(RainCheck, AltitudeIsTheFull32BitWord)
{
    fixture f(make(1, 0, 1, 5, 100, 1));
    // All four bytes differ and the top bit is set. A read of only the low 16 bits would give
    // 0x5678, or 22136, instead of 4063516280.
    const uint8_t word[4] = {0x78, 0x56, 0x34, 0xF2};
    memcpy(f.r.globals + GLOBALS_ALTITUDE, word, 4);
    followme_rain_check(&f.env);
    // Word 0 is the safe point and word 1 the itsraining call; the length is checked first because
    // indexing past the end would be undefined.
    ASSERT_FALSE(f.r.log.size() < 2);
    EXPECT_EQ(f.r.log[1], "rain@" + std::to_string(0xF2345678u)) << "little-endian, unsigned, at offset 1396";
}

TEST(ForceUpdateTurn, OneTurnOfEachMode)
{
    // ForceEvery is in seconds and ForceRate in milliseconds: 3 and 250 give sleep:3000 and
    // sleep:250. The closing yield appears only when the turn's sleeps add up to zero, which keeps
    // an idle loop from spinning; ForceEvery 0 with ForceRate 250 has slept and does not yield. In
    // pause mode either ForceUpdate or ForceRain is enough for a turn to sleep ForceEvery. With
    // both modes on, ForceEvery is slept twice, once in each part.
    struct {
        const char *what;
        followme_settings s;
        int rain;
        std::string log;
    } cases[] = {
        {"slew pulse", make(0, 1, 1, 3, 250, 0), 0,
         "safe slew_on sleep:3000 safe slew_off safe pause_on sleep:250 safe pause_off"},
        {"slew pulse, ForceEvery 0", make(0, 1, 1, 0, 250, 0), 0,
         "safe slew_on sleep:0 safe slew_off safe pause_on sleep:250 safe pause_off"},
        {"slew pulse, ForceEvery 0, ForceRate 0: a turn that slept nothing yields", make(0, 1, 1, 0, 0, 0), 0,
         "safe slew_on sleep:0 safe slew_off safe pause_on sleep:0 safe pause_off yield"},
        {"slew pulse: ForceRain without UsePause makes no rain check", make(0, 1, 1, 2, 100, 1), 1,
         "safe slew_on sleep:2000 safe slew_off safe pause_on sleep:100 safe pause_off"},
        {"pause, ForceRain, rain", make(1, 0, 0, 4, 100, 1), 1,
         "safe " + ALT + " safe slew_on safe pause_off sleep:4000"},
        {"pause, ForceRain, no rain", make(1, 0, 0, 4, 100, 1), 0,
         "safe " + ALT + " safe pause_on safe slew_off sleep:4000"},
        {"pause, ForceRain 7 counts as set", make(1, 0, 0, 4, 100, 7), 1,
         "safe " + ALT + " safe slew_on safe pause_off sleep:4000"},
        {"pause, ForceUpdate without ForceRain", make(1, 0, 1, 4, 100, 0), 0, "sleep:4000"},
        {"pause, ForceEvery 0", make(1, 0, 1, 0, 100, 0), 0, "sleep:0 yield"},
        {"slew without ForceUpdate", make(0, 1, 0, 4, 100, 1), 1, "yield"},
        {"neither pause nor slew", make(0, 0, 1, 4, 100, 1), 1, "yield"},
        {"both: the slew pulse, then the rain check", make(1, 1, 1, 1, 50, 1), 0,
         "safe slew_on sleep:1000 safe slew_off safe pause_on sleep:50 safe pause_off safe " + ALT +
             " safe pause_on safe slew_off sleep:1000"},
    };
    for (const auto &c : cases) {
        fixture f(c.s);
        f.r.rain_answer = c.rain;
        EXPECT_TRUE(force_update_turn(&f.env)) << c.what;
        EXPECT_EQ(f.log(), c.log) << c.what;
    }
}

TEST(ForceUpdateTurn, WaitsForTheStartedFlagYieldingEachTurn)
{
    fixture f(make(0, 1, 1, 1, 10, 0));
    f.r.started.store(0);
    // The fourth yield sets the flag, and the same call then goes on to its pulse without
    // returning in between.
    f.r.start_after = 4;
    EXPECT_TRUE(force_update_turn(&f.env));
    EXPECT_EQ(f.log(), "yield yield yield yield safe slew_on sleep:1000 safe slew_off safe pause_on sleep:10 safe pause_off")
        << "nothing is sent before the started flag is set, and every turn of the wait yields";
}

TEST(ForceUpdateTurn, EndedWhileWaitingForTheStartedFlag)
{
    fixture f(make(1, 0, 1, 1, 10, 1));
    f.r.started.store(0);
    // Ends the third yield. Pause mode with ForceRain would otherwise go on to a rain check, so
    // the log also shows that ending the wait skips the rest of the turn.
    f.r.end_at = 2;
    EXPECT_FALSE(force_update_turn(&f.env));
    EXPECT_EQ(f.log(), "yield yield yield!END");
}

TEST(ForceUpdateTurn, LongForceEverySleepsInPiecesWithoutOverflow)
{
    EXPECT_EQ(followme_force_every_ms(0xFFFFFFFFu), 4294967295000ull);
    // The smallest whole number of seconds whose milliseconds exceed 32 bits: 4294968000 is 704
    // more than 2^32, so a 32-bit product would wrap to 704 ms.
    EXPECT_EQ(followme_force_every_ms(4294968u), 4294968000ull) << "above 2^32 ms";

    // Pause mode with ForceUpdate and no ForceRain leaves only the sleep in the turn, so each word
    // of the log has to be a piece of it.
    fixture f(make(1, 0, 1, 4294968u, 10, 0));
    EXPECT_TRUE(force_update_turn(&f.env));
    // Needs 64 bits, since the sum passes 2^32: 2 x 2147483647 + 706 = 4294968000.
    uint64_t total = 0;
    for (const std::string &w : f.r.log) {
        ASSERT_EQ(w.compare(0, 6, "sleep:"), 0) << w;
        uint64_t ms = std::stoull(w.substr(6));
        EXPECT_LE(ms, (uint64_t)FOLLOWME_SLEEP_CHUNK_MS);
        EXPECT_GT(ms, 0u);
        total += ms;
    }
    EXPECT_EQ(total, 4294968000ull) << "the pieces add up to ForceEvery x 1000";
    EXPECT_EQ(f.r.log.size(), 3u) << "two full pieces and the rest";
}

TEST(WeatherApplyPass, EachCase)
{
    // The pass opens with a pulse, slew on and pause off for ForceRate and then back to paused,
    // but only while it is not raining: in rain the client is already slewing, and the closing
    // half would pause it. The rain check that follows depends on ForceRain alone and has the last
    // word, as in the second case, which ends slewing again. ForceEvery plays no part here.
    struct {
        const char *what;
        followme_settings s;
        uint32_t raining;
        int rain;
        std::string log;
        uint32_t raining_after;
    } cases[] = {
        {"pause pulse, no ForceRain", make(1, 0, 1, 5, 200, 0), 0, 1,
         "safe slew_on safe pause_off sleep:200 safe pause_on safe slew_off", 0},
        {"pause pulse, then the rain check finds rain", make(1, 0, 1, 5, 200, 1), 0, 1,
         "safe slew_on safe pause_off sleep:200 safe pause_on safe slew_off safe " + ALT +
             " safe slew_on safe pause_off", 1},
        {"raining: no pulse, only the rain check", make(1, 0, 1, 5, 200, 1), 1, 0,
         "safe " + ALT + " safe pause_on safe slew_off", 0},
        {"raining, no ForceRain: nothing", make(1, 0, 1, 5, 200, 0), 1, 0, "", 1},
        {"ForceUpdate 0: ends at once", make(1, 0, 0, 5, 200, 1), 0, 1, "", 0},
        {"UsePause 0: ends at once", make(0, 1, 1, 5, 200, 1), 0, 1, "", 0},
        {"ForceRate 0", make(1, 0, 1, 5, 0, 0), 0, 0, "safe slew_on safe pause_off sleep:0 safe pause_on safe slew_off", 0},
        {"ForceRain 2 counts as set", make(1, 0, 1, 5, 0, 2), 1, 0,
         "safe " + ALT + " safe pause_on safe slew_off", 0},
    };
    for (const auto &c : cases) {
        fixture f(c.s);
        f.r.raining.store(c.raining);
        f.r.rain_answer = c.rain;
        // A pass that has nothing to do also returns true; false is kept for an ending.
        EXPECT_TRUE(weather_apply_pass(&f.env)) << c.what;
        EXPECT_EQ(f.log(), c.log) << c.what;
        EXPECT_EQ(f.r.raining.load(), c.raining_after) << c.what;
    }
}

TEST(WeatherApplyPass, EmptyRainEntryStillPulses)
{
    // ForceRain is set but there is no entry, so the check drops out without taking the pulse with
    // it.
    fixture f(make(1, 0, 1, 5, 200, 1), false);
    EXPECT_TRUE(weather_apply_pass(&f.env));
    EXPECT_EQ(f.log(), "safe slew_on safe pause_off sleep:200 safe pause_on safe slew_off");
}

// An ending at any of the sequence's points stops it there: the log is the
// full run's log up to that point, and no event follows.
TEST(Ending, AtEveryPointSendsNoneOfTheRemainingEvents)
{
    struct {
        const char *what;
        followme_settings s;
        bool weather; // weather-apply pass, else a force-update turn
    } cases[] = {
        {"weather-apply pass with rain check", make(1, 0, 1, 5, 200, 1), true},
        {"slew pulse turn", make(0, 1, 1, 3, 250, 0), false},
        {"pause turn with rain check", make(1, 0, 0, 4, 100, 1), false},
    };
    for (const auto &c : cases) {
        // A run without an ending supplies both the number of points and the reference log, so the
        // test follows the sequence if its points change. At present the three cases have 8, 6 and
        // 4 points.
        fixture full(c.s);
        c.weather ? weather_apply_pass(&full.env) : force_update_turn(&full.env);
        int points = full.r.points;
        ASSERT_GT(points, 0);
        for (int n = 0; n < points; n++) {
            fixture f(c.s);
            f.r.end_at = n;
            bool done = c.weather ? weather_apply_pass(&f.env) : force_update_turn(&f.env);
            EXPECT_FALSE(done) << c.what << ", ended at point " << n;
            ASSERT_FALSE(f.r.log.empty());
            const std::string &last = f.r.log.back();
            EXPECT_NE(last.find("!END"), std::string::npos) << c.what << ": nothing after the ending point " << n;
            // Compares all words but the last, which carries the ending mark and is checked
            // separately below. Writing i + 1 on the left avoids subtracting from an unsigned
            // size.
            for (size_t i = 0; i + 1 < f.r.log.size(); i++)
                EXPECT_EQ(f.r.log[i], full.r.log[i]) << c.what << ", ended at point " << n;
            EXPECT_EQ(last, full.r.log[f.r.log.size() - 1] + "!END");
        }
    }
}

// Weather written by type 9 and again by type 10 of one cycle: the first pass
// is ended in its ForceRate sleep, after slew on and pause off; the second
// runs from the beginning, so the client ends paused with slew off.
TEST(Ending, WeatherTwiceInOneCycleEndsPausedWithSlewOff)
{
    fixture f(make(1, 0, 1, 5, 1000, 0));
    f.r.end_at = 2; // safe, safe, then the sleep
    EXPECT_FALSE(weather_apply_pass(&f.env));
    EXPECT_EQ(f.log(), "safe slew_on safe pause_off sleep:1000!END");
    // The ending leaves the pulse half done, with the client slewing and not paused. Nothing
    // undoes that on the way out, so the next pass has to restore the state.
    EXPECT_EQ(f.r.paused, 0);
    EXPECT_EQ(f.r.slewed, 1);

    f.r.log.clear();
    // The point count is not reset and stands at 3 here; -1 matches no later point, so the second
    // pass runs to its end.
    f.r.end_at = -1;
    EXPECT_TRUE(weather_apply_pass(&f.env));
    EXPECT_EQ(f.log(), "safe slew_on safe pause_off sleep:1000 safe pause_on safe slew_off");
    EXPECT_EQ(f.r.paused, 1);
    EXPECT_EQ(f.r.slewed, 0);
}

TEST(Sleep, PiecesOfAtMostOneChunk)
{
    // A sleep of 0 still makes one call, so it remains a point where the thread can be held or
    // ended. One millisecond over the chunk gives a second piece of 1, and 0xFFFFFFFF is two full
    // chunks and 1.
    struct {
        uint64_t ms;
        std::string log;
    } cases[] = {
        {0, "sleep:0"},
        {1, "sleep:1"},
        {FOLLOWME_SLEEP_CHUNK_MS, "sleep:2147483647"},
        {(uint64_t)FOLLOWME_SLEEP_CHUNK_MS + 1, "sleep:2147483647 sleep:1"},
        {0xFFFFFFFFull, "sleep:2147483647 sleep:2147483647 sleep:1"},
    };
    for (const auto &c : cases) {
        fixture f(make(1, 0, 1, 0, 0, 0));
        EXPECT_TRUE(followme_sleep_ms(&f.env, c.ms));
        EXPECT_EQ(f.log(), c.log) << c.ms;
    }
    fixture f(make(1, 0, 1, 0, 0, 0));
    // Ends the first of the three pieces; the remaining two must not be asked for, or the thread
    // would linger for weeks after being told to end.
    f.r.end_at = 0;
    EXPECT_FALSE(followme_sleep_ms(&f.env, 0xFFFFFFFFull));
    EXPECT_EQ(f.log(), "sleep:2147483647!END") << "an ending stops a long sleep at its first piece";
}
