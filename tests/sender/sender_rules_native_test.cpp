// The sender filter's rules, natively: what is taken before and after a
// server is known, configured or learned, and when a receive makes its
// sender the server.
#include <gtest/gtest.h>

#include "module/base/datagram.h"
#include "sync/sender_rules.h"

namespace {

// Drives the sender filter directly, with no sockets. The first four tests reset a local filter to
// a configured address or to none, offer it addresses to learn, and check which senders it then
// accepts. The last test walks a table of receives to check when a sender may be learned at all.
// Each filter starts uninitialised, so the reset has to come before any other call on it.
const uint8_t server[4] = {127, 0, 0, 1};
const uint8_t rogue[4] = {127, 0, 0, 2};
const uint8_t ipx_node[10] = {0, 0, 0, 0, 0x00, 0x1B, 0x21, 0x3A, 0x4C, 0x5D};

TEST(SenderFilter, AnyoneUntilAServerIsKnown)
{
    sender_filter f;
    sender_filter_reset(&f, nullptr, 0);
    EXPECT_FALSE(f.known);
    EXPECT_TRUE(sender_filter_accepts(&f, server, 4));
    EXPECT_TRUE(sender_filter_accepts(&f, rogue, 4));
    EXPECT_TRUE(sender_filter_accepts(&f, ipx_node, 10));
}

TEST(SenderFilter, LearnedServerOnlyAndNeverReplaced)
{
    sender_filter f;
    sender_filter_reset(&f, nullptr, 0);
    sender_filter_learn(&f, server, 4);
    EXPECT_TRUE(sender_filter_accepts(&f, server, 4));
    EXPECT_FALSE(sender_filter_accepts(&f, rogue, 4)) << "another address is nothing received";
    sender_filter_learn(&f, rogue, 4);
    EXPECT_FALSE(sender_filter_accepts(&f, rogue, 4)) << "a later sender cannot take over";
    EXPECT_FALSE(sender_filter_accepts(&f, ipx_node, 10)) << "a longer address never matches";
    // These three bytes equal the start of the learned address, so only a check of the length can
    // refuse them.
    EXPECT_FALSE(sender_filter_accepts(&f, server, 3)) << "nor a shorter one";
    sender_filter_reset(&f, nullptr, 0);
    EXPECT_TRUE(sender_filter_accepts(&f, rogue, 4)) << "a new transport learns again";
}

TEST(SenderFilter, ConfiguredServerOnly)
{
    sender_filter f;
    sender_filter_reset(&f, rogue, 4);
    EXPECT_TRUE(f.known && f.configured);
    EXPECT_TRUE(sender_filter_accepts(&f, rogue, 4));
    EXPECT_FALSE(sender_filter_accepts(&f, server, 4));
    sender_filter_learn(&f, server, 4);
    EXPECT_FALSE(sender_filter_accepts(&f, server, 4)) << "learning does not replace the configured one";
}

TEST(SenderFilter, BadLengthsLeaveItUnknown)
{
    sender_filter f;
    // One byte over the limit is the smallest length that is too long; reset and learn must both
    // refuse it.
    uint8_t big[SENDER_ADDRESS_MAX + 1] = {};
    sender_filter_reset(&f, big, sizeof big);
    EXPECT_FALSE(f.known);
    sender_filter_learn(&f, big, sizeof big);
    EXPECT_FALSE(f.known);
    sender_filter_learn(&f, server, 0);
    EXPECT_FALSE(f.known);
    // Refused lengths must not block later learning: a valid ten-byte address is still taken.
    sender_filter_learn(&f, ipx_node, 10);
    EXPECT_TRUE(sender_filter_accepts(&f, ipx_node, 10));
}

// One receive and its expected result: received is the byte count, or -1 when the receive failed.
struct learn_case {
    uint32_t started;
    int received;
    client_action action;
    bool learns;
    const char *why;
};

// A full datagram is 800 bytes, so 799 teaches nothing, yet 12 is enough for a start while not
// started. The rows with 0 or -1 bytes matter because the action can come from a byte left by an
// earlier datagram.
const learn_case learn_cases[] = {
    {0, 800, CLIENT_FOLLOWME_START, true, "a full start datagram starts the client"},
    {0, 12, CLIENT_FOLLOWME_START, true, "a start datagram of any length starts it"},
    {1, -1, CLIENT_FOLLOWME_START, false, "an empty look with byte 0 still 105 learns nothing"},
    {1, 0, CLIENT_FOLLOWME_START, false, "an empty datagram leaves byte 0 as it was"},
    {1, 800, CLIENT_NOTHING, true, "the first full datagram of an autostarted client"},
    {1, 800, CLIENT_WEATHER_RESTART, true, "any full datagram while started"},
    {1, 800, CLIENT_SHUTDOWN, true, "even a shutdown datagram's sender, as it is applied"},
    {1, 799, CLIENT_NOTHING, false, "a short datagram is not applied"},
    {1, -1, CLIENT_NOTHING, false, "an overlong datagram fails the receive"},
    {0, 800, CLIENT_NOTHING, false, "data before the start is not applied"},
};

TEST(SenderFilter, WhenTheSenderBecomesTheServer)
{
    for (const learn_case &c : learn_cases)
        EXPECT_EQ(sender_learns_from(c.started, c.received, c.action), c.learns) << c.why;
}

} // namespace
