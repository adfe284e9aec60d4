// The server's list of clients (ClientAddresses): what is a list, and that
// anything wrong in it refuses the list whole, saying which entry.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "sync/address_rules.h"

namespace {

std::vector<std::string> texts(const address_list &l)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < l.count; i++) {
        char t[16];
        format_ipv4(l.address[i], t);
        out.push_back(t);
    }
    return out;
}

struct list_case {
    const char *text;
    std::vector<std::string> addresses; // in the list's order
};

const list_case good_lists[] = {
    {"192.168.1.11", {"192.168.1.11"}},
    {"192.168.1.11,192.168.1.12", {"192.168.1.11", "192.168.1.12"}},
    {"192.168.1.12, 192.168.1.11", {"192.168.1.12", "192.168.1.11"}},
    {" 10.0.0.1 ,\t10.0.0.2\t", {"10.0.0.1", "10.0.0.2"}},
    {"127.0.1.1,127.0.1.1", {"127.0.1.1", "127.0.1.1"}},
};

TEST(AddressList, ReadsEveryEntryInOrder)
{
    for (const list_case &c : good_lists) {
        address_list l;
        address_list_result r = parse_address_list(c.text, CLIENT_ADDRESSES_MAX * 16, &l);
        EXPECT_EQ(r.verdict, ADDRESS_LIST_OK) << c.text;
        EXPECT_EQ(texts(l), c.addresses) << c.text;
    }
}

struct bad_case {
    const char *text;
    unsigned entry;      // the entry named
    const char *shown;   // its text, spaces cut
};

const bad_case bad_lists[] = {
    {"client-pc", 1, "client-pc"},
    {"192.168.1.11,192.168.1.256", 2, "192.168.1.256"},
    {"192.168.1.11,,192.168.1.12", 2, ""},
    {"192.168.1.11,", 2, ""},
    {",192.168.1.11", 1, ""},
    {"192.168.1.11;192.168.1.12", 1, "192.168.1.11;192.168.1.12"},
    {"192.168.1.11 192.168.1.12", 1, "192.168.1.11 192.168.1.12"},
    {"1.2.3.4, 5.6.7.8, 9.10.11", 3, "9.10.11"},
    {"   ", 1, ""},
};

TEST(AddressList, AMalformedEntryRefusesTheWholeList)
{
    for (const bad_case &c : bad_lists) {
        address_list l;
        l.count = 7;
        address_list_result r = parse_address_list(c.text, 1024, &l);
        EXPECT_EQ(r.verdict, ADDRESS_LIST_MALFORMED) << c.text;
        EXPECT_EQ(l.count, 0u) << "nothing of a refused list is kept: " << c.text;
        EXPECT_EQ(r.entry, c.entry) << c.text;
        EXPECT_EQ(std::string(c.text + r.entry_start, r.entry_length), c.shown) << c.text;
    }
}

TEST(AddressList, AtMost32Entries)
{
    std::string text;
    for (int i = 1; i <= 32; i++)
        text += (i > 1 ? "," : "") + std::string("10.0.0.") + std::to_string(i);
    address_list l;
    EXPECT_EQ(parse_address_list(text.c_str(), 1024, &l).verdict, ADDRESS_LIST_OK);
    EXPECT_EQ(l.count, 32u);
    text += ",10.0.0.33";
    EXPECT_EQ(parse_address_list(text.c_str(), 1024, &l).verdict, ADDRESS_LIST_TOO_MANY);
    EXPECT_EQ(l.count, 0u);
    text += ",not-an-address";
    EXPECT_EQ(parse_address_list(text.c_str(), 1024, &l).verdict, ADDRESS_LIST_TOO_MANY)
        << "the 33rd entry refuses the list before a later bad one is looked at";
}

// A text that fills its field may have been cut by the reader: taking the
// part that was read would drop the rest of the list without a word.
TEST(AddressList, ATextThatFillsItsFieldIsRefused)
{
    std::string text = "10.0.0.1" + std::string(1015, ' ');  // 1023 characters
    address_list l;
    EXPECT_EQ(parse_address_list(text.c_str(), 1024, &l).verdict, ADDRESS_LIST_TOO_LONG);
    EXPECT_EQ(l.count, 0u);
    text.pop_back();
    EXPECT_EQ(parse_address_list(text.c_str(), 1024, &l).verdict, ADDRESS_LIST_OK)
        << "one character shorter was read whole";
    EXPECT_EQ(parse_address_list(text.c_str(), 0, &l).verdict, ADDRESS_LIST_OK)
        << "no field, no limit";
}

} // namespace
