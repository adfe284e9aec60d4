// The rig's status report built and read, and the server's table of them:
// what is a report and what is not, lost and dropped clients, the most
// clients, the datagrams of the last 10 s, the rows shown and the log's
// watch of lost clients, and the copy the user-interface thread reads.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "sync/status_report.h"
#include "sync/status_rows.h"
#include "sync/status_table.h"

namespace {

status_report sample_report(uint32_t number = 1)
{
    status_report r;
    memset(&r, 0, sizeof r);
    r.version[0] = 1;
    r.version[1] = 1;
    r.version[2] = 0;
    r.state = STATUS_STARTED | STATUS_HOLD_PAUSE | STATUS_SMOOTHING;
    r.instance = 4242;
    r.number = number;
    for (int i = 0; i < STATUS_COUNTS; i++)
        r.counts[i] = 1000u * (i + 1) + number;
    r.last_applied_age_ms = 17;
    r.smoothing_rate_centi = 9950;
    r.smoothing_error_mm = 42;
    r.last_error = 10054;
    strcpy(r.name, "SIDE-LEFT");
    return r;
}

std::vector<uint8_t> built(const status_report &r)
{
    std::vector<uint8_t> d(STATUS_REPORT_SIZE);
    status_report_build(&r, d.data());
    return d;
}

TEST(StatusReport, BuildThenParseGivesEveryField)
{
    status_report r = sample_report(77);
    std::vector<uint8_t> d = built(r);
    EXPECT_EQ(memcmp(d.data(), "SWRS", 4), 0);
    EXPECT_EQ(d[4], STATUS_REPORT_LAYOUT_1);
    for (int i = STATUS_REPORT_TRAILER; i < STATUS_REPORT_SIZE; i++)
        EXPECT_EQ(d[i], 0) << "the trailer is left zero, byte " << i;
    status_report back;
    ASSERT_TRUE(status_report_parse(d.data(), d.size(), &back));
    EXPECT_EQ(memcmp(back.version, r.version, 3), 0);
    EXPECT_EQ(back.state, r.state);
    EXPECT_EQ(back.instance, r.instance);
    EXPECT_EQ(back.number, 77u);
    for (int i = 0; i < STATUS_COUNTS; i++)
        EXPECT_EQ(back.counts[i], r.counts[i]) << "count " << i;
    EXPECT_EQ(back.last_applied_age_ms, 17u);
    EXPECT_EQ(back.smoothing_rate_centi, 9950u);
    EXPECT_EQ(back.smoothing_error_mm, 42u);
    EXPECT_EQ(back.last_error, 10054);
    EXPECT_STREQ(back.name, "SIDE-LEFT");
}

TEST(StatusReport, LittleEndianAtItsPlaces)
{
    status_report r = sample_report(0x01020304);
    std::vector<uint8_t> d = built(r);
    EXPECT_EQ(d[16], 0x04);
    EXPECT_EQ(d[19], 0x01);
    EXPECT_EQ(d[5], 1) << "major";
    EXPECT_EQ(d[8], r.state);
    EXPECT_EQ(memcmp(d.data() + 56, "SIDE-LEFT", 9), 0);
}

TEST(StatusReport, LongAndUnprintableNamesAreMadeSafe)
{
    status_report r = sample_report();
    memset(r.name, 'A', sizeof r.name); // no terminator at all
    r.name[3] = '\t';
    std::vector<uint8_t> d = built(r);
    status_report back;
    ASSERT_TRUE(status_report_parse(d.data(), d.size(), &back));
    EXPECT_EQ(strlen(back.name), (size_t)STATUS_NAME_SIZE - 1);
    EXPECT_EQ(back.name[3], '?');
}

// Each case spoils one thing in a good report: none of them is a report.
struct spoil_case {
    const char *what;
    size_t length;
    int at;       /* -1: nothing changed */
    uint8_t value;
};

const spoil_case spoil_cases[] = {
    {"one byte short", STATUS_REPORT_SIZE - 1, -1, 0},
    {"one byte long", STATUS_REPORT_SIZE + 1, -1, 0},
    {"a sync datagram's length", 800, -1, 0},
    {"empty", 0, -1, 0},
    {"marker's first byte", STATUS_REPORT_SIZE, 0, 'X'},
    {"marker's last byte", STATUS_REPORT_SIZE, 3, 'T'},
    {"a layout after the keyed one", STATUS_REPORT_SIZE, 4, 3},
    {"layout 255", STATUS_REPORT_SIZE, 4, 0xFF},
    {"layout 0", STATUS_REPORT_SIZE, 4, 0},
    {"a reserved byte set", STATUS_REPORT_SIZE, 10, 1},
    {"a control character in the name", STATUS_REPORT_SIZE, 57, 0x07},
    {"a byte above ASCII in the name", STATUS_REPORT_SIZE, 56, 0xC3},
    {"a character after the name's end", STATUS_REPORT_SIZE, 70, 'x'},
    {"a name without its terminator", STATUS_REPORT_SIZE, 87, 'x'},
};

TEST(StatusReport, AnythingElseIsNoReport)
{
    status_report r = sample_report();
    strcpy(r.name, "AB");
    for (const spoil_case &c : spoil_cases) {
        std::vector<uint8_t> d = built(r);
        d.resize(c.length < 800 ? 800 : c.length);
        if (c.at >= 0)
            d[c.at] = c.value;
        if (c.at == 87)
            memset(d.data() + 56, 'n', 32);
        status_report out = sample_report(999);
        EXPECT_FALSE(status_report_parse(d.data(), c.length, &out)) << c.what;
        EXPECT_EQ(out.number, 999u) << c.what << ": the output is left alone";
    }
}

TEST(StatusReport, TheTrailerIsNotLookedAt)
{
    std::vector<uint8_t> d = built(sample_report());
    for (int i = STATUS_REPORT_TRAILER; i < STATUS_REPORT_SIZE; i++)
        d[i] = (uint8_t)(i * 7);
    status_report out;
    EXPECT_TRUE(status_report_parse(d.data(), d.size(), &out));
}

const uint8_t A1[4] = {192, 168, 1, 11};
const uint8_t A2[4] = {192, 168, 1, 12};

TEST(RigTable, AddsThenUpdatesOneClientPerAddressAndProcess)
{
    rig_table t;
    rig_table_clear(&t);
    status_report r = sample_report(1);
    EXPECT_EQ(rig_table_take(&t, A1, &r, 1000), RIG_ADDED);
    r.number = 2;
    EXPECT_EQ(rig_table_take(&t, A1, &r, 2000), RIG_TAKEN);
    EXPECT_EQ(t.count, 1u);
    EXPECT_EQ(t.clients[0].heard_tick, 2000u);
    r.instance = 7; // another copy on the same PC
    EXPECT_EQ(rig_table_take(&t, A1, &r, 2000), RIG_ADDED);
    EXPECT_EQ(rig_table_take(&t, A2, &r, 2000), RIG_ADDED) << "another PC, same process id";
    EXPECT_EQ(t.count, 3u);
}

TEST(RigTable, ReportsNotNewerChangeNothingButARestartCounts)
{
    rig_table t;
    rig_table_clear(&t);
    status_report r = sample_report(500);
    rig_table_take(&t, A1, &r, 1000);
    struct {
        uint32_t number;
        rig_take_result result;
        const char *what;
    } cases[] = {
        {500, RIG_OLD, "the same report twice"},
        {499, RIG_OLD, "one delivered late"},
        {500 - RIG_RESTART_GAP, RIG_OLD, "still within the gap"},
        {501, RIG_TAKEN, "the next"},
        {1, RIG_TAKEN, "far behind: the client started again"},
        {2, RIG_TAKEN, "and goes on from there"},
    };
    uint32_t now = 1000;
    for (auto &c : cases) {
        status_report x = sample_report(c.number);
        EXPECT_EQ(rig_table_take(&t, A1, &x, now += 1000), c.result) << c.what;
    }
    EXPECT_EQ(t.clients[0].report.number, 2u);
    EXPECT_EQ(t.clients[0].sample_count, 2u) << "a restart forgets the samples of the old run";
}

TEST(RigTable, LostAtFiveSecondsDroppedAtSixty)
{
    rig_table t;
    rig_table_clear(&t);
    status_report r = sample_report();
    rig_table_take(&t, A1, &r, 100000);
    struct {
        uint32_t after;
        bool lost;
        unsigned dropped;
    } cases[] = {{0, false, 0},        {4999, false, 0},   {5000, true, 0},
                 {59999, true, 0},     {60000, true, 1}};
    for (auto &c : cases) {
        rig_table copy = t;
        EXPECT_EQ(rig_client_lost(&copy.clients[0], 100000 + c.after), c.lost) << c.after;
        EXPECT_EQ(rig_table_drop_silent(&copy, 100000 + c.after), c.dropped) << c.after;
        EXPECT_EQ(copy.count, 1u - c.dropped);
    }
    // across the tick's wrap
    rig_table w;
    rig_table_clear(&w);
    rig_table_take(&w, A1, &r, 0xFFFFF000u);
    EXPECT_FALSE(rig_client_lost(&w.clients[0], 0x00000100u));
    EXPECT_TRUE(rig_client_lost(&w.clients[0], 0xFFFFF000u + 6000u));
}

TEST(RigTable, TheTimeUntilTheNextClientIsLost)
{
    rig_table t;
    rig_table_clear(&t);
    EXPECT_EQ(rig_table_next_lost_ms(&t, 1000), (uint32_t)RIG_NONE_LOST) << "no client";
    status_report r = sample_report();
    rig_table_take(&t, A1, &r, 100000);
    status_report other = r;
    other.instance = 4343;
    rig_table_take(&t, A1, &other, 102500);
    struct {
        uint32_t now;
        uint32_t want;
    } cases[] = {
        {100000, 5000},              // both heard: the first is the sooner
        {104999, 1},                 // the first a millisecond before it is lost
        {105000, 2500},              // the first lost: the second's turn
        {107499, 1},                 //
        {107500, RIG_NONE_LOST},     // both lost
    };
    for (auto &c : cases)
        EXPECT_EQ(rig_table_next_lost_ms(&t, c.now), c.want) << c.now;
    rig_table w; // across the tick's wrap
    rig_table_clear(&w);
    rig_table_take(&w, A1, &r, 0xFFFFF000u);
    EXPECT_EQ(rig_table_next_lost_ms(&w, 0x00000100u), 5000u - 0x1100u);
}

TEST(RigTable, AtMostThirtyTwoClientsUnlessOneIsSilentLongEnough)
{
    rig_table t;
    rig_table_clear(&t);
    status_report r = sample_report();
    for (uint32_t i = 0; i < RIG_CLIENTS_MAX; i++) {
        uint8_t a[4] = {10, 0, 0, (uint8_t)(i + 1)};
        ASSERT_EQ(rig_table_take(&t, a, &r, i == 5 ? 0u : 30000u), RIG_ADDED);
    }
    uint8_t extra[4] = {10, 0, 1, 1};
    EXPECT_EQ(rig_table_take(&t, extra, &r, 59999), RIG_FULL);
    EXPECT_EQ(t.refused_full, 1u);
    EXPECT_EQ(t.count, (uint32_t)RIG_CLIENTS_MAX);
    // a known client is still taken while the table is full
    uint8_t known[4] = {10, 0, 0, 1};
    status_report next = sample_report(2);
    EXPECT_EQ(rig_table_take(&t, known, &next, 59999), RIG_TAKEN);
    // client 6 (heard at 0) is dropped for the newcomer at 60 s
    EXPECT_EQ(rig_table_take(&t, extra, &r, 60000), RIG_ADDED);
    EXPECT_EQ(t.count, (uint32_t)RIG_CLIENTS_MAX);
    for (uint32_t i = 0; i < t.count; i++)
        EXPECT_NE(t.clients[i].address[3], 6) << "the silent one went";
    EXPECT_EQ(memcmp(t.clients[t.count - 1].address, extra, 4), 0) << "the newcomer is last";
}

TEST(RigTable, ARoundOfAFloodIsBoundedAndTheTableStaysWhole)
{
    // A flood of good reports from ever new addresses: the table keeps its
    // most, never more, and the first 32 stay.
    rig_table t;
    rig_table_clear(&t);
    status_report r = sample_report();
    unsigned full = 0;
    for (uint32_t i = 0; i < 10000; i++) {
        uint8_t a[4] = {172, 16, (uint8_t)(i >> 8), (uint8_t)i};
        if (rig_table_take(&t, a, &r, 1000 + i / 100) == RIG_FULL)
            full++;
    }
    EXPECT_EQ(t.count, (uint32_t)RIG_CLIENTS_MAX);
    EXPECT_EQ(full, 10000u - RIG_CLIENTS_MAX);
    EXPECT_EQ(t.clients[0].address[3], 0);
    EXPECT_EQ(t.clients[31].address[3], 31);
}

TEST(RigTable, TheLastTenSecondsOfDatagrams)
{
    rig_table t;
    rig_table_clear(&t);
    // one report a second for 20 s, 25 more received and applied each second,
    // one more refused every other
    for (uint32_t s = 0; s < 20; s++) {
        status_report r = sample_report(s + 1);
        r.counts[STATUS_RECEIVED] = 100 + 25 * s;
        r.counts[STATUS_APPLIED] = 90 + 25 * s;
        r.counts[STATUS_REFUSED] = s / 2;
        rig_table_take(&t, A1, &r, 1000 * s);
        uint32_t w[3];
        rig_client_window(&t.clients[0], w);
        uint32_t span = s < 10 ? s : 10;
        EXPECT_EQ(w[0], 25 * span) << "after " << s << " s";
        EXPECT_EQ(w[1], 25 * span) << "after " << s << " s";
        EXPECT_EQ(w[2], s / 2 - (s - span) / 2) << "after " << s << " s";
    }
}

TEST(RigRows, StateInWords)
{
    struct {
        uint8_t state;
        uint32_t silent_ms;
        const char *words;
    } cases[] = {
        {STATUS_STARTED | STATUS_HOLD_PAUSE, 0, "following"},
        {STATUS_STARTED, 0, "following"},
        {STATUS_STARTED | STATUS_HOLD_SLEW, 0, "held in slew"},
        {STATUS_STARTED | STATUS_HOLD_SLEW | STATUS_PAUSED, 0, "paused"},
        {STATUS_PAUSED, 0, "not started"},
        {0, 0, "not started"},
        {STATUS_STARTED, 5000, "lost"},
        {0, 5000, "lost"},
    };
    for (auto &c : cases) {
        rig_client k;
        memset(&k, 0, sizeof k);
        k.report.state = c.state;
        k.heard_tick = 1000;
        EXPECT_STREQ(rig_state_words(&k, 1000 + c.silent_ms), c.words)
            << (int)c.state << " " << c.silent_ms;
    }
}

TEST(RigRows, ARowShowsEveryField)
{
    rig_table t;
    rig_table_clear(&t);
    status_report r = sample_report(3);
    rig_table_take(&t, A1, &r, 5000);
    char row[RIG_ROW_SIZE];
    rig_row_text(&t.clients[0], 5250, row, sizeof row);
    EXPECT_EQ(std::string(row),
              "SIDE-LEFT 1.1.0 192.168.1.11 pid 4242 | following | last 10 s: 0 received, 0 "
              "applied, 0 refused | last datagram 0.26 s ago | smoothing 99.50/s, error 0.042 m "
              "| last error 10054");
    r = sample_report(4);
    r.state = 0;
    r.last_applied_age_ms = STATUS_NONE;
    r.last_error = 0;
    r.name[0] = 0;
    rig_table_take(&t, A1, &r, 6000);
    rig_row_text(&t.clients[0], 6000, row, sizeof row);
    EXPECT_EQ(std::string(row), "(no name) 1.1.0 192.168.1.11 pid 4242 | not started | last 10 s: "
                                "1 received, 1 applied, 1 refused | no datagram applied yet | not "
                                "smoothing | last error none");
    char small[20];
    rig_row_text(&t.clients[0], 6000, small, sizeof small);
    EXPECT_EQ(strlen(small), sizeof small - 1) << "cut, never overrun";
}

struct change_log {
    std::vector<std::string> lines;
};

void note_change(void *context, const rig_client *c, rig_change change)
{
    const char *what[] = {"new", "lost", "back"};
    ((change_log *)context)->lines.push_back(std::to_string(c->address[3]) + " " + what[change]);
}

TEST(RigRows, TheWatchTellsNewLostAndBackOnce)
{
    rig_table t;
    rig_table_clear(&t);
    rig_watch w;
    memset(&w, 0, sizeof w);
    change_log log;
    status_report r = sample_report(1);
    rig_table_take(&t, A1, &r, 0);
    rig_watch_update(&w, &t, 1000, note_change, &log);
    rig_table_take(&t, A2, &r, 1000);
    rig_watch_update(&w, &t, 2000, note_change, &log);
    rig_watch_update(&w, &t, 5000, note_change, &log); // A1 silent 5 s
    rig_watch_update(&w, &t, 5500, note_change, &log); // nothing new
    r.number = 2;
    rig_table_take(&t, A1, &r, 6000);
    rig_watch_update(&w, &t, 6000, note_change, &log); // A1 back, A2 lost
    rig_table_drop_silent(&t, 61000);
    rig_watch_update(&w, &t, 61000, note_change, &log); // A1 lost again, A2 dropped: no line
    std::vector<std::string> want = {"11 new", "12 new", "11 lost", "11 back", "12 lost", "11 lost"};
    EXPECT_EQ(log.lines, want);
    EXPECT_EQ(w.count, 1u);
}

TEST(RigSnapshot, ReadGivesWhatWasPublishedLast)
{
    static rig_snapshot s;
    rig_snapshot_reset(&s);
    static rig_table t, out;
    rig_table_clear(&out);
    EXPECT_FALSE(rig_snapshot_read(&s, &out)) << "nothing published yet";
    rig_table_clear(&t);
    status_report r = sample_report(9);
    rig_table_take(&t, A1, &r, 1234);
    rig_snapshot_publish(&s, &t);
    r.number = 10;
    rig_table_take(&t, A1, &r, 2234);
    rig_table_take(&t, A2, &r, 2234);
    rig_snapshot_publish(&s, &t);
    ASSERT_TRUE(rig_snapshot_read(&s, &out));
    EXPECT_EQ(memcmp(&out, &t, sizeof t), 0);
}

TEST(RigSnapshot, AReaderNeverWaitsOnAWriteUnderWay)
{
    static rig_snapshot s;
    rig_snapshot_reset(&s);
    static rig_table t, out;
    rig_table_clear(&t);
    rig_snapshot_publish(&s, &t);
    s.sequence.fetch_add(1); // a write begun and not ended
    out.count = 99;
    EXPECT_FALSE(rig_snapshot_read(&s, &out));
    EXPECT_EQ(out.count, 99u) << "what the reader had is kept";
    s.sequence.fetch_add(1);
    EXPECT_TRUE(rig_snapshot_read(&s, &out));
    EXPECT_EQ(out.count, 0u);
}

} // namespace
