// Weather refreshes and the client's comparison: the rules on their own, and
// the sync engine that uses them, over the recording stand-in library.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "config/settings.h"
#include "module/base/datagram.h"
#include "module/base/host_interface.h"
#include "module/base/process_state.h"
#include "module/base/sync_log.h"
#include "sync/engine_rules.h"
#include "sync/weather_rules.h"
#include "tests/engine/engine_fakes.h"

namespace {

// ---- the server's refresh

struct refresh_step {
    uint32_t now_ms;
    uint8_t byte_from_check; // what the weather check left in the byte
    uint8_t byte_after;
    bool refresh;
};

struct refresh_case {
    const char *what;
    uint32_t period_s;
    uint32_t start_ms;
    std::vector<refresh_step> steps;
};

const refresh_case refresh_cases[] = {
    {"the first check after the thread starts refreshes", 10, 5000, {{5000, 0, 1, true}}},
    {"then not before the period has run", 10, 0,
     {{0, 0, 1, true}, {400, 0, 0, false}, {9999, 0, 0, false}, {10000, 0, 1, true},
      {10400, 0, 0, false}, {20000, 0, 1, true}}},
    {"a change restarts the period and is no refresh", 10, 0,
     {{0, 0, 1, true}, {6000, 1, 1, false}, {10000, 0, 0, false}, {15999, 0, 0, false},
      {16000, 0, 1, true}}},
    {"the Start's resend counts as sent", 5, 0,
     {{100, 1, 1, false}, {4000, 0, 0, false}, {5100, 0, 1, true}}},
    {"any nonzero change byte is kept as it is", 5, 0, {{0, 0x3F, 0x3F, false}, {5000, 7, 7, false}}},
    {"the millisecond tick going round", 10, 0xFFFFF000u,
     {{0xFFFFF000u, 0, 1, true}, {0x00000100u, 0, 0, false}, {0x00001710u, 0, 1, true}}},
    {"600 s", 600, 0, {{0, 0, 1, true}, {599999, 0, 0, false}, {600000, 0, 1, true}}},
};

TEST(WeatherRefresh, WhenTheServerSetsTheWeatherByte)
{
    for (const refresh_case &k : refresh_cases) {
        weather_state s;
        weather_state_reset(&s);
        for (size_t i = 0; i < k.steps.size(); i++) {
            const refresh_step &st = k.steps[i];
            uint8_t byte = st.byte_from_check;
            EXPECT_EQ(weather_refresh_after_check(&s, k.period_s, st.now_ms, &byte), st.refresh)
                << k.what << ", step " << i;
            EXPECT_EQ(byte, st.byte_after) << k.what << ", step " << i;
        }
    }
}

// ---- the client's comparison

uint8_t datagram[DATAGRAM_SIZE];

void fill(uint8_t seed)
{
    for (int i = 0; i < DATAGRAM_SIZE; i++)
        datagram[i] = (uint8_t)(seed + i * 13);
}

TEST(WeatherCompare, OnlyWhatDiffersFromTheLastWriteIsDue)
{
    struct {
        const char *what;
        int changed_byte; // -1: none
        bool due;
    } cases[] = {
        {"equal", -1, false},
        {"the first byte of the group", 37, true},
        {"the last byte of the clouds group", 750, true},
        {"the last byte of the meteo group", 744, true},
        {"outside both groups: the position", 5, false},
        {"outside both groups: the weather byte", DATAGRAM_WEATHER, false},
    };
    for (auto &k : cases)
        for (weather_group g : {WEATHER_GROUP_CLOUDS, WEATHER_GROUP_METEO}) {
            weather_state s;
            weather_state_reset(&s);
            fill(3);
            EXPECT_TRUE(weather_write_due(&s, g, datagram)) << "nothing written yet";
            weather_note_written(&s, g, datagram, true);
            if (k.changed_byte >= 0)
                datagram[k.changed_byte] ^= 0x40;
            bool due = k.due;
            if (k.changed_byte > 744 && k.changed_byte <= 750 && g == WEATHER_GROUP_METEO)
                due = false; // beyond the meteo group's 708 bytes
            EXPECT_EQ(weather_write_due(&s, g, datagram), due) << k.what << ", group " << g;
        }
}

TEST(WeatherCompare, AFailedWriteAndAResetAreForgotten)
{
    weather_state s;
    weather_state_reset(&s);
    fill(9);
    weather_note_written(&s, WEATHER_GROUP_CLOUDS, datagram, true);
    ASSERT_FALSE(weather_write_due(&s, WEATHER_GROUP_CLOUDS, datagram));
    EXPECT_TRUE(weather_write_due(&s, WEATHER_GROUP_METEO, datagram)) << "each group on its own";
    weather_note_written(&s, WEATHER_GROUP_CLOUDS, datagram, false);
    EXPECT_TRUE(weather_write_due(&s, WEATHER_GROUP_CLOUDS, datagram)) << "after a failed write";
    weather_note_written(&s, WEATHER_GROUP_CLOUDS, datagram, true);
    weather_state_reset(&s);
    EXPECT_TRUE(weather_write_due(&s, WEATHER_GROUP_CLOUDS, datagram)) << "after a start-up";
}

// ---- the sync engine with them, over the recording stand-in library

uint8_t globals[2048];
int window_token;

class WeatherEngine : public ::testing::Test {
  protected:
    weather_state state;
    void SetUp() override
    {
        settings = settings_record{};
        settings.Position = 1;
        settings.Clouds = 1;
        settings.AllMeteo = 1;
        settings.WeatherRefresh = 10;
        memset(datagram_buffer, 0, sizeof datagram_buffer);
        memset(globals, 0, sizeof globals);
        set_started_flag(1);
        set_weather_resend_flag(0);
        weather_state_reset(&state);
        sync_log_reset(&sync_log, 1);
        bind_fake_library();
    }
    void TearDown() override
    {
        unbind_library();
        sync_log_reset(&sync_log, 0);
        set_started_flag(0);
    }
    engine_context context(uint32_t now_ms, bool comparing = true)
    {
        engine_context c{&window_token, globals, nullptr};
        if (comparing) {
            c.weather = &state;
            c.now_ms = now_ms;
        }
        return c;
    }
    // One whole cycle on the server at this time; the weather byte of its
    // type 9 and what was read.
    uint8_t server_cycle(uint32_t now_ms, bool comparing, std::string *reads)
    {
        engine_context c = context(now_ms, comparing);
        uint8_t weather = 0;
        reads->clear();
        for (int i = 0; i < 10; i++) {
            fake_calls.clear();
            server_fill_datagram(&c);
            if (datagram_buffer[0] == 9)
                weather = datagram_buffer[DATAGRAM_WEATHER];
            *reads += call_summary().find("cloud") != std::string::npos ? " clouds" : "";
            *reads += call_summary().find("presstemp") != std::string::npos ? " meteo" : "";
        }
        return weather;
    }
    enum client_action take(uint8_t type, uint8_t seed, bool comparing = true)
    {
        datagram_buffer[0] = type;
        for (int i = DATAGRAM_DATA; i < DATAGRAM_WEATHER; i++)
            datagram_buffer[i] = (uint8_t)(seed + i);
        datagram_buffer[DATAGRAM_WEATHER] = 1;
        engine_context c = context(0, comparing);
        fake_calls.clear();
        return client_handle_datagram(&c, DATAGRAM_SIZE);
    }
};

TEST_F(WeatherEngine, AServerRefreshesOnlyWithTheKey)
{
    struct {
        uint32_t now_ms;
        bool comparing;
        uint8_t weather;
        const char *reads;
    } cycles[] = {
        {0, true, 1, " clouds meteo"},   // nothing sent since the thread started
        {400, true, 0, ""},
        {9600, true, 0, ""},
        {10000, true, 1, " clouds meteo"}, // the period has run
        {10400, false, 0, ""},            // the key off: only a change sends
        {30000, false, 0, ""},
    };
    for (auto &k : cycles) {
        std::string reads;
        EXPECT_EQ(server_cycle(k.now_ms, k.comparing, &reads), k.weather) << "at " << k.now_ms;
        EXPECT_EQ(reads, k.reads) << "at " << k.now_ms;
    }
    EXPECT_EQ(sync_log_read(&sync_log, LOG_WEATHER_REFRESHES), 2u);
    EXPECT_EQ(globals[GLOBALS_WEATHER_MARK], 0x3F) << "the check still marks the globals block";
}

TEST_F(WeatherEngine, AChangeOnTheServerIsSentAtOnceAndRestartsThePeriod)
{
    std::string reads;
    server_cycle(0, true, &reads);
    globals[GLOBALS_WEATHER_CHANGE] = 1;
    EXPECT_EQ(server_cycle(4000, true, &reads), 1) << "a change goes out as without the key";
    EXPECT_EQ(globals[GLOBALS_WEATHER_CHANGE], 0) << "and is cleared";
    EXPECT_EQ(server_cycle(10000, true, &reads), 0) << "10 s after the refresh, 6 s after the change";
    EXPECT_EQ(server_cycle(14000, true, &reads), 1);
    EXPECT_EQ(sync_log_read(&sync_log, LOG_WEATHER_REFRESHES), 2u) << "the change is no refresh";
}

TEST_F(WeatherEngine, AClientWritesOnlyWeatherThatDiffers)
{
    struct {
        const char *what;
        uint8_t type, seed;
        bool comparing;
        client_action action;
        const char *calls;
    } steps[] = {
        {"the first clouds", 9, 1, true, CLIENT_WEATHER_RESTART, " writecloudsvisibility@37"},
        {"the same clouds", 9, 1, true, CLIENT_NOTHING, ""},
        {"the first meteo, other bytes", 10, 1, true, CLIENT_WEATHER_RESTART, " writepresstempwind@37"},
        {"the same meteo", 10, 1, true, CLIENT_NOTHING, ""},
        {"the same clouds again", 9, 1, true, CLIENT_NOTHING, ""},
        {"new clouds", 9, 2, true, CLIENT_WEATHER_RESTART, " writecloudsvisibility@37"},
        {"the key off writes the same again", 9, 2, false, CLIENT_WEATHER_RESTART,
         " writecloudsvisibility@37"},
    };
    for (auto &k : steps) {
        EXPECT_EQ(take(k.type, k.seed, k.comparing), k.action) << k.what;
        EXPECT_EQ(call_summary(), k.calls) << k.what;
    }
    EXPECT_EQ(sync_log_read(&sync_log, LOG_WEATHER_SKIPPED), 3u);
    EXPECT_EQ(sync_log_read(&sync_log, LOG_WEATHER_APPLIED), 4u);
    EXPECT_EQ(memcmp(globals + GLOBALS_POSITION, datagram_buffer + 1, 36), 0)
        << "the position block is applied all the same";
}

int SKYWEAVE_OP failing_clouds(sw_window, void *, void *, uint32_t, uint32_t)
{
    fake_calls.push_back({"failed", {}, {}, nullptr});
    return 0;
}

TEST_F(WeatherEngine, AFailedWriteIsMadeAgain)
{
    library_entries.writecloudsvisibility = failing_clouds;
    EXPECT_EQ(take(9, 5), CLIENT_WEATHER_RESTART) << "a failed write restarts all the same";
    EXPECT_EQ(call_summary(), " failed@-1");
    bind_fake_library();
    EXPECT_EQ(take(9, 5), CLIENT_WEATHER_RESTART) << "what failed is written again";
    EXPECT_EQ(call_summary(), " writecloudsvisibility@37");
    EXPECT_EQ(take(9, 5), CLIENT_NOTHING);
    library_entries.writecloudsvisibility = nullptr;
    EXPECT_EQ(take(9, 6), CLIENT_WEATHER_RESTART) << "without the entry nothing is written";
    bind_fake_library();
    EXPECT_EQ(take(9, 6), CLIENT_WEATHER_RESTART) << "so it is written once the entry is there";
    EXPECT_EQ(call_summary(), " writecloudsvisibility@37");
}

TEST_F(WeatherEngine, ANewStartForgetsWhatWasWritten)
{
    EXPECT_EQ(take(9, 7), CLIENT_WEATHER_RESTART);
    EXPECT_EQ(take(9, 7), CLIENT_NOTHING);
    weather_state_reset(&state); // what the sync thread does when it starts
    EXPECT_EQ(take(9, 7), CLIENT_WEATHER_RESTART);
    EXPECT_EQ(call_summary(), " writecloudsvisibility@37");
}

} // namespace
