// Which addresses are multicast groups: a BroadcastAddress in 224.0.0.0/4
// makes the server send to a group and the clients join it.
#include <gtest/gtest.h>

#include "sync/address_rules.h"

TEST(Multicast, GroupsAreTheRange224To239)
{
    struct { const char *text; bool group; } cases[] = {
        {"224.0.0.0", true},       {"224.0.0.1", true},     {"239.255.83.87", true},
        {"239.255.255.255", true}, {"223.255.255.255", false}, {"240.0.0.0", false},
        {"255.255.255.255", false}, {"127.255.255.255", false}, {"192.168.1.255", false},
        {"0.0.0.0", false},
    };
    for (auto &c : cases) {
        uint8_t a[4];
        ASSERT_TRUE(parse_dotted_ipv4(c.text, a)) << c.text;
        EXPECT_EQ(is_multicast_ipv4(a), c.group) << c.text;
    }
}
