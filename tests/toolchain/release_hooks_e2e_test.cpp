// The DLLs users install have no test hooks: a variable that arms one in the
// test build, left set on a user's PC, changes nothing in the Release build.
// The Release DLLs do not even hold the variables' names, and in a stand-in
// host a fault that the test build's DLLs take from SKYWEAVE_FAULTS (the sync
// thread's creation in the module, the IPC exchange's atom in the data
// library) leaves the Release DLLs' start-up and exchanges working.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "tests/support/e2e_support.h"
#include "tests/toolchain/built_dlls.h"

namespace {

const char *const hook_variables[] = {"SKYWEAVE_FAULTS", "SKYWEAVE_TIMER_MODEL"};

bool holds(const std::vector<unsigned char> &bytes, const std::string &text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

TEST(ReleaseHooks, ReleaseDllsDoNotNameTheVariables)
{
    for (const built_dll &d : built_dlls()) {
        std::vector<unsigned char> bytes = bytes_of(d.path);
        ASSERT_FALSE(bytes.empty()) << "cannot read " << d.path << " (tools/build.sh builds both trees)";
        if (d.tree == "test") {
            EXPECT_TRUE(holds(bytes, "SKYWEAVE_FAULTS")) << label_of(d) << " reads the fault table's variable";
            continue;
        }
        for (const char *v : hook_variables)
            EXPECT_FALSE(holds(bytes, v)) << label_of(d) << " holds the name " << v;
    }
}

/* A host folder of the tree's two DLLs and the test build's stand-in IPC server. */
int start_with(HarnessHost *h, const std::string &tree, const std::string &test, const std::string &ini)
{
    std::string dir;
    if (!harness_make_folder(harness_test_dir(test + "-" + tree), "host", HARNESS_MOD_IPC, ini.c_str(), &dir))
        return 0;
    for (const built_dll &d : built_dlls())
        if (d.tree == tree && !harness_add_module(dir, d.path))
            return 0;
    setenv("SKYWEAVE_TIMER_MODEL", "1", 1);
    int started = harness_host_start(h, dir, {"--menu-delay", "200", "--view-delay", "400", "--no-uipc"});
    unsetenv("SKYWEAVE_TIMER_MODEL");
    return started;
}

bool receives_a_datagram(int fd, int timeout_ms = 20000)
{
    uint8_t buffer[1000];
    return harness_udp_recv(fd, buffer, sizeof buffer, timeout_ms, nullptr, nullptr) == 800;
}

const char version_warning[] = "Warning: this version of Skyweave requires FSUIPC.DLL version 2.765";

TEST(ReleaseHooks, SyncThreadFaultOnlyInTheTestBuild)
{
    int k = 0;
    for (const char *tree : {"test", "Release"}) {
        bool hooked = std::string(tree) == "test";
        uint16_t id = e2e_socket_id(0, k++);
        int rx = harness_udp_receiver(harness_socketid_port(id));
        HarnessHost h;
        setenv("SKYWEAVE_FAULTS", "CreateThread", 1);
        int started = start_with(&h, tree, "release-hooks-thread", e2e_ini(id, "Role=1\nAutostart=1\nInterval=10\n"));
        unsetenv("SKYWEAVE_FAULTS");
        ASSERT_EQ(started, 1) << tree;
        std::string text;
        ASSERT_EQ(e2e_wait_box(&h, &text), 1) << tree;
        if (hooked) {
            EXPECT_EQ(text, "Error while starting Skyweave.") << tree;
            harness_cmd(&h, "msgbox answer ok");
            uint8_t buffer[1000];
            EXPECT_EQ(harness_udp_recv(rx, buffer, sizeof buffer, 2000, nullptr, nullptr), -1)
                << "no sync thread in the test build";
        } else {
            EXPECT_EQ(text.rfind(version_warning, 0), 0u) << tree << ": " << text;
            harness_cmd(&h, "msgbox answer ok");
            EXPECT_TRUE(receives_a_datagram(rx)) << "the Release build's sync thread sends";
            EXPECT_EQ(e2e_box_texts(&h).size(), 1u) << "no error box in the Release build";
        }
        EXPECT_EQ(harness_host_close(&h), 1) << tree;
        harness_udp_close(rx);
    }
}

TEST(ReleaseHooks, LibraryFaultOnlyInTheTestBuild)
{
    int k = 8;
    for (const char *tree : {"test", "Release"}) {
        bool hooked = std::string(tree) == "test";
        uint16_t id = e2e_socket_id(0, k++);
        int rx = harness_udp_receiver(harness_socketid_port(id));
        HarnessHost h;
        setenv("SKYWEAVE_FAULTS", "GlobalAddAtomA", 1);
        int started = start_with(&h, tree, "release-hooks-library",
                                 e2e_ini(id, "Role=1\nAutostart=1\nInterval=10\n", "Position=1\nEngine1=1\n"));
        unsetenv("SKYWEAVE_FAULTS");
        ASSERT_EQ(started, 1) << tree;
        std::string text;
        ASSERT_EQ(e2e_wait_box(&h, &text), 1) << tree;
        harness_cmd(&h, "msgbox answer ok");
        ASSERT_TRUE(receives_a_datagram(rx)) << tree << ": the sync thread sends either way";
        // Engine 1 is read through the library's exchanges, which the stand-in
        // IPC server counts; the datagrams show that the reads are being made.
        int64_t count = 0;
        for (double until = harness_clock_ms() + 20000; count == 0 && harness_clock_ms() < until;) {
            for (int i = 0; i < 20; i++)
                receives_a_datagram(rx, 2000);
            count = harness_field_number(harness_cmd(&h, "ipc count"), "count", -1);
            if (hooked && count == 0)
                break; // twenty cycles of reads, none reached the server
        }
        if (hooked)
            EXPECT_EQ(count, 0) << "the test build's library cannot take its atom";
        else
            EXPECT_GT(count, 0) << "the Release build's library exchanges";
        EXPECT_EQ(harness_host_close(&h), 1) << tree;
        harness_udp_close(rx);
    }
}

} // namespace
