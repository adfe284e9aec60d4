// The status report under the rig key: the keyed layout built and read, the
// seal, and a keyed server's check of what comes to its report port (a
// table of cases: good, altered, another key, no trailer, replayed, an older
// run, a later run, the clock), the refused senders' rows and their bounds,
// what a server without the key does with a keyed report, and a client
// started again within the second of its last report.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "sync/status_check.h"
#include "sync/status_report.h"
#include "sync/status_rows.h"
#include "sync/status_table.h"
#include "tests/rig_status/stand_in_mac.h"

namespace {

const uint8_t CLIENT[4] = {192, 168, 1, 21};
const uint32_t T0 = 1800000000u; // UTC seconds, in 2027

stand_in_key rig_key_stand_in = {7, false};
stand_in_key other_key = {8, false};

status_report keyed_report(uint32_t number, uint32_t run = 0xA1B2C3D4u, uint32_t utc = T0)
{
    status_report r;
    memset(&r, 0, sizeof r);
    r.version[0] = 1;
    r.state = STATUS_STARTED;
    r.instance = 3131;
    r.number = number;
    r.counts[STATUS_RECEIVED] = 25 * number;
    r.counts[STATUS_APPLIED] = 25 * number;
    r.last_applied_age_ms = 12;
    r.smoothing_error_mm = STATUS_NONE;
    strcpy(r.name, "SIDE-RIGHT");
    r.layout = STATUS_REPORT_LAYOUT_KEYED;
    r.run = run;
    r.utc = utc;
    r.key_refused[STATUS_KEY_FORGED] = 3;
    r.key_refused[STATUS_KEY_CLOCK] = 1;
    return r;
}

std::vector<uint8_t> sealed(const status_report &r, stand_in_key *key = &rig_key_stand_in)
{
    std::vector<uint8_t> d(STATUS_REPORT_SIZE);
    status_report_build(&r, d.data());
    status_report_seal(d.data(), stand_in_mac, key);
    return d;
}

status_key server_key(uint32_t utc = T0)
{
    return status_key{stand_in_mac, &rig_key_stand_in, utc};
}

TEST(ReportKey, TheKeyedLayoutAtItsPlacesAndBack)
{
    status_report r = keyed_report(0x01020304, 0x11223344, 0x55667788);
    r.key_refused[STATUS_KEY_UNKEYED] = 0x0102;
    r.key_refused[STATUS_KEY_OLDER_RUN] = 70000; // beyond 16 bits: it stops at 65535
    std::vector<uint8_t> d(STATUS_REPORT_SIZE);
    status_report_build(&r, d.data());
    EXPECT_EQ(d[4], STATUS_REPORT_LAYOUT_KEYED);
    EXPECT_EQ(d[104], 0x44);
    EXPECT_EQ(d[107], 0x11);
    EXPECT_EQ(d[108], 0x88);
    EXPECT_EQ(d[111], 0x55);
    EXPECT_EQ(d[112], 0x02) << "without the key";
    EXPECT_EQ(d[113], 0x01);
    EXPECT_EQ(d[114], 3) << "failing the key";
    EXPECT_EQ(d[118], 0xFF) << "of an older run, at its most";
    EXPECT_EQ(d[119], 0xFF);
    EXPECT_EQ(d[10], 1) << "too far from the clock";
    EXPECT_EQ(d[9], 0);
    for (int i = STATUS_REPORT_MAC; i < STATUS_REPORT_MAC + STATUS_REPORT_MAC_SIZE; i++)
        EXPECT_EQ(d[i], 0) << "the MAC is the seal's, byte " << i;
    status_report back;
    ASSERT_TRUE(status_report_parse(d.data(), d.size(), &back));
    EXPECT_EQ(back.layout, STATUS_REPORT_LAYOUT_KEYED);
    EXPECT_EQ(back.run, 0x11223344u);
    EXPECT_EQ(back.utc, 0x55667788u);
    EXPECT_EQ(back.number, 0x01020304u);
    EXPECT_STREQ(back.name, "SIDE-RIGHT");
    const uint32_t want[STATUS_KEY_REASONS] = {0x0102, 3, 0, 65535, 1};
    for (int i = 0; i < STATUS_KEY_REASONS; i++)
        EXPECT_EQ(back.key_refused[i], want[i]) << "reason " << i;
    d[9] = 1;
    EXPECT_FALSE(status_report_parse(d.data(), d.size(), &back)) << "byte 9 stays zero";
}

TEST(ReportKey, AKeylessReportIsTheSameBytesWhateverTheKeyFieldsHold)
{
    status_report r = keyed_report(5);
    status_report plain = r;
    plain.layout = 0;
    plain.run = plain.utc = 0;
    memset(plain.key_refused, 0, sizeof plain.key_refused);
    r.layout = STATUS_REPORT_LAYOUT_1;
    std::vector<uint8_t> a(STATUS_REPORT_SIZE), b(STATUS_REPORT_SIZE);
    status_report_build(&r, a.data());
    status_report_build(&plain, b.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[4], STATUS_REPORT_LAYOUT_1);
    for (int i = STATUS_REPORT_TRAILER; i < STATUS_REPORT_SIZE; i++)
        EXPECT_EQ(a[i], 0) << i;
    status_report back;
    ASSERT_TRUE(status_report_parse(a.data(), a.size(), &back));
    EXPECT_EQ(back.layout, STATUS_REPORT_LAYOUT_1);
    EXPECT_EQ(back.run, 0u);
    EXPECT_EQ(back.key_refused[STATUS_KEY_FORGED], 0u);
}

TEST(ReportKey, TheSealCoversEveryByteWithTheMacTakenAsZero)
{
    std::vector<uint8_t> d = sealed(keyed_report(1));
    std::vector<uint8_t> message = d;
    memset(message.data() + STATUS_REPORT_MAC, 0, STATUS_REPORT_MAC_SIZE);
    uint8_t mac[STATUS_REPORT_MAC_SIZE];
    ASSERT_TRUE(stand_in_mac(&rig_key_stand_in, message.data(), message.size(), mac));
    EXPECT_EQ(memcmp(d.data() + STATUS_REPORT_MAC, mac, sizeof mac), 0);
    stand_in_key broken = {7, true};
    std::vector<uint8_t> failed = sealed(keyed_report(1), &broken);
    for (int i = 0; i < STATUS_REPORT_MAC_SIZE; i++)
        EXPECT_EQ(failed[STATUS_REPORT_MAC + i], 0) << "no MAC made: zero, which fails";
}

// One report after a first good one (number 10 of run R at T0) from the
// same client; what the keyed server says of it.
struct check_case {
    const char *what;
    uint32_t number, run, utc;
    int alter_at;        /* -1: none */
    stand_in_key *key;   /* the key it was sealed with */
    bool keyless;        /* sent in layout 1, no trailer */
    uint32_t server_utc; /* the server's clock */
    key_verdict want;
};

const uint32_t R = 0xA1B2C3D4u;

const check_case check_cases[] = {
    {"the next report", 11, R, T0 + 1, -1, &rig_key_stand_in, false, T0 + 1, KEY_ACCEPTED},
    {"a later number, skipping some", 40, R, T0 + 30, -1, &rig_key_stand_in, false, T0 + 30, KEY_ACCEPTED},
    {"a byte of the name altered", 11, R, T0 + 1, 60, &rig_key_stand_in, false, T0 + 1, KEY_FORGED},
    {"a count altered", 11, R, T0 + 1, 24, &rig_key_stand_in, false, T0 + 1, KEY_FORGED},
    {"the state altered", 11, R, T0 + 1, 8, &rig_key_stand_in, false, T0 + 1, KEY_FORGED},
    {"the run altered", 11, R, T0 + 1, 105, &rig_key_stand_in, false, T0 + 1, KEY_FORGED},
    {"the time altered", 11, R, T0 + 1, 108, &rig_key_stand_in, false, T0 + 1, KEY_FORGED},
    {"a refusal count altered", 11, R, T0 + 1, 114, &rig_key_stand_in, false, T0 + 1, KEY_FORGED},
    {"the MAC altered", 11, R, T0 + 1, 95, &rig_key_stand_in, false, T0 + 1, KEY_FORGED},
    {"another key", 11, R, T0 + 1, -1, &other_key, false, T0 + 1, KEY_FORGED},
    {"no trailer (layout 1)", 11, R, T0 + 1, -1, &rig_key_stand_in, true, T0 + 1, KEY_UNKEYED},
    {"the same report again", 10, R, T0, -1, &rig_key_stand_in, false, T0 + 1, KEY_REPLAYED},
    {"an earlier number", 9, R, T0 + 5, -1, &rig_key_stand_in, false, T0 + 5, KEY_REPLAYED},
    {"an earlier number far behind", 1, R, T0 + 5, -1, &rig_key_stand_in, false, T0 + 5, KEY_REPLAYED},
    {"an older run", 500, R + 1, T0 - 1, -1, &rig_key_stand_in, false, T0 + 1, KEY_OLDER_RUN},
    {"another run of the same second", 1, R + 1, T0, -1, &rig_key_stand_in, false, T0 + 1, KEY_OLDER_RUN},
    {"a later run: started again", 1, R + 1, T0 + 2, -1, &rig_key_stand_in, false, T0 + 2, KEY_ACCEPTED},
    {"601 s behind the server's clock", 11, R, T0 + 1, -1, &rig_key_stand_in, false, T0 + 602, KEY_CLOCK},
    {"601 s ahead of it", 11, R, T0 + 602, -1, &rig_key_stand_in, false, T0 + 1, KEY_CLOCK},
    {"600 s behind it", 11, R, T0 + 1, -1, &rig_key_stand_in, false, T0 + 601, KEY_ACCEPTED},
};

TEST(ReportKey, TheKeyedServersCheck)
{
    for (const check_case &c : check_cases) {
        rig_table t;
        rig_table_clear(&t);
        status_key key = server_key(T0);
        std::vector<uint8_t> first = sealed(keyed_report(10, R, T0));
        ASSERT_TRUE(status_report_take(&t, first.data(), first.size(), CLIENT, 1000, &key));
        ASSERT_EQ(t.count, 1u);
        ASSERT_EQ(t.refused_count, 0u);
        rig_table before = t;

        status_report r = keyed_report(c.number, c.run, c.utc);
        r.counts[STATUS_RECEIVED] = 99999;
        if (c.keyless)
            r.layout = STATUS_REPORT_LAYOUT_1;
        std::vector<uint8_t> d(STATUS_REPORT_SIZE);
        status_report_build(&r, d.data());
        if (!c.keyless)
            status_report_seal(d.data(), stand_in_mac, c.key);
        if (c.alter_at >= 0)
            d[c.alter_at] ^= 0x01;
        status_report parsed;
        ASSERT_TRUE(status_report_parse(d.data(), d.size(), &parsed)) << c.what;
        key = server_key(c.server_utc);
        EXPECT_EQ(status_report_judge(&t, d.data(), &parsed, CLIENT, &key), c.want) << c.what;
        EXPECT_TRUE(status_report_take(&t, d.data(), d.size(), CLIENT, 2000, &key)) << c.what;
        ASSERT_EQ(t.count, 1u) << c.what << ": never a second client";
        if (c.want == KEY_ACCEPTED) {
            EXPECT_EQ(t.clients[0].report.number, c.number) << c.what;
            EXPECT_EQ(t.clients[0].report.counts[STATUS_RECEIVED], 99999u) << c.what;
            EXPECT_EQ(t.refused_count, 0u) << c.what;
            if (c.run != R)
                EXPECT_EQ(t.clients[0].sample_count, 1u) << c.what << ": its counts began again";
        } else {
            EXPECT_EQ(memcmp(&t.clients[0], &before.clients[0], sizeof t.clients[0]), 0)
                << c.what << ": the client's row is left as it was";
            ASSERT_EQ(t.refused_count, 1u) << c.what;
            EXPECT_EQ(memcmp(t.refused[0].address, CLIENT, 4), 0) << c.what;
            EXPECT_EQ(t.refused[0].verdict, (uint32_t)c.want) << c.what;
            EXPECT_EQ(t.refused[0].count, 1u) << c.what;
            EXPECT_EQ(t.refused_key, 1u) << c.what;
        }
    }
}

TEST(ReportKey, AFirstReportIsCheckedToo)
{
    const struct {
        const char *what;
        bool keyless;
        stand_in_key *key;
        uint32_t utc;
        key_verdict want;
    } cases[] = {
        {"good", false, &rig_key_stand_in, T0, KEY_ACCEPTED},
        {"another key", false, &other_key, T0, KEY_FORGED},
        {"no trailer", true, &rig_key_stand_in, T0, KEY_UNKEYED},
        {"from an earlier flight", false, &rig_key_stand_in, T0 - 3600, KEY_CLOCK},
    };
    for (const auto &c : cases) {
        rig_table t;
        rig_table_clear(&t);
        status_report r = keyed_report(1, R, c.utc);
        if (c.keyless)
            r.layout = STATUS_REPORT_LAYOUT_1;
        std::vector<uint8_t> d = sealed(r, c.key);
        if (c.keyless)
            status_report_build(&r, d.data());
        status_key key = server_key(T0);
        status_report_take(&t, d.data(), d.size(), CLIENT, 1000, &key);
        EXPECT_EQ(t.count, c.want == KEY_ACCEPTED ? 1u : 0u) << c.what;
        EXPECT_EQ(t.refused_count, c.want == KEY_ACCEPTED ? 0u : 1u) << c.what;
    }
}

TEST(ReportKey, AServerWithoutTheKeyShowsKeyedReports)
{
    rig_table t;
    rig_table_clear(&t);
    std::vector<uint8_t> d = sealed(keyed_report(1), &other_key);
    EXPECT_TRUE(status_report_take(&t, d.data(), d.size(), CLIENT, 1000, nullptr));
    ASSERT_EQ(t.count, 1u);
    EXPECT_EQ(t.refused_count, 0u);
    char row[RIG_ROW_SIZE];
    rig_row_text(&t.clients[0], 1000, row, sizeof row);
    EXPECT_NE(std::string(row).find("| key refused: 3 failing the key, 1 too far from its clock"),
              std::string::npos)
        << row;
}

TEST(ReportKey, WhatIsNoReportAtAllIsCountedAsBefore)
{
    rig_table t;
    rig_table_clear(&t);
    status_key key = server_key();
    std::vector<uint8_t> d = sealed(keyed_report(1));
    d[0] = 'X';
    EXPECT_TRUE(status_report_take(&t, d.data(), d.size(), CLIENT, 1000, &key));
    EXPECT_TRUE(status_report_take(&t, d.data(), STATUS_REPORT_SIZE + 1, CLIENT, 1000, &key));
    EXPECT_EQ(t.not_reports, 2u);
    EXPECT_EQ(t.refused_count, 0u);
    EXPECT_EQ(t.count, 0u);
}

// Forged reports from ever other addresses, between a real client's: the
// client keeps its row, the refused rows stay at their most, and the newest
// forgers are the ones shown.
TEST(ReportKey, AFloodOfForgeriesNeitherPushesAClientOutNorGrows)
{
    static rig_table t;
    rig_table_clear(&t);
    status_key key = server_key();
    uint32_t now = 1000;
    for (uint32_t n = 1; n <= 10000; n++) {
        now += 1;
        if (n % 1000 == 1) {
            key.utc = T0 + n / 1000;
            std::vector<uint8_t> good = sealed(keyed_report(n, R, key.utc));
            EXPECT_TRUE(status_report_take(&t, good.data(), good.size(), CLIENT, now, &key));
        }
        uint8_t forger[4] = {10, (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n};
        status_report f = keyed_report(n, R, key.utc);
        f.instance = n;
        std::vector<uint8_t> d = sealed(f, &other_key);
        status_report_take(&t, d.data(), d.size(), forger, now, &key);
        ASSERT_LE(t.refused_count, (uint32_t)RIG_REFUSED_MAX);
    }
    ASSERT_EQ(t.count, 1u);
    EXPECT_EQ(memcmp(t.clients[0].address, CLIENT, 4), 0);
    EXPECT_EQ(t.clients[0].report.number, 9001u);
    EXPECT_EQ(t.refused_count, (uint32_t)RIG_REFUSED_MAX);
    EXPECT_EQ(t.refused_key, 10000u);
    EXPECT_EQ(t.refused[RIG_REFUSED_MAX - 1].address[3], (uint8_t)10000) << "the newest is shown";
    // Silent for 60 s, the refused rows go.
    EXPECT_GE(rig_table_drop_silent(&t, now + RIG_DROPPED_MS), (unsigned)RIG_REFUSED_MAX);
    EXPECT_EQ(t.refused_count, 0u);
}

TEST(ReportKey, TheRefusedRowsAndTheLogsPlainWords)
{
    rig_table t;
    rig_table_clear(&t);
    status_key key = server_key();
    std::vector<uint8_t> good = sealed(keyed_report(1));
    status_report_take(&t, good.data(), good.size(), CLIENT, 1000, &key);
    const uint8_t forger[4] = {192, 168, 1, 10};
    std::vector<uint8_t> bad = sealed(keyed_report(1), &other_key);
    status_report_take(&t, bad.data(), bad.size(), forger, 1000, &key);
    status_report_take(&t, bad.data(), bad.size(), forger, 1500, &key);
    char row[RIG_ROW_SIZE];
    rig_table_row_text(&t, 0, 1700, row, sizeof row);
    EXPECT_NE(std::string(row).find(" pid 3131 | following |"), std::string::npos) << row;
    rig_table_row_text(&t, 1, 1700, row, sizeof row);
    EXPECT_STREQ(row, "192.168.1.10 | refused (key) | 2 reports, the last one failing the key, 0.2 s ago");
    rig_table_row_text(&t, 2, 1700, row, sizeof row);
    EXPECT_STREQ(row, "");
    rig_heading_text(&t, row, sizeof row);
    EXPECT_NE(std::string(row).find("2 reports refused under the rig key"), std::string::npos) << row;

    const struct {
        key_verdict v;
        const char *want;
    } words[] = {
        {KEY_FORGED, "reports from 192.168.1.10 fail the rig key: is `RigKey` the same on every PC?"},
        {KEY_UNKEYED, "reports from 192.168.1.10 carry no rig key: is `RigKey` the same on every PC?"},
        {KEY_REPLAYED, "replayed"},
        {KEY_OLDER_RUN, "of an older run"},
        {KEY_CLOCK, "10 minutes"},
    };
    for (const auto &w : words) {
        rig_refused e = t.refused[0];
        e.verdict = w.v;
        rig_refused_log_text(&e, row, sizeof row);
        EXPECT_NE(std::string(row).find(w.want), std::string::npos) << row;
        EXPECT_EQ(std::string(row).find("192.168.1.10"), 13u) << row;
    }

    // The log's watch names each refused sender once, and again after it was dropped.
    rig_refused_watch watch;
    memset(&watch, 0, sizeof watch);
    std::vector<std::string> said;
    auto note = [](void *context, const rig_refused *e) {
        ((std::vector<std::string> *)context)->push_back(std::to_string(e->address[3]));
    };
    rig_refused_watch_update(&watch, &t, note, &said);
    rig_refused_watch_update(&watch, &t, note, &said);
    rig_table_drop_silent(&t, 1500 + RIG_DROPPED_MS);
    rig_refused_watch_update(&watch, &t, note, &said);
    status_report_take(&t, bad.data(), bad.size(), forger, 70000, &key);
    rig_refused_watch_update(&watch, &t, note, &said);
    EXPECT_EQ(said, (std::vector<std::string>{"10", "10"}));
}

TEST(ReportKey, AKeyedRowSaysWhatTheClientRefused)
{
    rig_table t;
    rig_table_clear(&t);
    status_report r = keyed_report(1);
    memset(r.key_refused, 0, sizeof r.key_refused);
    rig_table_take(&t, CLIENT, &r, 1000);
    char row[RIG_ROW_SIZE];
    rig_row_text(&t.clients[0], 1000, row, sizeof row);
    EXPECT_NE(std::string(row).find("| key: nothing refused"), std::string::npos) << row;
    r.number = 2;
    r.key_refused[STATUS_KEY_REPLAYED] = 65535;
    r.key_refused[STATUS_KEY_UNKEYED] = 4;
    rig_table_take(&t, CLIENT, &r, 2000);
    rig_row_text(&t.clients[0], 2000, row, sizeof row);
    EXPECT_NE(std::string(row).find("| key refused: 4 without the key, 65535+ replayed"),
              std::string::npos)
        << row;
    r.layout = STATUS_REPORT_LAYOUT_1;
    r.number = 3;
    rig_table_take(&t, CLIENT, &r, 3000);
    rig_row_text(&t.clients[0], 3000, row, sizeof row);
    EXPECT_EQ(std::string(row).find("key"), std::string::npos) << "a keyless row: " << row;
}

TEST(ReportKey, AReportOfANewStartUpWaitsOutTheSecondOfTheLastOne)
{
    const uint32_t A = 0x0A0A0A0Au, B = 0x0B0B0B0Bu;
    struct {
        const char *what;
        bool sent;
        uint32_t run, utc; /* the report about to go */
        bool may_go;
    } cases[] = {
        {"nothing sent yet", false, B, T0, true},
        {"the same run, the same second", true, A, T0, true},
        {"a new run in the second of the last report", true, B, T0, false},
        {"a new run a second later", true, B, T0 + 1, true},
        {"a new run, the clock set back: no wait beyond that second", true, B, T0 - 5, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(status_report_may_go(c.sent, A, T0, c.run, c.utc), c.may_go) << c.what;

    // A client started again within the second of its last report: sent at
    // once, its first report is refused and leaves a row of the refused for
    // a minute; held to the next second, it is taken, and nothing is refused.
    for (bool waits : {false, true}) {
        rig_table t;
        rig_table_clear(&t);
        status_key key = server_key(T0);
        std::vector<uint8_t> last = sealed(keyed_report(40, A, T0));
        ASSERT_TRUE(status_report_take(&t, last.data(), last.size(), CLIENT, 1000, &key));
        uint32_t utc = T0;
        if (waits && !status_report_may_go(true, A, T0, B, utc))
            utc++;
        std::vector<uint8_t> first = sealed(keyed_report(1, B, utc));
        key = server_key(utc);
        status_report_take(&t, first.data(), first.size(), CLIENT, 1200, &key);
        ASSERT_EQ(t.count, 1u);
        EXPECT_EQ(t.refused_count, waits ? 0u : 1u) << (waits ? "held" : "sent at once");
        EXPECT_EQ(t.clients[0].report.run, waits ? B : A);
    }
}

} // namespace
