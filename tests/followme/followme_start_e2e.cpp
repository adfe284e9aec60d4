// Follow-me start on client hosts, read off the stand-in host's key-event
// log: pause or slew as the settings ask when the start datagram is taken,
// and the start branch repeated by a non-blocking client until the next
// datagram arrives.
#include <gtest/gtest.h>

#include <memory>

#include "tests/followme/followme_e2e.h"

TEST(FollowmeStartE2E, PauseSlewBothNeither)
{
    struct {
        uint32_t use_pause, use_slew;
        const char *log;
        int paused, slewed; // the host's state afterwards
    } cases[] = {
        {1, 0, "pause_on slew_off", 1, 0},
        {0, 1, "pause_off slew_on", 0, 1},
        {1, 1, "pause_on slew_off pause_off slew_on", 0, 1},
        {0, 0, "", 0, 0},
    };
    const size_t n = sizeof cases / sizeof cases[0];
    std::unique_ptr<client_host> hosts[n];
    for (size_t i = 0; i < n; i++) { // all hosts start together
        client_options o;
        o.socket_id = test_socket_id(1 + (int)i);
        o.UsePause = cases[i].use_pause;
        o.UseSlew = cases[i].use_slew;
        hosts[i].reset(new client_host);
        std::string why;
        ASSERT_TRUE(client_start(hosts[i].get(), "start_case" + std::to_string(i), o, &why)) << why;
    }
    for (size_t i = 0; i < n; i++) {
        client_host *c = hosts[i].get();
        ASSERT_TRUE(start_sync(c, 0x1000 + (uint32_t)i)) << "case " << i << ": the client took the start";
        // a later datagram shows that nothing more comes of the start
        ASSERT_TRUE(send_and_wait_applied(c, make_datagram(1, 0x2000 + (uint32_t)i), 0x2000 + (uint32_t)i));
        std::vector<key_entry> log = keylog(c);
        EXPECT_EQ(names(log), cases[i].log) << "UsePause " << cases[i].use_pause << " UseSlew " << cases[i].use_slew
                                            << ": one follow-me start, in this order";
        int paused, slewed;
        ASSERT_TRUE(host_state(c, &paused, &slewed));
        EXPECT_EQ(paused, cases[i].paused) << "case " << i;
        EXPECT_EQ(slewed, cases[i].slewed) << "case " << i;
        EXPECT_TRUE(close_host(c)) << "case " << i << ": the host exits cleanly";
    }
}

// A non-blocking client whose last datagram was the start datagram takes the
// start branch at every empty receive attempt, one Interval apart, until the
// next datagram overwrites byte 0. Any non-zero NonBlockingMode is
// non-blocking: 2 behaves as 1 (a blocking client takes the branch once, see
// PauseSlewBothNeither).
TEST(FollowmeStartE2E, NonBlockingClientRepeatsTheStartBranch)
{
    const uint32_t modes[] = {1, 2};
    int index = 8;
    for (uint32_t mode : modes) {
        SCOPED_TRACE("NonBlockingMode " + std::to_string(mode));
        client_options o;
        o.socket_id = test_socket_id(index++);
        o.UsePause = 1;
        o.NonBlockingMode = mode;
        o.Interval = 50;
        client_host c;
        std::string why;
        ASSERT_TRUE(client_start(&c, "start_nonblocking" + std::to_string(mode), o, &why)) << why;

        ASSERT_TRUE(start_sync(&c, 0x3000 + mode * 16));
        std::vector<key_entry> log = wait_keys(&c, 12); // six start branches at least
        ASSERT_GE(log.size(), 12u) << "the start branch is taken again and again";
        for (size_t i = 0; i < log.size(); i++)
            EXPECT_EQ(log[i].event, i % 2 == 0 ? (uint32_t)EV_PAUSE_ON : (uint32_t)EV_SLEW_OFF) << "entry " << i;
        for (size_t i = 2; i + 1 < log.size(); i += 2) {
            EXPECT_EQ(log[i].tid, log[0].tid) << "all from the sync thread";
            // one receive attempt per Interval (the loop foot's sleep); allow for
            // the tick of the wait itself
            EXPECT_GE(log[i].t - log[i - 2].t, 50.0 - 16.0) << "start branches at least an Interval apart";
        }

        // The next datagram ends the repetition.
        uint32_t mark = 0x3001 + mode * 16;
        ASSERT_TRUE(send_and_wait_applied(&c, make_datagram(2, mark), mark));
        size_t after = key_count(&c);
        harness_sleep_ms(1000);
        EXPECT_EQ(key_count(&c), after) << "no more start branches once a data datagram came";
        EXPECT_EQ(after % 2, 0u) << "every start branch sent both events";
        EXPECT_TRUE(close_host(&c));
    }
}
