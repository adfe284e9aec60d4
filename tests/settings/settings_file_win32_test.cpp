// The settings file on real INI files through the Win32 profile functions:
// the key order of a file written from scratch, the load rules, the
// missing-file message and the edge cases of loading and saving.
#include <gtest/gtest.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "tests/support/box_catcher.h"

namespace {

class SettingsFile : public ::testing::Test {
  protected:
    char folder[MAX_PATH];

    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        snprintf(folder, sizeof folder, "%sskyweave-settings-%lu-%s", temp,
                 (unsigned long)GetCurrentProcessId(),
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        CreateDirectoryA(folder, NULL);
        snprintf(settings_file_path, sizeof settings_file_path, "%s\\skyweavemod.ini", folder);
        DeleteFileA(settings_file_path);
        settings = settings_record{};
        settings.Role = 1;
        set_ready_flag(1);
        set_started_flag(0);
    }
    void TearDown() override
    {
        DeleteFileA(settings_file_path);
        RemoveDirectoryA(folder);
    }
    void write_file(const char *text)
    {
        FILE *f = fopen(settings_file_path, "wb");
        ASSERT_TRUE(f);
        fputs(text, f);
        fclose(f);
    }
    std::string file_text()
    {
        std::string s;
        FILE *f = fopen(settings_file_path, "rb");
        if (!f)
            return s;
        char b[4096];
        size_t n;
        while ((n = fread(b, 1, sizeof b, f)) > 0)
            s.append(b, n);
        fclose(f);
        return s;
    }
    // "[Section]" and "Key=Value" lines of the file, in order.
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        std::string t = file_text(), line;
        for (char c : t) {
            if (c == '\n') {
                if (!line.empty())
                    out.push_back(line);
                line.clear();
            } else if (c != '\r') {
                line += c;
            }
        }
        if (!line.empty())
            out.push_back(line);
        return out;
    }
};

TEST_F(SettingsFile, MissingFileShowsThePathAndClearsReady)
{
    box_catcher boxes;
    load_settings();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const caught_box &b = boxes.boxes[0];
    EXPECT_EQ(b.caption, "Skyweave 2002");
    EXPECT_EQ(b.icon, ICON_ERROR);
    EXPECT_EQ(b.text, std::string("ERROR: skyweeve's INI file not found or corrupted. Please make "
                                  "sure that ") + settings_file_path +
                          " is present, and restart Flight Simulator --- or try to make a new "
                          "configuration through the config dialog.");
    EXPECT_EQ(ready_flag.load(), 0u);
    EXPECT_EQ(settings.Role, 1);
    EXPECT_EQ(settings.SocketID, 0) << "every other field stays 0";
    EXPECT_EQ(settings.Position, 0u);
    EXPECT_EQ(settings.Interval, 0);
}

TEST_F(SettingsFile, NoRoleOrRole2CountsAsMissing)
{
    const char *files[] = {"[Settings]\r\nSocketID=7\r\nAutostart=1\r\n",
                           "[Settings]\r\nRole=2\r\nSocketID=7\r\nAutostart=1\r\n"};
    for (const char *text : files) {
        write_file(text);
        box_catcher boxes;
        set_ready_flag(1);
        load_settings();
        EXPECT_EQ(boxes.boxes.size(), 1u) << text;
        EXPECT_EQ(ready_flag.load(), 0u) << text;
        EXPECT_EQ(settings.Role, 1) << text;
        EXPECT_EQ(settings.SocketID, 0) << "nothing else is read: " << text;
        EXPECT_EQ(started_flag.load(), 0u) << "Autostart is not read on this path: " << text;
    }
}

// The field is a function, not a value, because it has to read the global record after the load.
// Lambdas without captures convert to this plain pointer.
struct file_case {
    const char *text;
    const char *what;
    uint32_t (*field)(void);
    uint32_t expected;
};

// The Priority rows fit a value cut to 8 bits before its range is checked: 259 becomes 3 and is
// kept, while 260 becomes 4, is out of range and gives 2. SocketID 70000 becomes 70000 - 65536 =
// 4464.
const file_case file_cases[] = {
    {"[Settings]\r\nRole=1\r\nPriority=9\r\n", "Priority 9 gives 2", [] { return (uint32_t)settings.Priority; }, 2},
    {"[Settings]\r\nRole=1\r\nPriority=259\r\n", "Priority 259 gives 3", [] { return (uint32_t)settings.Priority; }, 3},
    {"[Settings]\r\nRole=1\r\nPriority=260\r\n", "Priority 260 gives 2", [] { return (uint32_t)settings.Priority; }, 2},
    {"[Settings]\r\nRole=1\r\nSocketID=70000\r\n", "SocketID keeps its low 16 bits", [] { return (uint32_t)settings.SocketID; }, 4464},
    {"[Settings]\r\nRole=1\r\nNonBlockingMode=0\r\n", "the server is non-blocking", [] { return settings.NonBlockingMode; }, 1},
    {"[Settings]\r\nRole=0\r\nNonBlockingMode=2\r\n", "a client's value is kept", [] { return settings.NonBlockingMode; }, 2},
    {"[Settings]\r\nRole=0\r\n[DataToHandle]\r\nPosition=7\r\n", "Position 7 gives 1", [] { return settings.Position; }, 1},
    {"[Settings]\r\nRole=0\r\nForceRain=7\r\n", "ForceRain 7 stays 7", [] { return settings.ForceRain; }, 7},
    {"[Settings]\r\nRole=0\r\nForceUpdate=0\r\nForceRain=1\r\n", "client with ForceRain needs the thread", [] { return settings.force_update_thread_needed; }, 1},
    {"[Settings]\r\nRole=1\r\nForceUpdate=1\r\n", "a server does not", [] { return settings.force_update_thread_needed; }, 0},
    {"[Settings]\r\nRole=0\r\nInterval=0x10\r\n", "the profile reader takes hex", [] { return (uint32_t)settings.Interval; }, 16},
    {"[Settings]\r\nRole=0\r\nInterval= 5 ; five\r\n", "spaces and a comment", [] { return (uint32_t)settings.Interval; }, 5},
    {"[Settings]\r\nRole=0\r\nInterval=\r\n", "an empty value is the default", [] { return (uint32_t)settings.Interval; }, 20},
    {"[Settings]\r\nRole=0\r\nProtocol=1\r\n", "Protocol is read", [] { return settings.Protocol; }, 1},
};

TEST_F(SettingsFile, LoadRulesThroughTheProfileFunctions)
{
    for (const file_case &c : file_cases) {
        write_file(c.text);
        settings = settings_record{};
        set_ready_flag(1);
        box_catcher boxes;
        load_settings();
        EXPECT_TRUE(boxes.boxes.empty()) << c.text;
        EXPECT_EQ(ready_flag.load(), 1u) << c.text;
        EXPECT_EQ(c.field(), c.expected) << c.what << "\n" << c.text;
    }
}

TEST_F(SettingsFile, TextKeysAreBoundedAndDefaulted)
{
    write_file("[Settings]\r\nRole=1\r\n");
    load_settings();
    EXPECT_STREQ(settings.BroadcastAddress, "255.255.255.255");
    EXPECT_STREQ(settings.ServerAddress, "");
    // The 500 characters are more than the field holds; the expected length leaves one byte for
    // the terminator.
    std::string text = "[Settings]\r\nRole=1\r\nBroadcastAddress=127.255.255.255\r\nServerAddress=" +
                       std::string(500, 'a') + "\r\n";
    write_file(text.c_str());
    load_settings();
    EXPECT_STREQ(settings.BroadcastAddress, "127.255.255.255");
    EXPECT_EQ(strlen(settings.ServerAddress), (size_t)SERVER_ADDRESS_SIZE - 1)
        << "a long text is bounded by its field";
}

TEST_F(SettingsFile, AutostartSetsButNeverClearsTheStartedFlag)
{
    write_file("[Settings]\r\nRole=1\r\nAutostart=1\r\n");
    load_settings();
    EXPECT_EQ(started_flag.load(), 1u);
    write_file("[Settings]\r\nRole=1\r\nAutostart=0\r\n");
    load_settings();
    EXPECT_EQ(started_flag.load(), 1u) << "a later load with Autostart 0 leaves it set";
    // Cleared by hand, since the load with Autostart=0 has just been shown not to do it.
    set_started_flag(0);
    write_file("[Settings]\r\nRole=1\r\nAutostart=2\r\n");
    load_settings();
    EXPECT_EQ(started_flag.load(), 0u) << "only exactly 1 starts";
}

TEST_F(SettingsFile, FileWrittenFromScratchHasTheKeysInWriteOrder)
{
    settings.Role = 0;
    settings.NonBlockingMode = 0;
    settings.Priority = 1;
    settings.Time = 1;
    settings.ForceRain = 7;
    settings.Smoothing = 1;
    settings.SmoothingRate = 200;
    settings.WeatherRefresh = 30;
    strcpy(settings.RigKey, "our rig");
    save_settings(8000, 15, 2, 1, 1, "30 seconds", "1500");
    std::vector<std::string> expected = {
        "[Settings]", "SocketID=8000", "Interval=15", "MaxQueuedPackets=2", "Priority=1",
        "NonBlockingMode=0", "Autostart=1", "Role=0", "ForceUpdate=0", "UsePause=0",
        "UseSlew=0", "ForceRain=1", "ForceEvery=30 seconds", "ForceRate=1500", "ShowErrors=1",
        "LocalAddress=", "MulticastTTL=0", "ClientAddresses=", "LogFile=0", "Smoothing=1",
        "SmoothingRate=200", "WeatherRefresh=30", "RigKey=our rig", "RigStatus=0", "[DataToHandle]", "Position=0", "AllMeteo=0", "LandingLights=0", "Speeds=0",
        "ControlSurfaces=0", "Frequencies=0", "Autopilot=0", "Engine1=0", "Engine2=0",
        "Engine3=0", "Engine4=0", "Clouds=0", "Time=1"};
    EXPECT_EQ(lines(), expected);
}

TEST_F(SettingsFile, SaveKeepsAnExistingFilesOrderAndItsOtherKeys)
{
    // The sections and keys stand in another order than a save writes them, so a file rebuilt from
    // scratch would fail the checks below.
    write_file("[DataToHandle]\r\nTime=0\r\nPosition=1\r\n[Settings]\r\nProtocol=1\r\n"
               "BroadcastAddress=127.255.255.255\r\nServerAddress=127.0.0.1\r\nRole=1\r\n"
               "NonBlockingMode=0\r\nSocketID=70000\r\n");
    load_settings();
    // The file says 0, but Role=1 makes the load set 1, and the save then writes that back.
    EXPECT_EQ(settings.NonBlockingMode, 1u);
    save_settings(settings.SocketID, settings.Interval, settings.MaxQueuedPackets, 0, 0, "20",
                  "2000");
    std::vector<std::string> l = lines();
    ASSERT_GE(l.size(), 10u);
    EXPECT_EQ(l[0], "[DataToHandle]");
    EXPECT_EQ(l[1], "Time=0");
    EXPECT_EQ(l[2], "Position=1");
    // The save adds keys to DataToHandle, which moves [Settings] down, so its place is searched
    // for.
    size_t at = 0;
    while (at < l.size() && l[at] != "[Settings]")
        at++;
    // Guards the indexing up to at + 6 and also fails when the section was not found.
    ASSERT_LT(at + 6, l.size()) << "the Settings section stays after DataToHandle";
    EXPECT_EQ(l[at + 1], "Protocol=1") << "keys the save does not write stay as they were";
    EXPECT_EQ(l[at + 2], "BroadcastAddress=127.255.255.255");
    EXPECT_EQ(l[at + 3], "ServerAddress=127.0.0.1");
    EXPECT_EQ(l[at + 4], "Role=1");
    EXPECT_EQ(l[at + 5], "NonBlockingMode=1") << "the server's NonBlockingMode is written 1";
    EXPECT_EQ(l[at + 6], "SocketID=4464") << "the smaller number of the low 16 bits";
    EXPECT_EQ(l[3], "AllMeteo=0") << "new DataToHandle keys follow the existing ones, in write order";
}

// Every profile write of a save, recorded, then made.
struct profile_call {
    bool section, key, value; // given (not null)
    std::string path;
};
std::vector<profile_call> profile_calls;

BOOL WINAPI recording_write(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR path)
{
    profile_calls.push_back({section != NULL, key != NULL, value != NULL, path ? path : ""});
    return WritePrivateProfileStringA(section, key, value, path);
}

// Windows 98 and Me hold the profile in memory: a save ends by flushing it to
// the file, the call with nothing but the path, after every key is written.
TEST_F(SettingsFile, ASaveEndsByFlushingTheProfileCache)
{
    profile_calls.clear();
    system_calls_reset();
    sys.WritePrivateProfileStringA = recording_write;
    save_settings(8000, 15, 2, 1, 1, "30 seconds", "1500");
    system_calls_reset();
    ASSERT_GE(profile_calls.size(), 2u);
    const profile_call &last = profile_calls.back();
    EXPECT_FALSE(last.section || last.key || last.value) << "the flush: no section, key or value";
    EXPECT_EQ(last.path, settings_file_path);
    for (size_t i = 0; i + 1 < profile_calls.size(); i++)
        EXPECT_TRUE(profile_calls[i].section && profile_calls[i].key && profile_calls[i].value)
            << "write " << i << " is a key's";
    EXPECT_NE(file_text().find("SocketID=8000"), std::string::npos) << "the keys reach the file";
}

TEST_F(SettingsFile, ShowErrorsIsReadFromTheFileAtEachUse)
{
    // No load_settings runs in this test: each call must see the file as last written, not a value
    // kept from before.
    EXPECT_EQ(read_settings_file_int("Settings", "ShowErrors", 0), 0u) << "no file: the default";
    write_file("[Settings]\r\nShowErrors=2\r\n");
    EXPECT_EQ(read_settings_file_int("Settings", "ShowErrors", 0), 2u);
    write_file("[Settings]\r\nShowErrors=1\r\n");
    EXPECT_EQ(read_settings_file_int("Settings", "ShowErrors", 0), 1u);
}

} // namespace
