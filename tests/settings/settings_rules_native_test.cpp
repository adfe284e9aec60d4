// The settings rules over INI text: the load rules and reductions, the
// missing-file path, and the writes of a save in their order (the 27 keys,
// then the newer ones at the end of [Settings]).
#include <gtest/gtest.h>

#include <string.h>

#include "config/settings_rules.h"
#include "module/base/process_state.h"
#include "tests/settings/ini_text.h"

namespace {

// Runs the load and save rules against INI text held in memory, so no settings file is touched. A
// load test starts from a zeroed record with Role 1, parses a text, and checks the reduced record,
// the outcome and the autostart value that comes back beside it. A save test runs the rules into
// an empty ini_text, whose list of writes shows order and values, and the round-trip tests then
// load from that same text. Role decides much of this: without a usable Role a load reports a
// missing file, so the texts that are meant to load carry one.
settings_record fresh_record()
{
    settings_record r = {};
    r.Role = 1;
    return r;
}

// What one load hands back. Autostart is separate because the load rules return it through their
// own pointer and not in the record.
struct load_result {
    settings_record rec;
    settings_load_outcome outcome;
    int autostart;
};

// The start record matters when a load leaves fields alone: pass one with marked values to see
// what survives. Without it, a new zeroed record with Role 1 is built for the call.
load_result load(const char *text, settings_record start = fresh_record())
{
    ini_text ini;
    ini.parse(text, strlen(text));
    // The io works on this ini, so it must not outlive it; the result holds only the record, the
    // outcome and the autostart value.
    settings_io io = ini.io();
    load_result r;
    r.rec = start;
    // r.autostart has no value before this call, so the rules must set it on the missing-file path
    // too, where the tests expect 0.
    r.outcome = settings_load_rules(&r.rec, &io, &r.autostart);
    return r;
}

TEST(SettingsLoad, MissingFileRoleAndRole2KeepEverythingElse)
{
    // Three ways to count as missing: no text at all, other keys but no Role, and Role 2. The last
    // two carry values that would show up in the record or in autostart if reading went on.
    const char *cases[] = {
        "",
        "[Settings]\nSocketID=7\n[DataToHandle]\nPosition=0\n",
        "[Settings]\nRole=2\nSocketID=7\nAutostart=1\n",
    };
    for (const char *text : cases) {
        settings_record start = fresh_record();
        // Role starts at 0 here because fresh_record already gives 1, which would hide whether the
        // missing-file path sets it.
        start.Role = 0;
        start.SocketID = 1234;
        // A Role of 1 would give 0 if this flag were worked out again, so a 1 that survives shows
        // that the path stops before that step.
        start.force_update_thread_needed = 1;
        load_result r = load(text, start);
        EXPECT_EQ(r.outcome, SETTINGS_MISSING) << text;
        EXPECT_EQ(r.rec.Role, 1) << "Role becomes 1 on the missing-file path: " << text;
        EXPECT_EQ(r.rec.SocketID, 1234) << "no other key is read: " << text;
        EXPECT_EQ(r.rec.force_update_thread_needed, 1u) << text;
        EXPECT_EQ(r.autostart, 0) << text;
    }
}

TEST(SettingsLoad, DefaultsOfAFileWithOnlyARole)
{
    load_result r = load("[Settings]\nRole=0\n");
    ASSERT_EQ(r.outcome, SETTINGS_LOADED);
    const settings_record &s = r.rec;
    EXPECT_EQ(s.Role, 0);
    EXPECT_EQ(s.Position, 1u);
    EXPECT_EQ(s.LandingLights, 1u);
    EXPECT_EQ(s.Clouds, 1u);
    uint32_t zero_flags[] = {s.ControlSurfaces, s.Frequencies, s.Autopilot, s.Engine1, s.Engine2,
                             s.Engine3, s.Engine4, s.Speeds, s.AllMeteo, s.Time, s.UsePause,
                             s.UseSlew, s.ForceUpdate};
    for (uint32_t f : zero_flags)
        EXPECT_EQ(f, 0u);
    EXPECT_EQ(s.SocketID, 5000);
    EXPECT_EQ(s.MaxQueuedPackets, 0);
    EXPECT_EQ(s.Interval, 20);
    EXPECT_EQ(s.NonBlockingMode, 1u);
    EXPECT_EQ(s.Priority, 2);
    EXPECT_EQ(s.ForceRate, 2000u);
    EXPECT_EQ(s.ForceEvery, 20u);
    EXPECT_EQ(s.ForceRain, 0u);
    EXPECT_EQ(s.Protocol, 0u);
    EXPECT_STREQ(s.BroadcastAddress, "255.255.255.255");
    EXPECT_STREQ(s.ServerAddress, "");
    EXPECT_STREQ(s.LocalAddress, "");
    EXPECT_EQ(s.MulticastTTL, 1u);
    EXPECT_STREQ(s.ClientAddresses, "");
    EXPECT_EQ(s.LogFile, 0u);
    EXPECT_EQ(s.Smoothing, 0u);
    EXPECT_EQ(s.SmoothingRate, 100u);
    EXPECT_EQ(s.WeatherRefresh, 0u);
    EXPECT_STREQ(s.RigKey, "");
    EXPECT_EQ(s.RigStatus, 0u);
    EXPECT_EQ(s.force_update_thread_needed, 0u);
    EXPECT_EQ(r.autostart, 0);
}

// One key (or a few) in the file, and what one field must hold afterwards.
struct load_case {
    const char *text;
    const char *what;
    // Reads one field widened to 32 bits, so that fields of different types fit one table and one
    // comparison.
    uint32_t (*field)(const settings_record &);
    uint32_t expected;
};

uint32_t f_priority(const settings_record &s) { return s.Priority; }
uint32_t f_socket(const settings_record &s) { return s.SocketID; }
uint32_t f_interval(const settings_record &s) { return s.Interval; }
uint32_t f_mqp(const settings_record &s) { return s.MaxQueuedPackets; }
uint32_t f_nbm(const settings_record &s) { return s.NonBlockingMode; }
uint32_t f_position(const settings_record &s) { return s.Position; }
uint32_t f_engine4(const settings_record &s) { return s.Engine4; }
uint32_t f_forcerain(const settings_record &s) { return s.ForceRain; }
uint32_t f_needed(const settings_record &s) { return s.force_update_thread_needed; }
uint32_t f_role(const settings_record &s) { return (uint32_t)s.Role; }
uint32_t f_protocol(const settings_record &s) { return s.Protocol; }
uint32_t f_ttl(const settings_record &s) { return s.MulticastTTL; }
uint32_t f_logfile(const settings_record &s) { return s.LogFile; }
uint32_t f_smoothing(const settings_record &s) { return s.Smoothing; }
uint32_t f_rate(const settings_record &s) { return s.SmoothingRate; }
uint32_t f_refresh(const settings_record &s) { return s.WeatherRefresh; }
uint32_t f_rig(const settings_record &s) { return s.RigStatus; }

const load_case load_cases[] = {
    {"[Settings]\nRole=1\nPriority=9\n", "Priority above 3 becomes 2", f_priority, 2},
    {"[Settings]\nRole=1\nPriority=3\n", "Priority 3 stays", f_priority, 3},
    {"[Settings]\nRole=1\nPriority=0\n", "Priority 0 stays", f_priority, 0},
    {"[Settings]\nRole=1\nPriority=259\n", "Priority keeps its low byte (3)", f_priority, 3},
    {"[Settings]\nRole=1\nPriority=260\n", "low byte 4 is above 3: 2", f_priority, 2},
    {"[Settings]\nRole=1\nSocketID=70000\n", "SocketID keeps its low 16 bits", f_socket, 70000 & 0xFFFF},
    {"[Settings]\nRole=1\nSocketID=0\n", "SocketID 0 is taken as it is", f_socket, 0},
    {"[Settings]\nRole=1\nInterval=65536\n", "Interval keeps its low 16 bits", f_interval, 0},
    {"[Settings]\nRole=1\nMaxQueuedPackets=65535\n", "MaxQueuedPackets 65535", f_mqp, 65535},
    {"[Settings]\nRole=1\nNonBlockingMode=0\n", "the server is forced to non-blocking", f_nbm, 1},
    {"[Settings]\nRole=0\nNonBlockingMode=0\n", "a client may block", f_nbm, 0},
    {"[Settings]\nRole=0\nNonBlockingMode=7\n", "NonBlockingMode stored as read", f_nbm, 7},
    {"[Settings]\nRole=3\nNonBlockingMode=0\n", "only Role 1 forces non-blocking", f_nbm, 0},
    {"[Settings]\nRole=0\n[DataToHandle]\nPosition=7\n", "a switch of 7 becomes 1", f_position, 1},
    {"[Settings]\nRole=0\n[DataToHandle]\nPosition=0\n", "a switch of 0 stays 0", f_position, 0},
    {"[Settings]\nRole=0\n[DataToHandle]\nEngine4=-1\n", "a negative switch becomes 1", f_engine4, 1},
    {"[Settings]\nRole=0\nForceRain=7\n", "ForceRain stored as read", f_forcerain, 7},
    {"[Settings]\nRole=0\nForceUpdate=0\nForceRain=1\n", "client with ForceRain needs the thread", f_needed, 1},
    {"[Settings]\nRole=0\nForceUpdate=5\n", "client with ForceUpdate needs the thread", f_needed, 1},
    {"[Settings]\nRole=0\n", "client with neither needs none", f_needed, 0},
    {"[Settings]\nRole=1\nForceUpdate=1\n", "a server never needs it", f_needed, 0},
    {"[Settings]\nRole=5\nForceRain=1\n", "any non-zero role gives 0", f_needed, 0},
    {"[Settings]\nRole=-1\n", "Role stored as read", f_role, 0xFFFFFFFFu},
    {"[settings]\nrole=0\n", "names match without regard to case", f_role, 0},
    {"[Settings]\nRole=1\nProtocol=1\n", "Protocol 1 is IPX", f_protocol, 1},
    {"[Settings]\nRole=1\nMulticastTTL=32\n", "MulticastTTL 32 is the most", f_ttl, 32},
    {"[Settings]\nRole=1\nMulticastTTL=5\n", "MulticastTTL within its range stays", f_ttl, 5},
    {"[Settings]\nRole=1\nMulticastTTL=33\n", "MulticastTTL above 32 becomes 1", f_ttl, 1},
    {"[Settings]\nRole=1\nMulticastTTL=0\n", "MulticastTTL 0 becomes 1", f_ttl, 1},
    {"[Settings]\nRole=1\nMulticastTTL=-1\n", "a negative MulticastTTL becomes 1", f_ttl, 1},
    {"[Settings]\nRole=0\nLogFile=1\n", "LogFile 1", f_logfile, 1},
    {"[Settings]\nRole=0\nLogFile=7\n", "LogFile 7 becomes 1", f_logfile, 1},
    {"[Settings]\nRole=0\nLogFile=0\n", "LogFile 0", f_logfile, 0},
    {"[Settings]\nRole=0\nSmoothing=1\n", "Smoothing exactly 1 is on", f_smoothing, 1},
    {"[Settings]\nRole=0\nSmoothing=2\n", "any other Smoothing counts as 0", f_smoothing, 0},
    {"[Settings]\nRole=0\nSmoothing=-1\n", "-1 is not 1 either", f_smoothing, 0},
    {"[Settings]\nRole=1\nSmoothing=1\n", "a server reads it too", f_smoothing, 1},
    {"[Settings]\nRole=0\nSmoothingRate=250\n", "SmoothingRate in range stays", f_rate, 250},
    {"[Settings]\nRole=0\nSmoothingRate=20\n", "SmoothingRate 20, the least", f_rate, 20},
    {"[Settings]\nRole=0\nSmoothingRate=19\n", "below 20 becomes 20", f_rate, 20},
    {"[Settings]\nRole=0\nSmoothingRate=0\n", "0 becomes 20", f_rate, 20},
    {"[Settings]\nRole=0\nSmoothingRate=500\n", "SmoothingRate 500, the most", f_rate, 500},
    {"[Settings]\nRole=0\nSmoothingRate=501\n", "above 500 becomes 500", f_rate, 500},
    {"[Settings]\nRole=0\nSmoothingRate=-1\n", "-1 reads as 4294967295: 500", f_rate, 500},
    {"[Settings]\nRole=1\nWeatherRefresh=0\n", "WeatherRefresh 0 is off", f_refresh, 0},
    {"[Settings]\nRole=1\nWeatherRefresh=1\n", "1 to 4 become 5", f_refresh, 5},
    {"[Settings]\nRole=0\nWeatherRefresh=4\n", "4 becomes 5", f_refresh, 5},
    {"[Settings]\nRole=1\nWeatherRefresh=5\n", "WeatherRefresh 5, the least", f_refresh, 5},
    {"[Settings]\nRole=0\nWeatherRefresh=10\n", "WeatherRefresh in range stays", f_refresh, 10},
    {"[Settings]\nRole=1\nWeatherRefresh=600\n", "WeatherRefresh 600, the most", f_refresh, 600},
    {"[Settings]\nRole=1\nWeatherRefresh=601\n", "above 600 becomes 600", f_refresh, 600},
    {"[Settings]\nRole=0\nWeatherRefresh=-1\n", "-1 reads as 4294967295: 600", f_refresh, 600},
    {"[Settings]\nRole=0\nRigStatus=1\n", "RigStatus exactly 1 is on", f_rig, 1},
    {"[Settings]\nRole=1\nRigStatus=1\n", "a server reads RigStatus too", f_rig, 1},
    {"[Settings]\nRole=0\nRigStatus=2\n", "any other RigStatus counts as 0", f_rig, 0},
    {"[Settings]\nRole=0\nRigStatus=-1\n", "-1 is not 1 either", f_rig, 0},
    {"[Settings]\nRole=0\nRigStatus=0\n", "RigStatus 0", f_rig, 0},
};

TEST(SettingsLoad, RulesTable)
{
    for (const load_case &c : load_cases) {
        load_result r = load(c.text);
        // A row that does not load ends the whole test, because its fields would say nothing about
        // the rule; a wrong field value only marks its row and the loop goes on.
        ASSERT_EQ(r.outcome, SETTINGS_LOADED) << c.text;
        EXPECT_EQ(c.field(r.rec), c.expected) << c.what << "\n" << c.text;
    }
}

TEST(SettingsLoad, AutostartOnlyForExactly1)
{
    // Autostart is not reduced like the switches in [DataToHandle], where 7 becomes 1: here 2
    // counts as 0, and so does an absent key.
    struct { const char *text; int autostart; } cases[] = {
        {"[Settings]\nRole=1\nAutostart=1\n", 1},
        {"[Settings]\nRole=1\nAutostart=0\n", 0},
        {"[Settings]\nRole=1\nAutostart=2\n", 0},
        {"[Settings]\nRole=1\n", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(load(c.text).autostart, c.autostart) << c.text;
}

TEST(SettingsLoad, TextsAreBoundedAndTerminated)
{
    // The values must be longer than their fields for the cut to show. Their content is no valid
    // address, and the load still takes it, so it bounds the text without judging it.
    std::string longtext = "[Settings]\nRole=1\nBroadcastAddress=" + std::string(300, '7') +
                           "\nServerAddress=" + std::string(300, 'x') +
                           "\nLocalAddress=" + std::string(300, '1') +
                           "\nClientAddresses=" + std::string(3000, ',') + "\n";
    load_result r = load(longtext.c_str());
    // A length of exactly size - 1 shows two things: the field was filled as far as it goes, and
    // its last byte was kept for the terminator.
    EXPECT_EQ(strlen(r.rec.BroadcastAddress), (size_t)BROADCAST_ADDRESS_SIZE - 1);
    EXPECT_EQ(strlen(r.rec.ServerAddress), (size_t)SERVER_ADDRESS_SIZE - 1);
    EXPECT_EQ(strlen(r.rec.LocalAddress), (size_t)LOCAL_ADDRESS_SIZE - 1);
    EXPECT_EQ(strlen(r.rec.ClientAddresses), (size_t)CLIENT_ADDRESSES_SIZE - 1)
        << "a list that fills its field is cut there (and refused as too long by the transport)";
    // Texts that fit come through unchanged, including the space after the comma in the client
    // list.
    r = load("[Settings]\nRole=1\nBroadcastAddress=127.255.255.255\nServerAddress=127.0.0.1\n"
             "LocalAddress=192.168.1.10\nClientAddresses=192.168.1.11, 192.168.1.12\n");
    EXPECT_STREQ(r.rec.BroadcastAddress, "127.255.255.255");
    EXPECT_STREQ(r.rec.ServerAddress, "127.0.0.1");
    EXPECT_STREQ(r.rec.LocalAddress, "192.168.1.10");
    EXPECT_STREQ(r.rec.ClientAddresses, "192.168.1.11, 192.168.1.12") << "the text as it stands";
}

const char *const save_order[SETTINGS_SAVE_WRITES][2] = {
    {"Settings", "SocketID"}, {"Settings", "Interval"}, {"Settings", "MaxQueuedPackets"},
    {"Settings", "Priority"}, {"Settings", "NonBlockingMode"}, {"Settings", "Autostart"},
    {"Settings", "Role"}, {"DataToHandle", "Position"}, {"DataToHandle", "AllMeteo"},
    {"DataToHandle", "LandingLights"}, {"DataToHandle", "Speeds"},
    {"DataToHandle", "ControlSurfaces"}, {"DataToHandle", "Frequencies"},
    {"DataToHandle", "Autopilot"}, {"DataToHandle", "Engine1"}, {"DataToHandle", "Engine2"},
    {"DataToHandle", "Engine3"}, {"DataToHandle", "Engine4"}, {"DataToHandle", "Clouds"},
    {"DataToHandle", "Time"}, {"Settings", "ForceUpdate"}, {"Settings", "UsePause"},
    {"Settings", "UseSlew"}, {"Settings", "ForceRain"}, {"Settings", "ForceEvery"},
    {"Settings", "ForceRate"}, {"Settings", "ShowErrors"}, {"Settings", "LocalAddress"},
    {"Settings", "MulticastTTL"}, {"Settings", "ClientAddresses"}, {"Settings", "LogFile"},
    {"Settings", "Smoothing"}, {"Settings", "SmoothingRate"}, {"Settings", "WeatherRefresh"},
    {"Settings", "RigKey"}, {"Settings", "RigStatus"}};

TEST(SettingsSave, EveryWriteInOrderWithItsValue)
{
    settings_record s = fresh_record();
    s.Role = 7;
    s.NonBlockingMode = 0;
    s.Priority = 3;
    s.Position = 1;
    s.Engine2 = 1;
    s.Time = 1;
    s.UseSlew = 1;
    s.ForceRain = 7;
    s.ForceEvery = 99;
    s.ForceRate = 98;
    strcpy(s.LocalAddress, "192.168.1.10");
    s.MulticastTTL = 4;
    strcpy(s.ClientAddresses, "192.168.1.11,192.168.1.12");
    s.LogFile = 1;
    s.Smoothing = 1;
    s.SmoothingRate = 250;
    s.WeatherRefresh = 10;
    strcpy(s.RigKey, "a passphrase, spaces and all");
    s.RigStatus = 1;
    ini_text ini;
    settings_io io = ini.io();
    settings_save_rules(&s, &io, 70000, 65536 + 25, 3, 1, 0, "every text", "12abc");
    ASSERT_EQ(ini.writes.size(), (size_t)SETTINGS_SAVE_WRITES);
    for (int i = 0; i < SETTINGS_SAVE_WRITES; i++) {
        EXPECT_EQ(ini.writes[i].section, save_order[i][0]) << "write " << i + 1;
        EXPECT_EQ(ini.writes[i].key, save_order[i][1]) << "write " << i + 1;
    }
    auto value = [&](const char *key) {
        for (auto &w : ini.writes)
            if (w.key == key)
                return w.value;
        return std::string("<none>");
    };
    EXPECT_EQ(value("SocketID"), "4464") << "low 16 bits of 70000";
    EXPECT_EQ(value("Interval"), "25");
    EXPECT_EQ(value("MaxQueuedPackets"), "3");
    EXPECT_EQ(value("Priority"), "3");
    EXPECT_EQ(value("NonBlockingMode"), "0") << "Role 7 is not forced";
    EXPECT_EQ(value("Autostart"), "1");
    EXPECT_EQ(value("Role"), "1") << "a non-zero role is written 1";
    EXPECT_EQ(value("Engine2"), "1");
    EXPECT_EQ(value("Engine1"), "0");
    EXPECT_EQ(value("ForceRain"), "1") << "7 counts as on";
    EXPECT_EQ(value("ForceEvery"), "every text") << "the dialog's text as typed";
    EXPECT_EQ(value("ForceRate"), "12abc");
    EXPECT_EQ(value("ShowErrors"), "0");
    EXPECT_EQ(value("LocalAddress"), "192.168.1.10");
    EXPECT_EQ(value("MulticastTTL"), "4");
    EXPECT_EQ(value("ClientAddresses"), "192.168.1.11,192.168.1.12");
    EXPECT_EQ(value("LogFile"), "1");
    EXPECT_EQ(value("Smoothing"), "1");
    EXPECT_EQ(value("SmoothingRate"), "250");
    EXPECT_EQ(value("WeatherRefresh"), "10");
    EXPECT_EQ(value("RigKey"), "a passphrase, spaces and all");
    EXPECT_EQ(value("RigStatus"), "1");
    EXPECT_EQ(s.SocketID, 4464);
    EXPECT_EQ(s.Interval, 25);
    EXPECT_EQ(s.ForceEvery, 99u) << "a save leaves the record's ForceEvery";
    EXPECT_EQ(s.ForceRate, 98u);
    for (auto &w : ini.writes) {
        EXPECT_NE(w.key, "Protocol");
        EXPECT_NE(w.key, "BroadcastAddress");
        EXPECT_NE(w.key, "ServerAddress");
    }
}

TEST(SettingsSave, ServerIsForcedToNonBlockingAndReloadsTheSame)
{
    // The load already applies both reductions, giving NonBlockingMode 1 and SocketID 4464, so the
    // save must leave them as they are.
    load_result r = load("[Settings]\nRole=1\nNonBlockingMode=0\nSocketID=70000\n");
    // A new, empty text: whatever is found in it below was put there by the save, not by the text
    // that was loaded.
    ini_text ini;
    settings_io io = ini.io();
    settings_save_rules(&r.rec, &io, r.rec.SocketID, r.rec.Interval, r.rec.MaxQueuedPackets, 0, 1,
                        "20", "2000");
    const ini_entry *nbm = ini.find("Settings", "NonBlockingMode");
    // The entry is read through the pointer next, so the test must stop here if the key was not
    // written.
    ASSERT_TRUE(nbm);
    EXPECT_EQ(nbm->value, "1");
    EXPECT_EQ(ini.find("Settings", "SocketID")->value, "4464");
    settings_record again = fresh_record();
    int autostart;
    // Reads back through the same io what the save has just written. It loads because the save
    // wrote Role as 1.
    ASSERT_EQ(settings_load_rules(&again, &io, &autostart), SETTINGS_LOADED);
    EXPECT_EQ(again.SocketID, r.rec.SocketID);
    EXPECT_EQ(again.NonBlockingMode, 1u);
    EXPECT_EQ(again.Priority, r.rec.Priority);
}

// A file without the newer keys, loaded and saved: they come back with the
// values that keep today's behaviour, and load again as such.
TEST(SettingsSave, NewerKeysAbsentSaveTheirDefaults)
{
    load_result r = load("[Settings]\nRole=0\n");
    ini_text ini;
    settings_io io = ini.io();
    settings_save_rules(&r.rec, &io, r.rec.SocketID, r.rec.Interval, r.rec.MaxQueuedPackets, 0, 0,
                        "20", "2000");
    EXPECT_EQ(ini.find("Settings", "LocalAddress")->value, "");
    EXPECT_EQ(ini.find("Settings", "MulticastTTL")->value, "1");
    EXPECT_EQ(ini.find("Settings", "ClientAddresses")->value, "");
    EXPECT_EQ(ini.find("Settings", "LogFile")->value, "0");
    EXPECT_EQ(ini.find("Settings", "RigStatus")->value, "0");
    settings_record again = fresh_record();
    int autostart;
    ASSERT_EQ(settings_load_rules(&again, &io, &autostart), SETTINGS_LOADED);
    EXPECT_STREQ(again.LocalAddress, "");
    EXPECT_EQ(again.MulticastTTL, 1u);
    EXPECT_STREQ(again.ClientAddresses, "");
    EXPECT_EQ(again.LogFile, 0u);
    EXPECT_EQ(again.RigStatus, 0u);
}

// Without the keys in the file a save writes their defaults, and what it
// writes reloads as it was; a rate out of range in the file is written as
// the load made it, and the module's record before its first load writes
// the defaults.
TEST(SettingsSave, AddedKeysRoundTrip)
{
    struct { const char *text; const char *smoothing, *rate, *refresh, *key, *rig; } cases[] = {
        {"[Settings]\nRole=0\n", "0", "100", "0", "", "0"},
        {"[Settings]\nRole=0\nSmoothing=1\nSmoothingRate=37\nWeatherRefresh=30\nRigStatus=1\n", "1", "37", "30", "", "1"},
        {"[Settings]\nRole=1\nSmoothing=7\nSmoothingRate=9999\nWeatherRefresh=2\nRigStatus=3\n", "0", "500", "5", "", "0"},
        {"[Settings]\nRole=1\nWeatherRefresh=100000\n", "0", "100", "600", "", "0"},
        {"[Settings]\nRole=0\nRigKey=Blue Hangar 7\n", "0", "100", "0", "Blue Hangar 7", "0"},
    };
    for (auto &c : cases) {
        load_result r = load(c.text);
        ini_text ini;
        settings_io io = ini.io();
        settings_save_rules(&r.rec, &io, r.rec.SocketID, r.rec.Interval, r.rec.MaxQueuedPackets, 0,
                            0, "20", "2000");
        EXPECT_EQ(ini.find("Settings", "Smoothing")->value, c.smoothing) << c.text;
        EXPECT_EQ(ini.find("Settings", "SmoothingRate")->value, c.rate) << c.text;
        EXPECT_EQ(ini.find("Settings", "WeatherRefresh")->value, c.refresh) << c.text;
        EXPECT_EQ(ini.find("Settings", "RigKey")->value, c.key) << c.text;
        EXPECT_EQ(ini.find("Settings", "RigStatus")->value, c.rig) << c.text;
        settings_record again = fresh_record();
        int autostart;
        ASSERT_EQ(settings_load_rules(&again, &io, &autostart), SETTINGS_LOADED);
        EXPECT_EQ(again.Smoothing, r.rec.Smoothing) << c.text;
        EXPECT_EQ(again.SmoothingRate, r.rec.SmoothingRate) << c.text;
        EXPECT_EQ(again.WeatherRefresh, r.rec.WeatherRefresh) << c.text;
        EXPECT_STREQ(again.RigKey, r.rec.RigKey) << c.text;
        EXPECT_EQ(again.RigStatus, r.rec.RigStatus) << c.text;
    }
    // the module's own record before its first load (nothing here writes it)
    settings_record never_loaded = settings;
    ini_text ini;
    settings_io io = ini.io();
    settings_save_rules(&never_loaded, &io, 0, 0, 0, 0, 0, "", "");
    EXPECT_EQ(ini.find("Settings", "Smoothing")->value, "0");
    EXPECT_EQ(ini.find("Settings", "SmoothingRate")->value, "100");
    EXPECT_EQ(ini.find("Settings", "WeatherRefresh")->value, "0");
    EXPECT_EQ(ini.find("Settings", "RigKey")->value, "");
    EXPECT_EQ(ini.find("Settings", "MulticastTTL")->value, "1");
    EXPECT_EQ(ini.find("Settings", "RigStatus")->value, "0");
}

} // namespace
