// Key events of the stand-in host: what each known event does, that the
// clock goes into globals bytes 568/569 and that unknown events change nothing.
#include <gtest/gtest.h>
#include <string.h>
#include "host/keystate.h"

TEST(KeyState, EventsTable)
{
    // Each row starts from a fresh state with hour 12, minute 0 and day 1. A negative hour stays
    // signed in the state, while the globals byte keeps its low eight bits: -56 becomes 256 - 56 =
    // 200.
    struct {
        uint32_t event, param;
        int known;
        SimState after;   // from the initial state
        int g568, g569;
    } cases[] = {
        {65731, 0, 1, {0, 1, 12, 0, 1}, 12, 0},
        {65794, 0, 1, {1, 0, 12, 0, 1}, 12, 0},
        {66044, 14, 1, {0, 0, 14, 0, 1}, 14, 0},
        {66045, 30, 1, {0, 0, 12, 30, 1}, 12, 30},
        {66044, (uint32_t)-56, 1, {0, 0, -56, 0, 1}, 200, 0},
        {66077, 366, 1, {0, 0, 12, 0, 366}, 12, 0},
        {65796, 5, 0, {0, 0, 12, 0, 1}, 12, 0},
        {0, 0, 0, {0, 0, 12, 0, 1}, 12, 0},
    };
    for (const auto &c : cases) {
        SimState s;
        unsigned char g[GLOB_SIZE];
        // A filler other than 0 shows stray writes. Rows with an unknown event still expect 12 and
        // 0 in the clock bytes, so keystate_init must put them there.
        memset(g, 0x77, sizeof g);
        keystate_init(&s, g);
        EXPECT_EQ(keystate_apply(&s, g, c.event, c.param), c.known) << c.event;
        EXPECT_EQ(s.paused, c.after.paused) << c.event;
        EXPECT_EQ(s.slewed, c.after.slewed) << c.event;
        EXPECT_EQ(s.hour, c.after.hour) << c.event;
        EXPECT_EQ(s.minute, c.after.minute) << c.event;
        EXPECT_EQ(s.day, c.after.day) << c.event;
        EXPECT_EQ(g[GLOB_HOUR], c.g568) << c.event;
        EXPECT_EQ(g[GLOB_MINUTE], c.g569) << c.event;
        EXPECT_EQ(g[570], 0x77) << "nothing else of the globals changes";
    }
}

TEST(KeyState, OffUndoesOn)
{
    SimState s;
    unsigned char g[GLOB_SIZE] = {};
    keystate_init(&s, g);
    keystate_apply(&s, g, KEV_PAUSE_ON, 0);
    keystate_apply(&s, g, KEV_SLEW_ON, 0);
    // The flags are 0 or 1, so a sum of 2 means both are set.
    EXPECT_EQ(s.paused + s.slewed, 2);
    keystate_apply(&s, g, KEV_PAUSE_OFF, 0);
    keystate_apply(&s, g, KEV_SLEW_OFF, 0);
    EXPECT_EQ(s.paused + s.slewed, 0);
    EXPECT_STREQ(keystate_name(KEV_DAY_OF_YEAR), "day_of_year");
    // A code that isn't known still gives a string, so a caller can print the result directly.
    EXPECT_STREQ(keystate_name(1), "unknown");
}
