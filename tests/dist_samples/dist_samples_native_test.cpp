// The sample settings files that tools/dist.sh ships, one pair for each way
// to reach the clients: each loads through the settings rules with its role,
// the multicast pair names one group, the server of the unicast pair a list
// the transport takes, and server and client of a pair carry the same data
// groups (Time aside, which only a client's switch means anything for); the
// keys newer than the dialog's stand in the order a save writes them, the
// sample ends its [Settings] with the save's last key, and the keys after the
// log's are at their defaults.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "config/settings_rules.h"
#include "sync/address_rules.h"
#include "tests/harness/harness.h"
#include "tests/settings/ini_text.h"

namespace {

const char *const samples[] = {"server.ini",           "client.ini",         "multicast-server.ini",
                               "multicast-client.ini", "unicast-server.ini", "unicast-client.ini"};

std::string sample_text(const std::string &name)
{
    const char *root = getenv("SKYWEAVE_ROOT");
    return harness_read_file(std::string(root ? root : ".") + "/tools/dist/" + name);
}

// The record the settings rules load from `text`.
settings_record loaded(const std::string &text, settings_load_outcome *outcome, int *autostart)
{
    ini_text ini;
    ini.parse(text.data(), text.size());
    settings_io io = ini.io();
    settings_record r = {};
    r.Role = 1;
    *autostart = 0;
    *outcome = settings_load_rules(&r, &io, autostart);
    return r;
}

settings_record load(const std::string &name)
{
    std::string text = sample_text(name);
    EXPECT_FALSE(text.empty()) << name;
    settings_load_outcome outcome;
    int autostart;
    settings_record r = loaded(text, &outcome, &autostart);
    EXPECT_EQ(outcome, SETTINGS_LOADED) << name;
    EXPECT_EQ(autostart, 0) << name;
    EXPECT_EQ(r.LogFile, 0u) << name << ": the log is the user's choice";
    return r;
}

void same_groups(const settings_record &s, const settings_record &c, const char *way)
{
    uint32_t settings_record::*const groups[] = {
        &settings_record::Position, &settings_record::LandingLights,
        &settings_record::ControlSurfaces, &settings_record::Frequencies,
        &settings_record::Autopilot, &settings_record::Engine1, &settings_record::Engine2,
        &settings_record::Engine3, &settings_record::Engine4, &settings_record::Clouds,
        &settings_record::Speeds, &settings_record::AllMeteo};
    for (auto g : groups)
        EXPECT_EQ(s.*g, c.*g) << way << ": a data group differs between server and client";
    EXPECT_EQ(s.SocketID, c.SocketID) << way;
}

TEST(DistSamples, Broadcast)
{
    settings_record s = load("server.ini"), c = load("client.ini");
    EXPECT_EQ(s.Role, 1);
    EXPECT_EQ(c.Role, 0);
    EXPECT_STREQ(s.BroadcastAddress, "255.255.255.255");
    same_groups(s, c, "broadcast");
}

TEST(DistSamples, Multicast)
{
    settings_record s = load("multicast-server.ini"), c = load("multicast-client.ini");
    EXPECT_EQ(s.Role, 1);
    EXPECT_EQ(c.Role, 0);
    uint8_t group[4];
    ASSERT_TRUE(parse_dotted_ipv4(s.BroadcastAddress, group));
    EXPECT_TRUE(is_multicast_ipv4(group));
    EXPECT_EQ(group[0], 239) << "a group of the administratively scoped range";
    EXPECT_STREQ(c.BroadcastAddress, s.BroadcastAddress) << "the client joins the server's group";
    EXPECT_EQ(s.MulticastTTL, 1u);
    same_groups(s, c, "multicast");
}

TEST(DistSamples, ClientList)
{
    settings_record s = load("unicast-server.ini"), c = load("unicast-client.ini");
    EXPECT_EQ(s.Role, 1);
    EXPECT_EQ(c.Role, 0);
    address_list list;
    EXPECT_EQ(parse_address_list(s.ClientAddresses, sizeof s.ClientAddresses, &list).verdict,
              ADDRESS_LIST_OK);
    EXPECT_GE(list.count, 1u);
    uint8_t server[4];
    EXPECT_TRUE(parse_dotted_ipv4(c.ServerAddress, server)) << "the client names its server";
    same_groups(s, c, "client list");
}

// The [Settings] writes of a save of the record loaded from `text`, in order.
std::vector<ini_entry> saved_settings(const std::string &text)
{
    settings_load_outcome outcome;
    int autostart;
    settings_record r = loaded(text, &outcome, &autostart);
    ini_text out;
    settings_io out_io = out.io();
    settings_save_rules(&r, &out_io, r.SocketID, r.Interval, r.MaxQueuedPackets, autostart, 0, "20",
                        "2000");
    std::vector<ini_entry> writes;
    for (const ini_entry &w : out.writes)
        if (w.section == "Settings")
            writes.push_back(w);
    return writes;
}

TEST(DistSamples, NewerKeysInTheSaveOrderAtTheEnd)
{
    for (const char *name : samples) {
        std::string text = sample_text(name);
        ini_text ini;
        ini.parse(text.data(), text.size());
        std::vector<ini_entry> keys;
        for (const ini_entry &e : ini.entries)
            if (e.section == "Settings")
                keys.push_back(e);
        ASSERT_FALSE(keys.empty()) << name;
        std::vector<ini_entry> order = saved_settings(text);
        // A default record of the sample's role, as a save writes it.
        std::vector<ini_entry> defaults =
            saved_settings("[Settings]\nRole=" + std::to_string(load(name).Role) + "\n");
        ASSERT_EQ(defaults.size(), order.size());
        auto place = [&](const std::string &key) {
            for (size_t i = 0; i < order.size(); i++)
                if (order[i].key == key)
                    return (int)i;
            return -1;
        };
        // The keys newer than the dialog's begin with LocalAddress in the save.
        const int newer = place("LocalAddress");
        ASSERT_GE(newer, 0);
        int last = -1, log = place("LogFile");
        bool after_log = false;
        for (const ini_entry &e : keys) {
            int at = place(e.key);
            if (at < newer)
                continue; // one of the dialog's, or a key the save never writes
            EXPECT_GT(at, last) << name << ": " << e.key << " stands before a key the save writes first";
            last = at;
            if (after_log) {
                EXPECT_EQ(e.value, defaults[at].value) << name << ": " << e.key << " at its default";
            }
            after_log = after_log || at == log;
        }
        EXPECT_EQ(keys.back().key, order.back().key)
            << name << ": [Settings] ends with the key a save writes last";
    }
}

} // namespace
