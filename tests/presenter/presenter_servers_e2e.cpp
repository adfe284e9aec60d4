// A client with Smoothing 1 under Wine behind a real server host flying its
// circuit: a server with Smoothing 1 stamps every datagram it sends (data,
// stop and start alike; a control datagram with the last block's time), and
// its stamp says when the host wrote the block, within a millisecond or two;
// the
// client follows it, holds the last block exactly while the server is
// stopped and follows again after Start; a server without Smoothing sends
// no stamp, and the client still follows it, on arrival times.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>

#include "sync/stamp_layout.h"
#include "tests/presenter/presenter_e2e.h"
#include "tests/support/e2e_support.h"
#include "tests/support/menu_ids.h"

namespace {

struct wire_datagram {
    double t_ms;
    std::vector<uint8_t> bytes;
};

// Every datagram on the sync port, with the time it came.
struct wire_receiver {
    // Until start opens a socket there is no descriptor, and fd stays -1.
    int fd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
    // The receiving thread appends here without a lock, so read it only after finish has joined
    // that thread.
    std::vector<wire_datagram> seen;
    void start(uint16_t port)
    {
        fd = harness_udp_receiver(port);
        thread = std::thread([this] {
            // Larger than the 800 bytes of a sync datagram, so a somewhat longer one keeps its own
            // length and the tests' size check can tell it apart.
            uint8_t b[1000];
            // The flag is looked at only between receives, so finish waits until the receive under
            // way has returned.
            while (!stop) {
                int n = harness_udp_recv(fd, b, sizeof b, 100, nullptr, nullptr);
                if (n > 0)
                    seen.push_back({harness_clock_ms(), std::vector<uint8_t>(b, b + n)});
            }
        });
    }
    void finish()
    {
        stop = true;
        // Join first: the thread reads from fd until it ends. A receiver that was never started
        // has nothing to join.
        if (thread.joinable())
            thread.join();
        harness_udp_close(fd);
    }
    // A failed ASSERT leaves the test at once; without this the thread would still be joinable
    // when destroyed, which ends the whole program.
    ~wire_receiver() { finish(); }
};

// The keys go into the ini as whole lines, each with its own newline. Returns 0 if the host did
// not start, otherwise what startup_ran found. The samples.bin it writes is the flight the client
// is later measured against.
int server_start(HarnessHost *h, const std::string &test, uint16_t socket_id, const std::string &keys)
{
    std::string ini = e2e_ini(socket_id, "Role=1\nInterval=20\n" + keys, "Position=1\nLandingLights=0\nClouds=0\n");
    if (!e2e_start(h, test, "server", HARNESS_MOD_ALL, ini.c_str(),
                   {"--ipc-version", "10084", "--flight", "--sample-file", "samples.bin"}))
        return 0;
    return startup_ran(h);
}

bool command(HarnessHost *h, int id)
{
    return harness_cmd(h, "command " + std::to_string(id)).compare(0, 2, "ok") == 0;
}

double percentile(std::vector<double> v, double p)
{
    // No values count as a huge error, so a test that measured nothing fails its upper limit
    // instead of passing.
    if (v.empty())
        return 1e9;
    std::sort(v.begin(), v.end());
    // The index is rounded down, with no interpolation: of 10 values, p = 0.9 gives 0.9 * 9 = 8.1,
    // so index 8, the ninth smallest.
    return v[(size_t)(p * (double)(v.size() - 1))];
}

// The client's distance from the server's flight at each look in [from, to).
std::vector<double> errors(const sample_tracks &client, const sample_tracks &server, double from, double to)
{
    std::vector<double> e;
    for (const HarnessSample *l : looks_between(client, from, to)) {
        PosDeg truth;
        // A look at a time for which the server's samples give no position is left out, not
        // counted as an error.
        if (written_at(server, l->t_ms, &truth))
            e.push_back(distance_m(look_position(*l), truth));
    }
    return e;
}

TEST(PresenterServers, AStampingServerIsFollowedHeldWhileStoppedAndFollowedAgain)
{
    uint16_t id = e2e_socket_id(4, 0);
    HarnessHost server, client;
    client_options o;
    o.socket_id = id;
    o.autostart = 0;
    ASSERT_EQ(presenter_client_start(&client, "stamping", "client", o), 1);
    ASSERT_EQ(server_start(&server, "stamping", id, "Smoothing=1\n"), 1);
    wire_receiver wire;
    wire.start(harness_socketid_port(id));

    ASSERT_TRUE(command(&server, MENU_ID_START));
    double started = harness_clock_ms();
    harness_sleep_ms(6000); // the Start command's 2 s, then 4 s of following
    double stop_asked = harness_clock_ms();
    ASSERT_TRUE(command(&server, MENU_ID_STOP));
    harness_sleep_ms(2500);
    double start_asked = harness_clock_ms();
    ASSERT_TRUE(command(&server, MENU_ID_START));
    harness_sleep_ms(6000);
    double end = harness_clock_ms();
    ASSERT_EQ(harness_host_close(&client), 1);
    ASSERT_EQ(harness_host_close(&server), 1);
    wire.finish();

    // Every datagram stamped, one sequence number after another; a control
    // datagram carries the copy time of the data datagram before it.
    std::vector<const wire_datagram *> sent;
    for (const wire_datagram &d : wire.seen)
        if (d.bytes.size() == 800)
            sent.push_back(&d);
    ASSERT_GE(sent.size(), 20u);
    sample_stamp previous = {0, 0}, st;
    bool any = false, data_before = false;
    int stops = 0, starts = 0, known_controls = 0;
    std::vector<double> copy_gaps;
    const wire_datagram *last_data_before_stop = nullptr, *last_data = nullptr;
    for (const wire_datagram *d : sent) {
        uint8_t type = d->bytes[0];
        ASSERT_TRUE(stamp_read(d->bytes.data(), &st)) << "type " << (int)type << " at " << d->t_ms - started;
        if (any)
            EXPECT_EQ(st.sequence, previous.sequence + 1) << "type " << (int)type;
        bool control = type == 104 || type == 105;
        // A control datagram carries the last data datagram's block, with
        // the same own time while its age fits the stamp (327 ms; later, the
        // copy time and the mean age).
        if (control && data_before && st.age_known && previous.age_known)
            EXPECT_NEAR((double)st.copied_us - (double)stamp_block_age_us(&st),
                        (double)previous.copied_us - (double)stamp_block_age_us(&previous), 10.0)
                << "a control datagram: the last data datagram's block, true when that one said";
        known_controls += control && st.age_known;
        if (!control && data_before && previous.copied_us)
            copy_gaps.push_back((double)(st.copied_us - previous.copied_us) / 1000.0);
        if (type == 104) {
            stops++;
            EXPECT_GT(d->t_ms, stop_asked);
            // What the client holds is the last data datagram before the Stop
            // on the wire: a loaded server may still send one after the
            // command was asked for.
            last_data_before_stop = last_data;
        }
        starts += type == 105;
        if (!control) {
            data_before = true;
            last_data = d;
        }
        previous = st;
        any = true;
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(starts, 2);
    EXPECT_GE(known_controls, 1) << "the Stop, right after a data datagram";
    double gap = percentile(copy_gaps, 0.5);
    // Two sleeps of Interval per datagram, not one; a loaded machine only
    // lengthens the sleeps.
    EXPECT_GT(gap, 35.0) << "a copy every 2 x Interval";
    EXPECT_LT(gap, 100.0);
    ASSERT_TRUE(last_data_before_stop);

    sample_tracks c = client_tracks(&client), s;
    ASSERT_EQ(read_sample_tracks(server.dir + "/samples.bin", &s), 1);
    double before = percentile(errors(c, s, started + 3000, stop_asked), 0.9);
    double after = percentile(errors(c, s, start_asked + 3500, end - 500), 0.9);
    printf("the client's error p90: %.2f m before Stop, %.2f m after Start\n", before, after);
    EXPECT_LT(before, 3.0);
    EXPECT_LT(after, 3.0) << "following again after Start";
    std::vector<const HarnessSample *> held = looks_between(c, stop_asked + 1000, start_asked);
    ASSERT_TRUE(looks_throughout(held, stop_asked + 1000, start_asked)) << held.size() << " looks";
    size_t inexact = 0;
    for (const HarnessSample *l : held)
        inexact += memcmp(l->block, last_data_before_stop->bytes.data() + 1, 36) != 0;
    EXPECT_EQ(inexact, 0u) << "while the server is stopped: its last block, exactly";
}

// The server's looks while it sleeps: each data datagram's stamp, its time
// less the block's age, is when the host's flight model wrote that block
// (the sampler's write times, on the same clock), not when the server
// copied it, up to 20 ms later at the host's 20 ms frames.
TEST(PresenterServers, TheStampSaysWhenTheHostWroteTheBlock)
{
    uint16_t id = e2e_socket_id(4, 2);
    HarnessHost server;
    wire_receiver wire;
    wire.start(harness_socketid_port(id));
    ASSERT_EQ(server_start(&server, "own-time", id, "Smoothing=1\nAutostart=1\n"), 1);
    harness_sleep_ms(7000);
    ASSERT_EQ(harness_host_close(&server), 1);
    wire.finish();
    sample_tracks s;
    ASSERT_EQ(read_sample_tracks(server.dir + "/samples.bin", &s), 1);
    ASSERT_GE(s.writes.size(), 100u);

    // Each data datagram's block against the last write of it before the
    // datagram was sent.
    std::vector<double> own_error, copy_error;
    size_t data = 0, known = 0;
    for (const wire_datagram &d : wire.seen) {
        sample_stamp st;
        if (d.bytes.size() != 800 || d.bytes[0] < 1 || d.bytes[0] > 10 || !stamp_read(d.bytes.data(), &st))
            continue;
        data++;
        double sent_ms = (double)st.copied_us / 1000.0;
        const track_write *written = nullptr;
        for (const track_write &w : s.writes)
            if (w.t_ms <= sent_ms && memcmp(w.block, d.bytes.data() + 1, POS_SIZE) == 0)
                written = &w;
        if (!written || !st.age_known)
            continue;
        known++;
        own_error.push_back(fabs(sent_ms - st.age_us / 1000.0 - written->t_ms));
        copy_error.push_back(sent_ms - written->t_ms);
    }
    ASSERT_GE(data, 50u);
    double p50 = percentile(own_error, 0.5), p90 = percentile(own_error, 0.9);
    printf("%zu data datagrams, %zu with the block's own time: its error p50 %.2f ms, p90 %.2f ms; "
           "the send's own lateness p50 %.2f ms\n",
           data, known, p50, p90, percentile(copy_error, 0.5));
    EXPECT_GE(known, data * 8 / 10) << "the block's own time, nearly always";
    // Side by side, not against a clock: on a quiet machine the own time is
    // within about 0.3 ms (p50) of the write and the send some 10 ms after
    // it, while on a loaded one every look wakes late too (4.4 ms against
    // 7.6 ms seen); the own time stays the nearer of the two.
    const double copy_p50 = percentile(copy_error, 0.5), copy_p90 = percentile(copy_error, 0.9);
    EXPECT_LT(p50, 0.75 * copy_p50) << "nearer the host's write than the send";
    EXPECT_LE(p90, copy_p90) << "and not later at the far end either";
    EXPECT_GT(copy_p50, 3.0) << "the copy alone would have been later";
}

TEST(PresenterServers, AServerWithoutStampsIsStillFollowed)
{
    uint16_t id = e2e_socket_id(4, 1);
    HarnessHost server, client;
    client_options o;
    o.socket_id = id;
    ASSERT_EQ(presenter_client_start(&client, "unstamped", "client", o), 1);
    wire_receiver wire;
    wire.start(harness_socketid_port(id));
    ASSERT_EQ(server_start(&server, "unstamped", id, "Autostart=1\n"), 1);
    double started = harness_clock_ms();
    harness_sleep_ms(8000);
    double end = harness_clock_ms();
    ASSERT_EQ(harness_host_close(&client), 1);
    ASSERT_EQ(harness_host_close(&server), 1);
    wire.finish();

    size_t datagrams = 0;
    std::vector<block36> carried;
    for (const wire_datagram &d : wire.seen) {
        if (d.bytes.size() != 800)
            continue;
        datagrams++;
        block36 b;
        memcpy(b.b, d.bytes.data() + 1, sizeof b.b);
        carried.push_back(b);
        sample_stamp st;
        EXPECT_FALSE(stamp_read(d.bytes.data(), &st));
        for (int i = STAMP_FIRST; i < STAMP_FIRST + STAMP_SIZE; i++)
            ASSERT_EQ(d.bytes[i], 0) << "byte " << i << ": a server without Smoothing leaves them";
    }
    ASSERT_GE(datagrams, 20u);
    sample_tracks c = client_tracks(&client), s;
    ASSERT_EQ(read_sample_tracks(server.dir + "/samples.bin", &s), 1);
    double p90 = percentile(errors(c, s, started + 3000, end - 500), 0.9);
    double rate = changes_per_second(c, started + 3000, end - 500);
    printf("the client's error p90 %.2f m, %.0f presentations a second\n", p90, rate);
    EXPECT_LT(p90, 4.0);
    EXPECT_GE(presented_changes(c, carried, started + 3000, end - 500), 20u)
        << "presenting between datagrams, on their arrival times";
}

} // namespace
