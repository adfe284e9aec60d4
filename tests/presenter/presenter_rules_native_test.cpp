// The presenter's rules and the server's stamping: the smoother's settings
// from the settings record, the absolute deadlines that keep the rate
// whatever each sleep lasts, the entry a datagram makes, the feed from the
// hand-over, and the stamps of data and control datagrams.
#include <gtest/gtest.h>

#include <string.h>

#include "config/settings_rules.h"
#include "module/base/datagram.h"
#include "module/base/process_state.h"
#include "sync/clock_mapping.h"
#include "sync/presenter_rules.h"
#include "sync/receive_watch.h"
#include "sync/stamp_layout.h"
#include "sync/server_stamping.h"
#include "tests/settings/ini_text.h"
#include "tests/smoothing/smoothing_support.h"

namespace {

settings_record record(int32_t role, uint32_t smoothing, uint32_t rate, uint16_t interval)
{
    settings_record s = {};
    s.Role = role;
    s.Smoothing = smoothing;
    s.SmoothingRate = rate;
    s.Interval = interval;
    return s;
}

TEST(Presenter, WhoPresentsAndWhoStamps)
{
    struct { int32_t role; uint32_t smoothing; bool presents, stamps; } cases[] = {
        {0, 1, true, false}, {0, 0, false, false}, {1, 1, false, true},
        {1, 0, false, false}, {3, 1, false, true},
    };
    for (auto &c : cases) {
        settings_record s = record(c.role, c.smoothing, 100, 20);
        EXPECT_EQ(client_presents(&s), c.presents) << c.role << "/" << c.smoothing;
        EXPECT_EQ(server_stamps(&s), c.stamps) << c.role << "/" << c.smoothing;
    }
}

// The values a file may hold that the uses do not take as they are: the load
// makes them what the uses trust, and the uses then do as its rules say.
TEST(Presenter, WhatTheLoadMakesOfAFileIsWhatTheUsesTake)
{
    struct { const char *text; bool presents, stamps; int64_t lead, frame; } cases[] = {
        {"[Settings]\nRole=0\nSmoothing=2\n", false, false, 5000, 10000},
        {"[Settings]\nRole=1\nSmoothing=-1\n", false, false, 5000, 10000},
        {"[Settings]\nRole=0\nSmoothing=1\nSmoothingRate=0\n", true, false, 25000, 50000},
        {"[Settings]\nRole=0\nSmoothing=1\nSmoothingRate=9999\n", true, false, 1000, 2000},
        {"[Settings]\nRole=1\nSmoothing=1\nSmoothingRate=19\n", false, true, 25000, 50000},
    };
    for (auto &c : cases) {
        ini_text ini;
        ini.parse(c.text, strlen(c.text));
        settings_io io = ini.io();
        settings_record s = {};
        int autostart = 0;
        ASSERT_EQ(settings_load_rules(&s, &io, &autostart), SETTINGS_LOADED) << c.text;
        EXPECT_EQ(client_presents(&s), c.presents) << c.text;
        EXPECT_EQ(server_stamps(&s), c.stamps) << c.text;
        EXPECT_EQ(presenter_smoothing_config(&s).lead_us, c.lead) << c.text;
        EXPECT_EQ(presenter_frame_us(s.SmoothingRate), c.frame) << c.text;
    }
}

TEST(Presenter, TheSmoothersSettings)
{
    struct { uint32_t rate; uint16_t interval; int64_t period, lead, frame; } cases[] = {
        {100, 20, 40000, 5000, 10000},
        {500, 20, 40000, 1000, 2000},
        {20, 5, 10000, 25000, 50000},
        {37, 20, 40000, 13513, 27027},
        {500, 0, 0, 1000, 2000},         // Interval 0: the rules' own starting period
    };
    for (auto &c : cases) {
        settings_record s = record(0, 1, c.rate, c.interval);
        smoothing_config k = presenter_smoothing_config(&s);
        EXPECT_EQ(k.period_us, c.period) << c.rate << "/" << c.interval;
        EXPECT_EQ(k.lead_us, c.lead) << "half a presentation's life at " << c.rate;
        EXPECT_EQ(k.fit_samples, 0u);
        EXPECT_EQ(presenter_frame_us(c.rate), c.frame) << c.rate;
    }
}

// A presenter whose every sleep lasts longer than asked, by a varying amount
// up to most of a frame, still presents at the rate on average, each frame
// on its own deadline; after a hold it starts again from now instead of
// catching up on the frames it missed.
TEST(Presenter, DeadlinesKeepTheRate)
{
    for (uint32_t rate : {20u, 100u, 500u}) {
        int64_t frame = presenter_frame_us(rate);
        int64_t now = 1000000, deadline = now;
        uint32_t noise = 12345;
        int presented = 0;
        const int64_t end = now + 10 * 1000000;
        while (now < end) {
            presented++;
            deadline = presenter_next_deadline(deadline, now, frame, nullptr);
            unsigned long ms = presenter_sleep_ms(deadline, now);
            EXPECT_LE((int64_t)ms * 1000, deadline - now) << "never asked to sleep past it";
            noise = noise * 1103515245u + 12345u;
            int64_t over = (int64_t)(noise >> 8) % (frame < 1200 ? frame / 2 : 1000);
            now += (int64_t)ms * 1000 + 300 + over; // the sleep, its overshoot, the work
        }
        EXPECT_NEAR(presented, 10 * (int)rate, 2 + (int)rate / 100) << "at " << rate << "/s";
        // held for a second: the next deadline is a frame from now
        int64_t after_hold = now + 1000000;
        EXPECT_EQ(presenter_next_deadline(deadline, after_hold, frame, nullptr), after_hold + frame);
        EXPECT_EQ(presenter_frame_instant(deadline, after_hold, frame), after_hold)
            << "and that presentation stands for now";
        // a little late: the next one keeps its place, and this one its instant
        EXPECT_EQ(presenter_next_deadline(deadline, deadline + frame / 2, frame, nullptr), deadline + frame);
        EXPECT_EQ(presenter_frame_instant(deadline, deadline + frame / 2, frame), deadline);
        EXPECT_EQ(presenter_frame_instant(deadline, deadline - 900, frame), deadline) << "woken early";
    }
    EXPECT_EQ(presenter_sleep_ms(5000, 5001), 0ul);
    EXPECT_EQ(presenter_sleep_ms(5000, 5000), 0ul);
    EXPECT_EQ(presenter_sleep_ms(5999, 5000), 0ul) << "under a millisecond: no sleep";
    EXPECT_EQ(presenter_sleep_ms(14999, 5000), 9ul) << "rounded down";
}

// Two clients of one server, started at different moments, each waking a
// varying while after its deadlines: once both know the server's clock
// (each with its own offset, the same server), every frame of one stands
// for an instant of the other's, at every rate.
TEST(Presenter, ClientsOfOneServerPresentTheSameInstants)
{
    const int64_t server_at_local_zero = -987654321; // local = server + 987654321
    for (uint32_t rate : {20u, 100u, 500u}) {
        int64_t frame = presenter_frame_us(rate);
        struct client {
            int64_t now, deadline;
            uint32_t noise;
            std::vector<int64_t> instants;
        } c[2] = {{1000000, 1000000, 1, {}}, {1003777, 1003777, 99, {}}};
        for (client &k : c) {
            int64_t offset = -server_at_local_zero + (k.noise == 1 ? 300 : -200); // mappings 0.5 ms apart
            while (k.now < 4000000) {
                int64_t instant = presenter_frame_instant(k.deadline, k.now, frame);
                k.instants.push_back(instant);
                k.deadline = presenter_next_deadline(instant, k.now, frame, &offset);
                EXPECT_GT(k.deadline, instant) << "always after the last";
                k.noise = k.noise * 1103515245u + 12345u;
                unsigned long ms = presenter_sleep_ms(k.deadline, k.now);
                k.now += (int64_t)ms * 1000 + 200 + (int64_t)(k.noise >> 8) % 700;
                if (k.now < k.deadline)
                    k.now = k.deadline - (int64_t)(k.noise >> 12) % 900; // a sleep may end early
            }
        }
        // after the first frames, the instants of one are the other's, to the mappings' 0.5 ms
        size_t matched = 0, compared = 0;
        for (int64_t t : c[0].instants) {
            if (t < 1100000)
                continue;
            compared++;
            for (int64_t u : c[1].instants)
                if (llabs(u - t) <= 500) {
                    matched++;
                    break;
                }
        }
        EXPECT_EQ(matched, compared) << "at " << rate << "/s";
        EXPECT_NEAR((double)c[0].instants.size(), 3.0 * rate, 2.0 + rate / 100.0) << "the rate holds, at " << rate;
    }
}

std::vector<uint8_t> datagram_with(int k)
{
    std::vector<uint8_t> d(DATAGRAM_SIZE);
    for (int i = 0; i < DATAGRAM_SIZE; i++)
        d[i] = (uint8_t)(i * 3 + k);
    memset(d.data() + STAMP_FIRST, 0, STAMP_SIZE);
    return d;
}

TEST(Presenter, TheEntryOfADatagram)
{
    std::vector<uint8_t> d = datagram_with(1);
    handover_entry e;
    handover_entry_of(d.data(), 777, 700, &e);
    EXPECT_EQ(memcmp(e.block, d.data() + 1, 36), 0);
    EXPECT_EQ(e.arrival_us, 777);
    EXPECT_EQ(e.after_us, 700);
    EXPECT_FALSE(e.stamped) << "an old server's bytes";
    stamp_write(d.data(), 42, 123456789012ull);
    handover_entry_of(d.data(), 778, CLOCK_AFTER_UNKNOWN, &e);
    EXPECT_TRUE(e.stamped);
    EXPECT_EQ(e.stamp_sequence, 42u);
    EXPECT_EQ(e.stamp_copied_us, 123456789012ull);
    d[5] ^= 1; // the block changed after the stamp: it is no longer this block's
    handover_entry_of(d.data(), 779, CLOCK_AFTER_UNKNOWN, &e);
    EXPECT_FALSE(e.stamped);
}

// The feed takes every entry waiting, oldest first, on the blocks' own
// stamps: a straight flight handed over comes out predicted ahead of the
// newest block.
TEST(Presenter, TheFeedTakesEveryEntryInOrder)
{
    static position_handover h;
    handover_reader r;
    handover_reader_start(&h, &r);
    smoother s;
    settings_record rec = record(0, 1, 100, 20);
    smoothing_config config = presenter_smoothing_config(&rec);
    smoothing_init(&s, &config);
    EXPECT_EQ(presenter_feed(&s, &h, &r), 0u);
    const int64_t local = 5000000, server = 900000000; // two clocks
    PosDeg start = {10.0, 20.0, 500.0, 0, 0, 90.0};
    int64_t last_arrival = 0;
    for (int n = 0; n < 8; n++) {
        PosDeg p = start;
        p.lon += n * 0.04 * 60.0 / 111320.0; // 60 m/s east, a datagram every 40 ms
        block36 b = block_of(p);
        std::vector<uint8_t> d = datagram_with(0);
        d[0] = (uint8_t)(n % 10 + 1);
        memcpy(d.data() + 1, b.b, 36);
        stamp_write(d.data(), (uint32_t)n, (uint64_t)(server + n * 40000));
        last_arrival = local + n * 40000 + (n % 2) * 15000; // a polling client's delays
        handover_entry e;
        handover_entry_of(d.data(), last_arrival, CLOCK_AFTER_UNKNOWN, &e);
        handover_put(&h, &e);
    }
    EXPECT_EQ(presenter_feed(&s, &h, &r), 8u);
    EXPECT_EQ(presenter_feed(&s, &h, &r), 0u) << "taken once";
    uint8_t out[36];
    int64_t now = local + 7 * 40000 + 20000;
    ASSERT_TRUE(smoothing_present(&s, now, out));
    block36 shown;
    memcpy(shown.b, out, 36);
    PosDeg truth = start;
    truth.lon += (now + config.lead_us - local) / 1e6 * 60.0 / 111320.0;
    EXPECT_LT(distance_m(shown, block_of(truth)), 0.3)
        << "where the stamps say the aircraft is, not where the late arrivals would put it";
}

// The sync thread's watch of its receives: a polling client's datagram came
// after the start of its last receive that found nothing (a receive that
// took something, or failed, says nothing); a waiting client's as it came.
TEST(Presenter, TheReceiveWatch)
{
    receive_watch w;
    receive_watch_start(&w, true);
    EXPECT_EQ(receive_watch_after(&w), CLOCK_AFTER_UNKNOWN) << "before any empty receive";
    receive_watch_note(&w, 1000, true);
    receive_watch_note(&w, 21000, false);
    EXPECT_EQ(receive_watch_after(&w), 1000);
    receive_watch_note(&w, 41000, true);
    receive_watch_note(&w, 61000, false);
    EXPECT_EQ(receive_watch_after(&w), 41000);
    receive_watch_start(&w, false);
    receive_watch_note(&w, 81000, true);
    EXPECT_EQ(receive_watch_after(&w), CLOCK_AFTER_PROMPT);
}

// A polling client's sleeps: Interval until its first datagram, then for
// RECEIVE_SCATTER_US whole ms from Interval / 2 to Interval, not all the
// same, then Interval again; a waiting client and a short Interval are
// never scattered.
TEST(Presenter, TheReceiveWatchScattersTheSleepsAfterTheFirstDatagram)
{
    const struct {
        const char *what;
        bool polling;
        uint32_t interval;
        bool took;
        int64_t at_us;   // after the datagram
        uint32_t least, most;
        bool varied;
    } cases[] = {
        {"before the first datagram", true, 20, false, 0, 20, 20, false},
        {"just after it", true, 20, true, 0, 10, 20, true},
        {"a second after", true, 20, true, 1000000, 10, 20, true},
        {"once it has settled", true, 20, true, RECEIVE_SCATTER_US, 20, 20, false},
        {"Interval 5", true, 5, true, 0, 2, 5, true},
        {"Interval 3", true, 3, true, 0, 3, 3, false},
        {"waiting", false, 20, true, 0, 20, 20, false},
    };
    for (const auto &c : cases) {
        receive_watch w;
        receive_watch_start(&w, c.polling);
        if (c.took)
            receive_watch_took(&w, 5000000);
        uint32_t least = 1000, most = 0;
        for (int i = 0; i < 100; i++) {
            uint32_t ms = receive_watch_sleep_ms(&w, 5000000 + c.at_us, c.interval);
            least = ms < least ? ms : least;
            most = ms > most ? ms : most;
        }
        EXPECT_GE(least, c.least) << c.what;
        EXPECT_LE(most, c.most) << c.what;
        EXPECT_EQ(least != most, c.varied) << c.what;
    }
}

// The presenter's mapping started again from a new clock (another server,
// a clock step): the sleeps are scattered again for RECEIVE_SCATTER_US from
// then. Its first start is the first datagram's, and the same count again,
// or a client that has taken nothing yet, changes nothing.
TEST(Presenter, TheReceiveWatchScattersAgainWhenTheMappingStartsAgain)
{
    const int64_t FIRST = 5000000, LATER = FIRST + 10000000; // settled by then
    const struct {
        const char *what;
        bool took;
        uint32_t anchors_before, anchors_now;
        bool varied; // at LATER + 1 s
    } cases[] = {
        {"settled, no new start", true, 1, 1, false},
        {"settled, a new clock agreed on", true, 1, 2, true},
        {"the first start only (the first datagram's)", true, 0, 1, false},
        {"nothing taken yet", false, 1, 2, false},
    };
    for (const auto &c : cases) {
        receive_watch w;
        receive_watch_start(&w, true);
        if (c.took)
            receive_watch_took(&w, FIRST);
        receive_watch_anchors(&w, c.anchors_before, FIRST);
        receive_watch_anchors(&w, c.anchors_now, LATER);
        uint32_t least = 1000, most = 0;
        for (int i = 0; i < 100; i++) {
            uint32_t ms = receive_watch_sleep_ms(&w, LATER + 1000000, 20);
            least = ms < least ? ms : least;
            most = ms > most ? ms : most;
        }
        EXPECT_EQ(least != most, c.varied) << c.what;
        EXPECT_GE(least, 10u) << c.what;
        EXPECT_EQ(receive_watch_sleep_ms(&w, LATER + RECEIVE_SCATTER_US, 20), 20u)
            << c.what << ": settled again after the scatter's time";
    }
}

// A server switched to Smoothing 0 writes bytes 0-750 of each datagram and
// leaves the last stamp in 751-797: it fails its check as soon as the type
// or the block differ, and where both are the same again its sequence
// number and copy time are the old ones, which the smoother drops as old
// news.
TEST(Presenter, AStampLeftByASmoothingZeroServerIsNeverFresh)
{
    smoother s;
    settings_record rec = record(0, 1, 100, 20);
    smoothing_config config = presenter_smoothing_config(&rec);
    smoothing_init(&s, &config);
    PosDeg p = {10.0, 20.0, 500.0, 0, 0, 90.0};
    std::vector<uint8_t> d = datagram_with(0);
    int64_t t = 1000000;
    for (int n = 0; n < 10; n++, t += 40000) {
        p.lon += 0.04 * 60.0 / 111320.0;
        block36 b = block_of(p);
        d[0] = (uint8_t)(n % 10 + 1);
        memcpy(d.data() + 1, b.b, 36);
        stamp_write(d.data(), (uint32_t)n, (uint64_t)(t - 500000));
        handover_entry e;
        handover_entry_of(d.data(), t + 100, CLOCK_AFTER_PROMPT, &e);
        ASSERT_TRUE(e.stamped);
        struct sample_stamp st = {e.stamp_sequence, e.stamp_copied_us};
        smoothing_sample_after(&s, e.block, e.arrival_us, e.after_us, &st);
    }
    // Smoothing 0 from here, and the aircraft stands: the same block, the
    // types going round, bytes 751-797 as the last stamped datagram left them
    const uint8_t last_type = d[0];
    int stamped_again = 0;
    for (int n = 10; n < 30; n++) {
        t += 40000;
        d[0] = (uint8_t)(n % 10 + 1);
        handover_entry e;
        handover_entry_of(d.data(), t + 100, CLOCK_AFTER_PROMPT, &e);
        EXPECT_EQ(e.stamped, d[0] == last_type) << "the check holds only for the same type and block";
        struct sample_stamp st = {e.stamp_sequence, e.stamp_copied_us};
        if (e.stamped) {
            stamped_again++;
            EXPECT_EQ(clock_mapping_judge(&s, &st, e.arrival_us, e.after_us), CLOCK_DROP)
                << "the old sequence number and copy time: old news";
        }
        smoothing_sample_after(&s, e.block, e.arrival_us, e.after_us, e.stamped ? &st : nullptr);
        uint8_t out[36];
        ASSERT_TRUE(smoothing_present(&s, t + 200, out));
    }
    EXPECT_EQ(stamped_again, 2);
    EXPECT_EQ(s.clock.last_stamp_us, (uint64_t)(1000000 + 9 * 40000 - 500000)) << "the mapping took none of them";
    uint8_t out[36];
    ASSERT_TRUE(smoothing_present(&s, t + 300, out));
    EXPECT_EQ(memcmp(out, d.data() + 1, 36), 0) << "the parked block, exactly";
}

TEST(Stamping, DataAndControlDatagrams)
{
    server_stamp = server_stamp_state{};
    std::vector<uint8_t> d = datagram_with(3);
    sample_stamp st;
    // a control datagram before any copy: its block counts as true now
    d[0] = PACKET_START;
    server_stamp_datagram(d.data(), 500);
    ASSERT_TRUE(stamp_read(d.data(), &st));
    EXPECT_EQ(st.sequence, 0u);
    EXPECT_EQ(st.copied_us, 500u);
    // a data datagram: the time of its copy
    server_stamp_note_copy(1000);
    d[0] = 1;
    server_stamp_datagram(d.data(), 1700);
    ASSERT_TRUE(stamp_read(d.data(), &st));
    EXPECT_EQ(st.sequence, 1u);
    EXPECT_EQ(st.copied_us, 1000u);
    // a date/time datagram: bytes 0-4 written, a new sequence, the last copy time
    d[0] = PACKET_DATETIME;
    d[1] = 15, d[2] = 30, d[3] = 6, d[4] = 21;
    server_stamp_datagram(d.data(), 9000);
    ASSERT_TRUE(stamp_read(d.data(), &st));
    EXPECT_EQ(st.sequence, 2u);
    EXPECT_EQ(st.copied_us, 1000u);
    EXPECT_EQ(d[1], 15) << "the stamp leaves bytes 0-750 as they were";
    EXPECT_EQ(d[750], (uint8_t)(750 * 3 + 3));
    EXPECT_EQ(d[798], (uint8_t)(798 * 3 + 3));
}

} // namespace

namespace {

// The server's looks tell the copied block's own time: every send of it,
// data or control, to the first client in the list or a later one, carries
// the time it began and the block's age then, and all say the same own
// time; the sends of one datagram share its sequence number.
TEST(Stamping, EachSendItsOwnTimeAndTheBlocksAge)
{
    server_stamp = server_stamp_state{};
    std::vector<uint8_t> d = datagram_with(5);
    d[0] = 1;
    // looks while the sync thread sleeps: the block changes between 10000
    // and 11000
    server_stamp_look(d.data() + 1, 10000);
    d[1] ^= 1;
    server_stamp_look(d.data() + 1, 11000);
    server_stamp_note_copy(30000);
    sample_stamp st;
    struct {
        const char *what;
        uint64_t at_us;
        bool first;
        uint32_t sequence;
    } sends[] = {
        {"the first client", 30050, true, 0},
        {"the second client", 30120, false, 0},
        {"the last client", 31000, false, 0},
        {"a control datagram later", 52000, true, 1},
    };
    for (auto c : sends) {
        if (c.sequence == 1)
            d[0] = PACKET_STOP;
        server_stamp_datagram(d.data(), c.at_us, c.first);
        ASSERT_TRUE(stamp_read(d.data(), &st)) << c.what;
        EXPECT_EQ(st.sequence, c.sequence) << c.what;
        EXPECT_EQ(st.copied_us, c.at_us) << c.what << ": the send's own time";
        EXPECT_TRUE(st.age_known) << c.what;
        EXPECT_EQ((int64_t)st.copied_us - stamp_block_age_us(&st), 10500) << c.what << ": the block's own time";
    }
    // A copy whose block changed since the last look (the copy before): the
    // change lies between the two copies.
    server_stamp_note_copy(60000);
    d[0] = 2;
    d[2] ^= 1;
    server_stamp_datagram(d.data(), 60010);
    ASSERT_TRUE(stamp_read(d.data(), &st));
    EXPECT_EQ(st.sequence, 2u);
    EXPECT_TRUE(st.age_known);
    EXPECT_EQ((int64_t)st.copied_us - stamp_block_age_us(&st), (30000 + 60000) / 2)
        << "no period known yet: the middle of the two looks";
}

// A server whose sleeps look only with Smoothing 1 and the position sent.
TEST(Stamping, WhoLooks)
{
    struct {
        uint32_t role, smoothing, position;
        bool looks;
    } cases[] = {
        {1, 1, 1, true}, {1, 1, 0, false}, {1, 0, 1, false}, {0, 1, 1, false},
    };
    for (auto c : cases) {
        settings_record s = {};
        s.Role = c.role;
        s.Smoothing = c.smoothing;
        s.Position = c.position;
        EXPECT_EQ(server_looks(&s), c.looks) << c.role << c.smoothing << c.position;
    }
}

} // namespace
