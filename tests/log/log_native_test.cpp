// The log's rules: the time at the head of a line, its texts (counts, events,
// the hint), when the hint is due and when the file is begun anew.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "config/log_rules.h"

namespace {

log_address ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port = 0)
{
    log_address r = {};
    r.length = 4;
    r.bytes[0] = a, r.bytes[1] = b, r.bytes[2] = c, r.bytes[3] = d;
    r.port = (uint16_t)(((port & 0xFF) << 8) | (port >> 8)); // network order in memory
    return r;
}

std::string text_of(const log_address &a, bool with_port)
{
    char t[64];
    log_address_text(&a, with_port, t, sizeof t);
    return t;
}

TEST(LogRules, TimeAtTheHeadOfEachLine)
{
    log_clock c = {2025, 1, 31, 9, 5, 7, 42};
    char t[64];
    EXPECT_EQ(log_line_time(&c, t, sizeof t), 25u);
    EXPECT_STREQ(t, "2025-01-31 09:05:07.042  ");
    char small[8];
    EXPECT_EQ(log_line_time(&c, small, sizeof small), 7u) << "cut, never overrun";
}

TEST(LogRules, OneLinePerReport)
{
    char t[64];
    log_one_line("Network error 10049 on bind().\nSkyweave has\r\nnot\tbeen", t, sizeof t);
    EXPECT_STREQ(t, "Network error 10049 on bind(). Skyweave has  not been");
    log_one_line("0123456789", t, 5);
    EXPECT_STREQ(t, "0123");
}

TEST(LogRules, Addresses)
{
    EXPECT_EQ(text_of(ipv4(192, 168, 1, 10, 34835), true), "192.168.1.10 port 34835");
    EXPECT_EQ(text_of(ipv4(192, 168, 1, 10, 34835), false), "192.168.1.10");
    log_address ipx = {};
    ipx.length = 10;
    const uint8_t b[10] = {0, 0, 0, 1, 0x00, 0xa0, 0xc9, 0x12, 0x34, 0x56};
    memcpy(ipx.bytes, b, 10);
    ipx.port = 0x1388; // bytes 0x88 0x13 in memory: socket 0x8813
    EXPECT_EQ(text_of(ipx, false), "IPX 00000001:00a0c9123456");
    EXPECT_EQ(text_of(ipx, true), "IPX 00000001:00a0c9123456 port 34835");
    log_address none = {};
    EXPECT_EQ(text_of(none, true), "nobody");
}

TEST(LogRules, CountsLineHasEachCounterOverTheLastPeriodAndInAll)
{
    uint32_t before[LOG_COUNTERS] = {100, 0, 200, 190, 180, 10, 1, 2};
    uint32_t now[LOG_COUNTERS] = {350, 2, 700, 680, 670, 12, 1, 3};
    log_address rogue = ipv4(127, 0, 0, 2), to = ipv4(127, 0, 1, 9, 34835);
    char t[LOG_LINE_SIZE];
    log_counts_line(10004, now, before, &rogue, &to, 10051, t, sizeof t);
    EXPECT_STREQ(t, "counts, last 10 s / since the transport opened: sent 250/350, send errors 2/2 "
                    "(the last: error 10051 sending to 127.0.1.9 port 34835), received 500/700, "
                    "from the server 490/680, applied 490/670, refused from other senders 2/12 "
                    "(the last from 127.0.0.2), too short 0/1, too long 1/3");
    log_counts_line(3600, now, now, nullptr, nullptr, 0, t, sizeof t);
    EXPECT_STREQ(t, "counts, last 4 s / since the transport opened: sent 0/350, send errors 0/2, "
                    "received 0/700, from the server 0/680, applied 0/670, refused from other "
                    "senders 0/12, too short 0/1, too long 0/3")
        << "no notes: no addresses; the period in whole seconds";
    uint32_t wrapped_before[LOG_COUNTERS] = {0xFFFFFFF0u};
    uint32_t wrapped_now[LOG_COUNTERS] = {0x10};
    log_counts_line(10000, wrapped_now, wrapped_before, nullptr, nullptr, 0, t, sizeof t);
    EXPECT_NE(strstr(t, "sent 32/16"), nullptr) << "a counter that went round still counts the period: " << t;
}

// The weather line beside the counts line, with WeatherRefresh: the server's
// refreshes, a client's weather written and skipped; the counts line itself
// shows none of them.
TEST(LogRules, WeatherLine)
{
    uint32_t before[LOG_COUNTERS] = {100, 0, 200, 190, 180, 10, 1, 2};
    uint32_t now[LOG_COUNTERS] = {350, 2, 700, 680, 670, 12, 1, 3};
    before[LOG_WEATHER_REFRESHES] = 3;
    now[LOG_WEATHER_REFRESHES] = 4;
    before[LOG_WEATHER_APPLIED] = 2;
    now[LOG_WEATHER_APPLIED] = 6;
    before[LOG_WEATHER_SKIPPED] = 10;
    now[LOG_WEATHER_SKIPPED] = 12;
    struct {
        int32_t role;
        const char *line;
    } cases[] = {
        {1, "weather, last 10 s / since the transport opened: refreshes sent 1/4"},
        {7, "weather, last 10 s / since the transport opened: refreshes sent 1/4"},
        {0, "weather, last 10 s / since the transport opened: written 4/6, skipped as equal to "
            "the last written 2/12"},
    };
    char t[LOG_LINE_SIZE];
    for (auto &c : cases) {
        log_weather_line(c.role, 10004, now, before, t, sizeof t);
        EXPECT_STREQ(t, c.line) << "role " << c.role;
    }
    log_counts_line(10004, now, before, nullptr, nullptr, 0, t, sizeof t);
    EXPECT_EQ(strstr(t, "weather"), nullptr) << t;
    EXPECT_EQ(strstr(t, "refresh"), nullptr) << t;
}

TEST(LogRules, EventLines)
{
    struct event_case {
        log_event e;
        const char *line;
    } cases[] = {
        {{0, LOG_EVENT_FIRST_DATAGRAM, 105, 800, ipv4(127, 0, 0, 2, 51234)},
         "client: the first datagram since the transport opened: type 105, 800 bytes, from "
         "127.0.0.2 port 51234"},
        {{0, LOG_EVENT_FIRST_DATAGRAM, 1, 801, ipv4(10, 0, 0, 1, 34835)},
         "client: the first datagram since the transport opened: type 1, longer than 800 bytes, "
         "from 10.0.0.1 port 34835"},
        {{0, LOG_EVENT_SERVER_LEARNED, 0, 0, ipv4(127, 0, 0, 2, 51234)},
         "client: the server is 127.0.0.2: datagrams from any other sender are refused from now on"},
        {{0, 99, 0, 0, {}}, "(an event of an unknown kind 99)"},
    };
    for (const event_case &c : cases) {
        char t[LOG_LINE_SIZE];
        log_event_line(&c.e, t, sizeof t);
        EXPECT_STREQ(t, c.line);
    }
}

TEST(LogRules, HintOnceForAClientThatHeardNothingFor10Seconds)
{
    struct { int32_t role; uint32_t elapsed, taken; bool given, due; } cases[] = {
        {0, 10000, 0, false, true},  {0, 9999, 0, false, false}, {0, 60000, 1, false, false},
        {0, 60000, 0, true, false},  {1, 60000, 0, false, false}, {7, 60000, 0, false, false},
    };
    for (auto &c : cases)
        EXPECT_EQ(log_hint_due(c.role, c.elapsed, c.taken, c.given), c.due)
            << "role " << c.role << " elapsed " << c.elapsed << " taken " << c.taken;
}

TEST(LogRules, HintNamesTheLikelyCauses)
{
    char t[LOG_LINE_SIZE];
    log_hint_text(5000, "", 0, nullptr, t, sizeof t);
    std::string h = t;
    for (const char *part : {"no datagram from the server in the 10 s since start-up",
                             "firewall", "UDP port 34835", "SocketID is not 5000",
                             "has not been started", "ClientAddresses", "multicast"})
        EXPECT_NE(h.find(part), std::string::npos) << part << "\n" << h;
    EXPECT_EQ(h.find("ServerAddress"), std::string::npos) << h;
    log_address rogue = ipv4(127, 0, 0, 2);
    log_hint_text(8000, "127.0.0.3", 4, &rogue, t, sizeof t);
    h = t;
    for (const char *part : {"UDP port 16415", "SocketID is not 8000",
                             "only from ServerAddress 127.0.0.3",
                             "4 datagrams came from other senders (the last from 127.0.0.2)"})
        EXPECT_NE(h.find(part), std::string::npos) << part << "\n" << h;
}

TEST(LogRules, RotationBeyondOneMegabyte)
{
    struct { uint64_t size; size_t adding; bool due; } cases[] = {
        {0, 100, false}, {0, 2000000, false}, {1048476, 100, false}, {1048476, 101, true},
        {1048576, 0, false}, {1048576, 1, true}, {5000000, 10, true},
    };
    for (auto &c : cases)
        EXPECT_EQ(log_rotation_due(c.size, c.adding), c.due) << c.size << " + " << c.adding;
}

} // namespace

namespace {

// A keyed client's line of refusals by reason, and the line that names a
// sender whose datagrams are not sealed with this client's key.
TEST(LogRules, RigKeyLines)
{
    uint32_t before[LOG_COUNTERS] = {}, now[LOG_COUNTERS] = {};
    const int reasons[] = {LOG_KEY_UNKEYED, LOG_KEY_FORGED, LOG_KEY_REPLAYED, LOG_KEY_OLDER_RUN,
                           LOG_KEY_CLOCK};
    for (int i = 0; i < 5; i++) {
        before[reasons[i]] = (uint32_t)i;
        now[reasons[i]] = (uint32_t)(10 * i + 3);
    }
    char t[LOG_LINE_SIZE];
    log_key_line(10000, now, before, t, sizeof t);
    EXPECT_STREQ(t, "rig key, refused, last 10 s / since the transport opened: without the key "
                    "3/3, failing the key 12/13, replayed 21/23, of an older run 30/33, too far "
                    "from this PC's clock 39/43");
    log_counts_line(10000, now, before, nullptr, nullptr, 0, t, sizeof t);
    EXPECT_EQ(strstr(t, "key"), nullptr) << "the counts line stays as it was: " << t;

    struct {
        int changed; // counter that grew, or -1
        bool due;
    } due_cases[] = {{-1, false}, {LOG_KEY_UNKEYED, true}, {LOG_KEY_FORGED, true},
                     {LOG_KEY_REPLAYED, false}, {LOG_KEY_CLOCK, false}};
    for (auto c : due_cases) {
        uint32_t b[LOG_COUNTERS] = {}, n[LOG_COUNTERS] = {};
        if (c.changed >= 0)
            n[c.changed] = 1;
        EXPECT_EQ(log_key_failure_due(n, b), c.due) << c.changed;
    }
    log_address from = ipv4(192, 168, 1, 10, 34835);
    log_key_failure_text(&from, 2, t, sizeof t);
    EXPECT_STREQ(t, "datagrams from 192.168.1.10 fail the rig key: is `RigKey` the same on every PC?");
    log_key_failure_text(&from, 1, t, sizeof t);
    EXPECT_STREQ(t, "datagrams from 192.168.1.10 carry no rig key: is `RigKey` the same on every "
                    "PC?");
}

} // namespace
