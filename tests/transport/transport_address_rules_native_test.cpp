// The sync port from SocketID and the strict dotted IPv4 reader.
#include <gtest/gtest.h>

#include "sync/address_rules.h"

TEST(SocketId, PortFieldTakesTheLowByteFirst)
{
    struct { uint16_t id; uint8_t b0, b1; uint16_t port; } cases[] = {
        {5000, 0x88, 0x13, 34835}, {8000, 0x40, 0x1F, 16415}, {0, 0, 0, 0},
        {0x0102, 0x02, 0x01, 0x0201}, {0xFFFF, 0xFF, 0xFF, 0xFFFF}};
    for (auto c : cases) {
        uint8_t field[2];
        socket_id_field(c.id, field);
        EXPECT_EQ(field[0], c.b0) << c.id;
        EXPECT_EQ(field[1], c.b1) << c.id;
        EXPECT_EQ(socket_id_port(c.id), c.port) << c.id;
    }
}

TEST(DottedIpv4, AcceptsOnlyFourDecimalParts)
{
    struct { const char *text; bool ok; uint8_t a, b, c, d; } cases[] = {
        {"255.255.255.255", true, 255, 255, 255, 255},
        {"127.255.255.255", true, 127, 255, 255, 255},
        {"192.168.1.255", true, 192, 168, 1, 255},
        {"0.0.0.0", true, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0}, {"not.an.address", false, 0, 0, 0, 0}, {"1.2.3", false, 0, 0, 0, 0}, {"1.2.3.4.5", false, 0, 0, 0, 0},
        {"256.1.1.1", false, 0, 0, 0, 0}, {"1.2.3.4 ", false, 0, 0, 0, 0}, {" 1.2.3.4", false, 0, 0, 0, 0}, {"0x7f.0.0.1", false, 0, 0, 0, 0},
        {"1..2.3", false, 0, 0, 0, 0}, {"1.2.3.", false, 0, 0, 0, 0}, {"0001.2.3.4", false, 0, 0, 0, 0}, {"-1.2.3.4", false, 0, 0, 0, 0},
        {"localhost", false, 0, 0, 0, 0},
    };
    for (auto &c : cases) {
        uint8_t out[4] = {9, 9, 9, 9};
        EXPECT_EQ(parse_dotted_ipv4(c.text, out), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(out[0], c.a);
            EXPECT_EQ(out[1], c.b);
            EXPECT_EQ(out[2], c.c);
            EXPECT_EQ(out[3], c.d);
        }
    }
    EXPECT_FALSE(parse_dotted_ipv4(nullptr, nullptr));
}

TEST(DottedIpv4, UnusableDestinationsAreZeroAndTheReservedRange)
{
    struct { const char *text; bool unusable; } cases[] = {
        {"0.0.0.0", true},          {"240.0.0.0", true},        {"240.0.0.1", true},
        {"250.1.2.3", true},        {"255.255.255.254", true},  {"255.0.0.0", true},
        {"255.255.255.255", false}, {"239.255.255.255", false}, {"224.0.0.1", false},
        {"127.255.255.255", false}, {"192.168.1.255", false},   {"10.255.255.255", false},
        {"0.0.0.1", false},         {"1.0.0.0", false},         {"0.255.255.255", false},
    };
    for (auto &c : cases) {
        uint8_t a[4];
        ASSERT_TRUE(parse_dotted_ipv4(c.text, a)) << c.text;
        EXPECT_EQ(is_unusable_destination_ipv4(a), c.unusable) << c.text;
    }
}
