// The gate in front of a thread's exchanges with the IPC server, over a clock
// and a marker of the test's own: closed by a timed-out exchange until the
// marker is back and the back-off has passed, the back-off doubling up to its
// top with every timed-out exchange in a row, open again after one answered
// in time.
#include <gtest/gtest.h>

#include "sync/exchange_gate.h"

namespace {

struct rig {
    uint32_t now = 1000;
    bool marker_sends = true; /* whether send_marker succeeds */
    bool answer_on_poll = false; /* the user-interface thread has answered the marker */
    int markers_sent = 0, polls = 0;
    exchange_gate gate = {};

    rig()
    {
        gate.context = this;
        gate.now_ms = [](void *c) { return ((rig *)c)->now; };
        gate.send_marker = [](exchange_gate *g) {
            rig *r = (rig *)g->context;
            r->markers_sent += r->marker_sends;
            return r->marker_sends;
        };
        gate.poll_marker = [](exchange_gate *g) {
            rig *r = (rig *)g->context;
            r->polls++;
            if (r->answer_on_poll)
                g->marker = MARKER_BACK;
        };
    }
    bool open()
    {
        uint32_t started;
        return exchange_gate_open(&gate, &started);
    }
    /* One exchange lasting ms; false when the gate did not let it through. */
    bool exchange(uint32_t ms)
    {
        uint32_t started;
        if (!exchange_gate_open(&gate, &started))
            return false;
        now += ms;
        exchange_gate_done(&gate, started);
        return true;
    }
    /* From a timed-out exchange on: the marker answered after `late` ms;
       the time until the gate opens again. */
    uint32_t closed_for(uint32_t late)
    {
        uint32_t from = now;
        answer_on_poll = false;
        for (;;) {
            if (now - from == late)
                answer_on_poll = true;
            if (open())
                return now - from;
            now++;
        }
    }
};

TEST(ExchangeGate, OpenWhileAnswersComeInTime)
{
    rig r;
    for (uint32_t ms : {0u, 5u, 1000u, (uint32_t)EXCHANGE_TIMED_OUT_MS - 1})
        EXPECT_TRUE(r.exchange(ms)) << ms;
    EXPECT_TRUE(r.open());
    EXPECT_EQ(r.markers_sent, 0);
    EXPECT_EQ(r.polls, 0) << "an open gate costs no look at the message queue";
}

TEST(ExchangeGate, NullGateIsAlwaysOpen)
{
    uint32_t started = 77;
    EXPECT_TRUE(exchange_gate_open(nullptr, &started));
    exchange_gate_done(nullptr, started);
    exchange_gate_thread_start(nullptr);
}

TEST(ExchangeGate, TimedOutExchangeWaitsForTheMarkerThenTheBackOff)
{
    rig r;
    ASSERT_TRUE(r.exchange(EXCHANGE_TIMEOUT_MS));
    EXPECT_EQ(r.markers_sent, 1) << "a marker goes out behind the timed-out exchange";
    // The server needs another second for the exchange: the gate stays closed
    // that long, then for the first back-off.
    EXPECT_EQ(r.closed_for(1000), 1000u + EXCHANGE_BACKOFF_FIRST_MS);
    EXPECT_GT(r.polls, 0);
    EXPECT_TRUE(r.exchange(3)) << "answered in time";
    EXPECT_TRUE(r.open());
    // A marker answered at once: just the back-off.
    ASSERT_TRUE(r.exchange(EXCHANGE_TIMED_OUT_MS));
    EXPECT_EQ(r.closed_for(0), (uint32_t)EXCHANGE_BACKOFF_FIRST_MS);
}

TEST(ExchangeGate, BackOffDoublesUpToItsTopAndStartsAgainAfterAnAnswer)
{
    rig r;
    const uint32_t expected[] = {500, 1000, 2000, 4000, 4000, 4000};
    for (uint32_t b : expected) {
        ASSERT_TRUE(r.exchange(EXCHANGE_TIMEOUT_MS + 1));
        EXPECT_EQ(r.closed_for(0), b);
    }
    ASSERT_TRUE(r.exchange(10));
    ASSERT_TRUE(r.exchange(EXCHANGE_TIMEOUT_MS));
    EXPECT_EQ(r.closed_for(0), (uint32_t)EXCHANGE_BACKOFF_FIRST_MS) << "after an answer in time";
}

TEST(ExchangeGate, MarkerNeverAnsweredKeepsTheGateClosed)
{
    rig r;
    ASSERT_TRUE(r.exchange(EXCHANGE_TIMEOUT_MS));
    for (int i = 0; i < 100; i++) {
        r.now += 1000;
        EXPECT_FALSE(r.open()) << "a user-interface thread that never comes back gets nothing more";
    }
}

TEST(ExchangeGate, WithoutAMarkerTheBackOffCountsFromTheTimeout)
{
    rig r;
    r.marker_sends = false;
    ASSERT_TRUE(r.exchange(EXCHANGE_TIMEOUT_MS));
    EXPECT_EQ(r.closed_for(100000), (uint32_t)EXCHANGE_BACKOFF_FIRST_MS);
    EXPECT_EQ(r.polls, 0);
}

TEST(ExchangeGate, NextThreadSendsTheMarkerAnew)
{
    rig r;
    ASSERT_TRUE(r.exchange(EXCHANGE_TIMEOUT_MS));
    ASSERT_EQ(r.markers_sent, 1);
    // That thread ends; its marker's answer would have gone to it.
    exchange_gate_thread_start(&r.gate);
    EXPECT_EQ(r.markers_sent, 2);
    EXPECT_EQ(r.closed_for(0), (uint32_t)EXCHANGE_BACKOFF_FIRST_MS) << "the back-off carries over";
    exchange_gate_thread_start(&r.gate);
    EXPECT_EQ(r.markers_sent, 2) << "no marker for a gate that is not waiting for one";
}

TEST(ExchangeGate, ClockThatWraps)
{
    rig r;
    r.now = 0xFFFFFFF0u;
    EXPECT_TRUE(r.exchange(20)) << "20 ms across the wrap are in time";
    EXPECT_TRUE(r.open());
    EXPECT_EQ(r.markers_sent, 0);
    r.now = 0xFFFFFF00u;
    ASSERT_TRUE(r.exchange(EXCHANGE_TIMEOUT_MS)); /* ends after the wrap */
    EXPECT_EQ(r.markers_sent, 1);
    EXPECT_EQ(r.closed_for(0), (uint32_t)EXCHANGE_BACKOFF_FIRST_MS);
    rig q;
    q.now = 0xFFFFFFFFu - EXCHANGE_TIMEOUT_MS - EXCHANGE_BACKOFF_FIRST_MS / 2;
    ASSERT_TRUE(q.exchange(EXCHANGE_TIMEOUT_MS)); /* the back-off ends after the wrap */
    EXPECT_EQ(q.closed_for(0), (uint32_t)EXCHANGE_BACKOFF_FIRST_MS);
}

} // namespace
