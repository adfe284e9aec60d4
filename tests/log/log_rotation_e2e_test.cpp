// The log's rotation against what can stop it, with a stand-in host that has
// LogFile=1 and a log just over 1 MB: a program that holds the log open as a
// viewer does (tests/log/log_holder.cpp) keeps both generations, and the log
// goes on in the same file with a line that says why; the rename that is not
// carried out at all (Windows 9x) takes the older way instead; another
// failure of the rename replaces nothing.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/networks_e2e.h"

namespace {

const uint16_t SOCKET_ID = 0x9DA0;
const char OLDER[] = "an older log\r\n";

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct holder {
    std::string dir;
    pid_t pid = -1;
    // Holds <dir>/skyweavemod.log open; true once it does.
    bool start(const std::string &host_dir)
    {
        dir = host_dir;
        const char *wine = getenv("WINE");
        pid = harness_spawn({wine && *wine ? wine : "wine",
                             fleet_win32_file("tests/log/log_holder.exe"), "skyweavemod.log",
                             "holder.ready", "holder.release", "120000"},
                            dir, dir + "/holder.out");
        for (int i = 0; i < 600 && pid > 0; i++) {
            if (exists(dir + "/holder.ready"))
                return true;
            harness_sleep_ms(100);
        }
        return false;
    }
    ~holder()
    {
        if (pid <= 0)
            return;
        harness_write_file(dir + "/holder.release", "");
        int status;
        if (!fleet_wait(pid, 30000, &status))
            fleet_kill(pid);
    }
};

TEST(LogRotationE2E, TheOlderGenerationGoesOnlyByARenameThatHappens)
{
    struct rotation_case {
        const char *name;
        bool held;             // a viewer holds the log open
        const char *faults;    // SKYWEAVE_FAULTS for the host, or null
        bool rotated;          // the full log became .log.1
        const char *note;      // the line of a rename that failed, or null
    } cases[] = {
        {"held-by-a-viewer", true, nullptr, false, "could not be renamed (error 32); the log goes on in it"},
        {"rename-not-implemented", false, "MoveFileExA=120", true, nullptr},
        {"rename-denied", false, "MoveFileExA=5", false, "could not be renamed (error 5); the log goes on in it"},
        {"nothing-in-the-way", false, nullptr, true, nullptr},
    };
    std::string parent = harness_test_dir("log-rotation-held");
    std::string full(1048576 - 40, 'x');
    full += "\r\nthe last line of the full log\r\n";
    fleet_settings s = fleet_client(SOCKET_ID);
    fleet_set(&s, "LogFile", "1");
    for (const rotation_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir;
        ASSERT_TRUE(harness_make_folder(parent, c.name, HARNESS_MOD_ALL, fleet_ini(s).c_str(), &dir));
        ASSERT_TRUE(harness_write_file(dir + "/skyweavemod.log", full));
        ASSERT_TRUE(harness_write_file(dir + "/skyweavemod.log.1", OLDER));
        holder viewer;
        if (c.held)
            ASSERT_TRUE(viewer.start(dir)) << harness_read_file(dir + "/holder.out");
        if (c.faults)
            setenv("SKYWEAVE_FAULTS", c.faults, 1);
        HarnessHost host;
        bool started = harness_host_start(&host, dir, {"--menu-delay", "300", "--view-delay", "500"});
        unsetenv("SKYWEAVE_FAULTS");
        ASSERT_TRUE(started);
        std::string a;
        ASSERT_TRUE(harness_host_command(&host, "wait view 60000", &a)) << a;
        harness_sleep_ms(3000); // the start-up sequence, and its lines
        EXPECT_TRUE(harness_host_close(&host, 60000));
        harness_host_kill(&host);

        std::string log = harness_read_file(dir + "/skyweavemod.log");
        std::string older = harness_read_file(dir + "/skyweavemod.log.1");
        EXPECT_NE(log.find("closing: the simulator's main window closes"), std::string::npos)
            << "the log went on";
        if (c.rotated) {
            EXPECT_TRUE(older == full) << "the full log became skyweavemod.log.1, not "
                                       << older.substr(0, 80);
            EXPECT_LT(log.size(), 100000u) << "a new log was begun";
        } else {
            EXPECT_EQ(older, OLDER) << "the older generation is kept";
            EXPECT_TRUE(log.compare(0, full.size(), full) == 0) << "the full log is kept as it was";
            EXPECT_GT(log.size(), full.size()) << "and the lines go on in it";
        }
        if (c.note) {
            EXPECT_NE(log.find(std::string("skyweavemod.log ") + c.note), std::string::npos)
                << log.substr(log.size() > full.size() ? full.size() : 0);
        } else {
            EXPECT_EQ(log.find("could not be renamed"), std::string::npos);
        }
    }
}

} // namespace
