// LocalAddress must be one of this PC's addresses: a loopback address, or
// the address of one of its network cards.
#include <gtest/gtest.h>

#include "sync/address_rules.h"

TEST(LocalAddress, OwnAddressesAreLoopbackOrACardsAddress)
{
    const uint8_t cards[2][4] = {{192, 168, 1, 10}, {10, 8, 0, 2}};
    struct { const char *text; bool own; } cases[] = {
        {"127.0.0.1", true},   {"127.0.0.2", true},   {"127.255.255.254", true},
        {"192.168.1.10", true}, {"10.8.0.2", true},   {"192.168.1.11", false},
        {"192.0.2.1", false},  {"0.0.0.0", false},    {"128.0.0.1", false},
    };
    for (auto &c : cases) {
        uint8_t a[4];
        ASSERT_TRUE(parse_dotted_ipv4(c.text, a)) << c.text;
        EXPECT_EQ(is_own_ipv4(a, cards, 2), c.own) << c.text;
    }
    uint8_t card[4] = {192, 168, 1, 10};
    EXPECT_FALSE(is_own_ipv4(card, cards, 0)) << "no cards: only loopback is own";
}

TEST(LocalAddress, FormatIsDotted)
{
    const uint8_t a[4] = {255, 0, 10, 1};
    char t[16];
    format_ipv4(a, t);
    EXPECT_STREQ(t, "255.0.10.1");
}
