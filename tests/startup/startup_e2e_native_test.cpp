// Start-up outcomes of the module in a stand-in host, each seen as its
// message box through the control channel: no settings file, transport
// failures (IPX under Wine, a BroadcastAddress that is not an address), the
// IPC server window missing or too old or new enough or its version query
// failing (each with the log's line on it), a sync thread that
// cannot be created, and a second start-up after the configuration dialog
// that keeps the data library loaded the first time; the simulator's other
// window classes, no main window at attach, and the library freed with the
// module.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include "tests/support/e2e_support.h"
#include "tests/support/menu_ids.h"

namespace {

const char version_warning[] = "Warning: this version of Skyweave requires FSUIPC.DLL version 2.765";

bool receives_a_datagram(int fd, int timeout_ms = 20000)
{
    uint8_t buffer[1000];
    return harness_udp_recv(fd, buffer, sizeof buffer, timeout_ms, nullptr, nullptr) == 800;
}

TEST(StartupOutcomes, NoSettingsFile)
{
    HarnessHost h;
    ASSERT_EQ(e2e_start(&h, "startup-noini", "h", HARNESS_MOD_ALL, nullptr), 1);
    std::string text, icon, title, owner;
    ASSERT_EQ(e2e_wait_box(&h, &text, &icon, &title, &owner), 1);
    EXPECT_EQ(title, "Skyweave 2002");
    EXPECT_EQ(icon, "error");
    EXPECT_EQ(owner, "main");
    const std::string head = "ERROR: skyweeve's INI file not found or corrupted. Please make sure that ";
    const std::string tail = "\\host\\skyweavemod.ini is present, and restart Flight Simulator --- or "
                             "try to make a new configuration through the config dialog.";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    ASSERT_GT(text.size(), head.size() + tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << "the full path of the file: " << text;
    harness_cmd(&h, "msgbox answer ok");
    std::string a;
    EXPECT_FALSE(harness_host_command(&h, "msgbox wait 2500", &a))
        << "nothing else follows and the start-up timer does not fire again: " << a;
    EXPECT_EQ(e2e_box_texts(&h).size(), 1u);
    EXPECT_EQ(harness_host_close(&h), 1);
}

struct transport_case {
    const char *name;
    const char *settings;
    std::vector<std::string> reports;
};

TEST(StartupOutcomes, TransportFailuresReportEachStepAndStartNoThread)
{
    const transport_case cases[] = {
        {"ipx-server", "Role=1\nProtocol=1\n",
         {"AssignSocket/socket/10047", "AssignSocket/ioctlsocket/", "SetBroadcast/setsockopt/",
          "SetBufferSize/setsockopt/", "SetIpxClient/bind/"}},
        {"ipx-client", "Role=0\nProtocol=1\n",
         {"AssignSocket/socket/10047", "AssignSocket/ioctlsocket/", "SetIpxServer/bind/"}},
        {"bad-address", "Role=1\nBroadcastAddress=not.an.address\nAutostart=1\n",
         {"SetIpxClient/inet_addr/10022"}},
    };
    int k = 0;
    for (const transport_case &c : cases) {
        uint16_t id = e2e_socket_id(2, k++);
        int rx = harness_udp_receiver(harness_socketid_port(id));
        // e2e_ini puts the loopback broadcast address first; a later line of
        // the same key does not override it in a profile file, so build it here.
        std::string ini = std::string("[Settings]\nSocketID=") + std::to_string(id) + "\n" + c.settings;
        if (std::string(c.settings).find("BroadcastAddress") == std::string::npos)
            ini += "BroadcastAddress=127.255.255.255\n";
        ini += "[DataToHandle]\n";
        HarnessHost h;
        ASSERT_EQ(e2e_start(&h, "startup-transport", c.name, HARNESS_MOD_ALL, ini.c_str(),
                            {"--auto-answer", "ok"}), 1);
        ASSERT_TRUE(e2e_wait_box_count(&h, c.reports.size())) << c.name;
        harness_sleep_ms(1500);
        std::vector<std::string> texts = e2e_box_texts(&h);
        ASSERT_EQ(texts.size(), c.reports.size()) << c.name << ": no version warning after a failure";
        for (size_t i = 0; i < texts.size(); i++) {
            std::string got = e2e_report_of(texts[i]);
            EXPECT_EQ(got.rfind(c.reports[i], 0), 0u) << c.name << " report " << i << ": " << got;
        }
        uint8_t buffer[1000];
        EXPECT_EQ(harness_udp_recv(rx, buffer, sizeof buffer, 300, nullptr, nullptr), -1)
            << c.name << ": no sync thread sends";
        EXPECT_EQ(harness_host_close(&h), 1) << c.name;
        harness_udp_close(rx);
    }
}

struct version_case {
    const char *name;
    std::vector<std::string> args;
    const char *faults; // SKYWEAVE_FAULTS, or null
    bool warned;
    const char *logged; // the log's line on the answer
};

// Whether the host's log has a line holding `part`, looked for until the
// start-up's last line is there.
bool log_has(const HarnessHost &h, const std::string &part, std::string *log)
{
    for (double until = harness_clock_ms() + 20000; harness_clock_ms() < until; harness_sleep_ms(50)) {
        *log = harness_read_file(h.dir + "/skyweavemod.log");
        if (log->find("start-up: done") != std::string::npos)
            break;
    }
    return log->find(part) != std::string::npos;
}

TEST(StartupOutcomes, VersionCheckOfTheIpcServer)
{
    // A query that fails counts as no answer, and so as version 0, though the
    // window would have answered 2.765.
    const version_case cases[] = {
        {"no-window", {"--no-uipc"}, nullptr, true, "no IPC server window (UIPCMAIN) answers"},
        {"old", {"--ipc-version", "10084"}, nullptr, true, "the IPC server's version is 2.764, below 2.765"},
        {"high-bits", {"--ipc-version", "0x12342765"}, nullptr, false, "the IPC server's version is 2.765\r"},
        {"exact", {"--ipc-version", "10085"}, nullptr, false, "the IPC server's version is 2.765\r"},
        {"no-answer", {"--ipc-version", "10085"}, "SendMessageTimeoutA", true,
         "the IPC server window (UIPCMAIN) did not answer the version query"},
    };
    int k = 0;
    for (const version_case &c : cases) {
        uint16_t id = e2e_socket_id(3, k++);
        int rx = harness_udp_receiver(harness_socketid_port(id));
        std::string ini = e2e_ini(id, "Role=1\nAutostart=1\nInterval=10\nLogFile=1\n");
        HarnessHost h;
        if (c.faults)
            setenv("SKYWEAVE_FAULTS", c.faults, 1);
        int started = e2e_start(&h, "startup-version", c.name, HARNESS_MOD_ALL, ini.c_str(), c.args);
        unsetenv("SKYWEAVE_FAULTS");
        ASSERT_EQ(started, 1) << c.name;
        EXPECT_TRUE(receives_a_datagram(rx)) << c.name << ": the sync thread runs either way";
        if (c.warned) {
            std::string text, icon;
            ASSERT_EQ(e2e_wait_box(&h, &text, &icon), 1) << c.name;
            EXPECT_EQ(text.rfind(version_warning, 0), 0u) << c.name << ": " << text;
            EXPECT_EQ(icon, "none") << "a plain OK box";
            harness_cmd(&h, "msgbox answer ok");
        } else {
            harness_sleep_ms(1000);
            EXPECT_TRUE(e2e_box_texts(&h).empty()) << c.name;
        }
        std::string log;
        EXPECT_TRUE(log_has(h, std::string("start-up: ") + c.logged, &log)) << c.name << ":\n" << log;
        EXPECT_NE(log.find("start-up: done"), std::string::npos) << c.name << ": the start-up goes on:\n" << log;
        EXPECT_EQ(harness_host_close(&h), 1) << c.name;
        harness_udp_close(rx);
    }
}

TEST(StartupOutcomes, SyncThreadCreationFailure)
{
    uint16_t id = e2e_socket_id(4, 0);
    int rx = harness_udp_receiver(harness_socketid_port(id));
    std::string ini = e2e_ini(id, "Role=1\nAutostart=1\nInterval=10\n");
    setenv("SKYWEAVE_FAULTS", "CreateThread", 1);
    HarnessHost h;
    int started = e2e_start(&h, "startup-nothread", "h", HARNESS_MOD_ALL, ini.c_str(), {"--no-uipc"});
    unsetenv("SKYWEAVE_FAULTS");
    ASSERT_EQ(started, 1);
    std::string text, icon;
    ASSERT_EQ(e2e_wait_box(&h, &text, &icon), 1);
    EXPECT_EQ(text, "Error while starting Skyweave.");
    EXPECT_EQ(icon, "error");
    harness_cmd(&h, "msgbox answer ok");
    harness_sleep_ms(1000);
    EXPECT_EQ(e2e_box_texts(&h).size(), 1u) << "no version warning after the failure";
    uint8_t buffer[1000];
    EXPECT_EQ(harness_udp_recv(rx, buffer, sizeof buffer, 300, nullptr, nullptr), -1);
    EXPECT_EQ(harness_host_close(&h), 1);
    harness_udp_close(rx);
}

TEST(StartupOutcomes, SecondStartUpKeepsTheLibrary)
{
    uint16_t id = e2e_socket_id(4, 1);
    int rx = harness_udp_receiver(harness_socketid_port(id));
    std::string ini = e2e_ini(id, "Role=1\nAutostart=1\nInterval=2\n", "Position=1\nEngine1=1\n");
    HarnessHost h;
    ASSERT_EQ(e2e_start(&h, "startup-second", "h", HARNESS_MOD_ALL, ini.c_str(), {"--no-uipc"}), 1);
    std::string text;
    ASSERT_EQ(e2e_wait_box(&h, &text), 1);
    EXPECT_EQ(text.rfind(version_warning, 0), 0u) << text;
    harness_cmd(&h, "msgbox answer ok");
    ASSERT_TRUE(receives_a_datagram(rx));
    double until = harness_clock_ms() + 20000;
    while (harness_field_number(harness_cmd(&h, "ipc count"), "count", 0) == 0 &&
           harness_clock_ms() < until)
        harness_sleep_ms(20);
    ASSERT_GT(harness_field_number(harness_cmd(&h, "ipc count"), "count", 0), 0)
        << "Engine1 is read through the library";

    // With the library file gone, only a library kept from the first start-up
    // can still answer after the second.
    ASSERT_EQ(unlink((h.dir + "/modules/skyweavedata.ext").c_str()), 0);
    ASSERT_EQ(harness_cmd(&h, "command " + std::to_string(MENU_ID_CONFIG)).compare(0, 2, "ok"), 0);
    std::string a;
    ASSERT_EQ(harness_host_command(&h, "dialog wait 60000", &a), 1) << a;
    ASSERT_EQ(harness_host_command(&h, "dialog esc", &a), 1) << a;
    ASSERT_EQ(e2e_wait_box(&h, &text), 1) << "the second start-up shows the warning again";
    EXPECT_EQ(text.rfind(version_warning, 0), 0u) << text;
    harness_cmd(&h, "msgbox answer ok");
    EXPECT_EQ(e2e_box_texts(&h).size(), 2u);
    uint8_t buffer[1000];
    while (harness_udp_recv(rx, buffer, sizeof buffer, 0, nullptr, nullptr) >= 0) {
    }
    ASSERT_TRUE(receives_a_datagram(rx)) << "a new sync thread sends";
    int64_t before = harness_field_number(harness_cmd(&h, "ipc count"), "count", -1), after = before;
    for (double give_up = harness_clock_ms() + 20000; after <= before && harness_clock_ms() < give_up;) {
        harness_sleep_ms(50);
        after = harness_field_number(harness_cmd(&h, "ipc count"), "count", -1);
    }
    EXPECT_GT(after, before) << "the library bound the first time still reads engine 1";
    EXPECT_EQ(harness_host_close(&h), 1);
    harness_udp_close(rx);
}

// The simulator's other window classes: the module finds a main window of
// class "MSCFSMAIN" at attach and a view window of class "MSCFSCHILD" at
// start-up, each also beside the other's usual name. The menu goes on that
// main window, which also owns the start-up's box, and the server sends.
TEST(StartupOutcomes, FallbackWindowClasses)
{
    struct class_case {
        const char *name, *main_class, *view_class;
    } cases[] = {
        {"mscfs-both", "MSCFSMAIN", "MSCFSCHILD"},
        {"mscfs-main", "MSCFSMAIN", "FS98CHILD"},
        {"mscfs-view", "FS98MAIN", "MSCFSCHILD"},
    };
    int k = 0;
    for (const class_case &c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t id = e2e_socket_id(5, k++);
        int rx = harness_udp_receiver(harness_socketid_port(id));
        std::string ini = e2e_ini(id, "Role=1\nAutostart=1\nInterval=10\n");
        HarnessHost h;
        ASSERT_EQ(e2e_start(&h, "startup-classes", c.name, HARNESS_MOD_ALL, ini.c_str(),
                            {"--no-uipc", "--main-class", c.main_class, "--view-class", c.view_class}),
                  1);
        std::string text, owner;
        ASSERT_EQ(e2e_wait_box(&h, &text, nullptr, nullptr, &owner), 1);
        EXPECT_EQ(text.rfind(version_warning, 0), 0u) << "the start-up ran: " << text;
        EXPECT_EQ(owner, "main") << "owned by the main window the module found";
        harness_cmd(&h, "msgbox answer ok");
        EXPECT_TRUE(receives_a_datagram(rx)) << "the sync thread runs";
        bool menu = false;
        for (int waited = 0; waited < E2E_TIMEOUT && !menu; waited += 100) {
            menu = harness_cmd(&h, "menu dump").find("&Skyweave") != std::string::npos;
            if (!menu)
                harness_sleep_ms(100);
        }
        EXPECT_TRUE(menu) << "the menu is installed on that window: " << harness_cmd(&h, "menu dump");
        EXPECT_EQ(harness_host_close(&h), 1);
        harness_udp_close(rx);
    }
}

// No window of either main class at attach: the module looks once, and from
// then on neither of its timers does anything. Nothing is reported, nothing
// is sent, no menu is added, and the host still closes cleanly.
TEST(StartupOutcomes, NoMainWindowAtAttach)
{
    uint16_t id = e2e_socket_id(5, 8);
    int rx = harness_udp_receiver(harness_socketid_port(id));
    std::string ini = e2e_ini(id, "Role=1\nAutostart=1\nInterval=10\n");
    HarnessHost h;
    ASSERT_EQ(e2e_start(&h, "startup-nomain", "h", HARNESS_MOD_ALL, ini.c_str(),
                        {"--no-uipc", "--main-class", "OTHERMAIN"}),
              1);
    std::string a;
    ASSERT_EQ(harness_host_command(&h, "wait view 60000", &a), 1) << a;
    // several ticks of both timers with the menu bar and the view window there
    EXPECT_FALSE(harness_host_command(&h, "msgbox wait 4000", &a)) << "nothing is reported: " << a;
    EXPECT_TRUE(e2e_box_texts(&h).empty());
    uint8_t buffer[1000];
    EXPECT_EQ(harness_udp_recv(rx, buffer, sizeof buffer, 300, nullptr, nullptr), -1)
        << "no start-up ran: nothing is sent";
    std::string menu = harness_cmd(&h, "menu dump");
    EXPECT_EQ(menu.find("&Skyweave"), std::string::npos) << menu;
    EXPECT_EQ(menu.find("&Modules"), std::string::npos) << menu;
    EXPECT_EQ(harness_cmd(&h, "ping").compare(0, 7, "ok pong"), 0) << "the host runs on";
    EXPECT_EQ(harness_host_close(&h), 1) << "exit status 0";
    std::string log = harness_read_file(h.dir + "/simhost.log");
    EXPECT_NE(log.find("modules folder loaded after unload: none"), std::string::npos) << log;
    harness_udp_close(rx);
}

// The data library that start-up loaded is freed with the module: once the
// host has freed its modules, no file of modules/ is mapped any more.
TEST(StartupOutcomes, DataLibraryIsFreedWhenTheModuleUnloads)
{
    uint16_t id = e2e_socket_id(5, 9);
    std::string ini = e2e_ini(id, "Role=0\nInterval=10\n", "Position=1\nEngine1=1\n");
    HarnessHost h;
    ASSERT_EQ(e2e_start(&h, "startup-unload", "h", HARNESS_MOD_ALL, ini.c_str(), {"--no-uipc"}), 1);
    std::string text;
    ASSERT_EQ(e2e_wait_box(&h, &text), 1);
    ASSERT_EQ(text.rfind(version_warning, 0), 0u) << "the start-up ran: " << text;
    harness_cmd(&h, "msgbox answer ok");
    EXPECT_EQ(harness_host_close(&h), 1);
    std::string log = harness_read_file(h.dir + "/simhost.log");
    EXPECT_NE(log.find("modules folder loaded before unload: ipcserver.dll,skyweavedata.ext,"
                       "skyweavemod.dll\r\n"),
              std::string::npos)
        << "start-up loaded the library: " << log;
    EXPECT_NE(log.find("modules folder loaded after unload: none\r\n"), std::string::npos)
        << "the module's unload freed it: " << log;
}

} // namespace
