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

TEST(LocalAddress, ACardsOwnBroadcastSetsEveryHostBit)
{
    struct {
        const char *address, *mask, *broadcast; // broadcast null: none
    } cases[] = {
        {"192.168.1.10", "255.255.255.0", "192.168.1.255"},
        {"10.8.0.2", "255.0.0.0", "10.255.255.255"},
        {"172.16.5.4", "255.255.240.0", "172.16.15.255"},
        {"127.0.1.1", "255.255.255.0", "127.0.1.255"},
        {"192.168.1.9", "255.255.255.252", "192.168.1.11"}, // /30: two hosts
        {"192.168.1.9", "255.255.255.254", nullptr},        // /31
        {"10.8.0.2", "255.255.255.255", nullptr},           // /32: VPN, dial-up
        {"10.8.0.2", "0.0.0.0", "255.255.255.255"},
    };
    for (auto &c : cases) {
        uint8_t a[4], m[4], b[4] = {1, 2, 3, 4}, want[4];
        ASSERT_TRUE(parse_dotted_ipv4(c.address, a) && parse_dotted_ipv4(c.mask, m)) << c.address;
        bool has = card_broadcast_ipv4(a, m, b);
        EXPECT_EQ(has, c.broadcast != nullptr) << c.address << "/" << c.mask;
        if (c.broadcast && has) {
            ASSERT_TRUE(parse_dotted_ipv4(c.broadcast, want));
            char t[16];
            format_ipv4(b, t);
            EXPECT_STREQ(t, c.broadcast) << c.address << "/" << c.mask;
        }
    }
}

TEST(LocalAddress, AServerWithACardBroadcastsOnItsNetwork)
{
    struct {
        const char *set, *card, *mask; // card, mask null: none given, not listed
        broadcast_choice choice;
        const char *to;
    } cases[] = {
        {"255.255.255.255", nullptr, nullptr, BROADCAST_AS_SET, "255.255.255.255"},
        {"255.255.255.255", "192.168.1.10", "255.255.255.0", BROADCAST_CARD, "192.168.1.255"},
        {"255.255.255.255", "10.8.0.2", "255.255.255.255", BROADCAST_CARD_HAS_NONE,
         "255.255.255.255"},
        {"255.255.255.255", "10.8.0.2", "255.255.255.254", BROADCAST_CARD_HAS_NONE,
         "255.255.255.255"},
        {"255.255.255.255", "127.0.0.2", nullptr, BROADCAST_CARD_UNLISTED, "255.255.255.255"},
        // a BroadcastAddress of the user's own is kept, with or without a card
        {"192.168.1.255", "192.168.1.10", "255.255.255.0", BROADCAST_AS_SET, "192.168.1.255"},
        {"127.255.255.255", "127.0.1.1", "255.255.255.0", BROADCAST_AS_SET, "127.255.255.255"},
        {"239.255.83.87", "192.168.1.10", "255.255.255.0", BROADCAST_AS_SET, "239.255.83.87"},
        {"192.168.1.255", nullptr, nullptr, BROADCAST_AS_SET, "192.168.1.255"},
    };
    for (auto &c : cases) {
        uint8_t set[4], card[4], mask[4], out[4];
        ASSERT_TRUE(parse_dotted_ipv4(c.set, set)) << c.set;
        if (c.card)
            ASSERT_TRUE(parse_dotted_ipv4(c.card, card));
        if (c.mask)
            ASSERT_TRUE(parse_dotted_ipv4(c.mask, mask));
        EXPECT_EQ(server_broadcast(set, c.card ? card : nullptr, c.mask ? mask : nullptr, out),
                  c.choice)
            << c.set << " " << (c.card ? c.card : "-");
        char t[16];
        format_ipv4(out, t);
        EXPECT_STREQ(t, c.to) << c.set << " " << (c.card ? c.card : "-");
    }
}
