// The commands in stand-in hosts: the role and ready tests with their boxes,
// and the close sequence when start-up failed.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/menu/menu_e2e.h"

namespace {

const char *server_only = "This function is available only on the server PC.";
const char *not_started = "Error: Skyweave has not been started properly.";
const char *hint = "To know more about network errors, please disable the 'Don't show IPX "
                   "errors' option into config dialog.";
const char *about_start = "Skyweave 2002 - December 2002\n\n";

// Config... opens the configuration dialog; it is cancelled, and the boxes of
// the start-up it re-arms are answered by the host from then on.
void config_opens(HarnessHost *h)
{
    e2e_dialog_opens(h, MENU_ID_CONFIG, "Configuration...", "dialog esc");
}

// One command and the box it must raise. With prefix set only the beginning of the text has to
// match, as for About, whose box says more than the constant here.
struct box_case {
    const char *name;
    unsigned id;
    const char *text;
    const char *icon;
    bool prefix;
};

TEST(CommandsEndToEnd, ClientRefusesTheServerOnlyCommands)
{
    HarnessHost h;
    e2e_start_up(&h, "cmd-client", "client", e2e_ini(0, 6301));
    // The order matters for Pause and Resume: both post the same id, and the second post gives the
    // other text only because the first one has paused the module.
    box_case cases[] = {
        {"Start", MENU_ID_START, server_only, "error", false},
        {"Stop", MENU_ID_STOP, server_only, "error", false},
        {"Update remote date/time", MENU_ID_UPDATE_DATETIME, server_only, "error", false},
        {"Shutdown remotes", MENU_ID_SHUTDOWN_REMOTES, server_only, "error", false},
        {"Pause", MENU_ID_PAUSE_RESUME, "Skyweave paused.", "information", false},
        {"Resume", MENU_ID_PAUSE_RESUME, "Skyweave is running.", "information", false},
        {"About", MENU_ID_ABOUT, about_start, "question", true},
    };
    for (const box_case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e_post_command(&h, c.id);
        e2e_expect_box(&h, c.text, c.icon, "ok", "ok", c.prefix);
    }
    // Config comes last because it re-arms the start-up, whose boxes could otherwise be taken for
    // the answer to a later command.
    config_opens(&h);
    EXPECT_EQ(harness_host_close(&h), 1);
}

struct not_ready_case {
    const char *name;
    const char *ini;            /* null: no settings file */
    bool hint;                  /* the not-started report adds its hint */
};

TEST(CommandsEndToEnd, NotStartedReport)
{
    // The cases keep only the c_str() pointers, so these strings must outlive the array.
    std::string role2_hint = "[Settings]\nRole=2\nShowErrors=1\n";
    std::string role2_silent = "[Settings]\nRole=2\nShowErrors=2\n";
    not_ready_case cases[] = {
        {"no settings file", NULL, false},
        {"missing role, ShowErrors 1: the hint", role2_hint.c_str(), true},
        {"missing role, ShowErrors 2: no hint", role2_silent.c_str(), false},
    };
    int n = 0;
    for (const not_ready_case &c : cases) {
        SCOPED_TRACE(c.name);
        HarnessHost h;
        // The counter gives each host a name of its own, cmd-notready-0 to cmd-notready-2.
        ASSERT_EQ(e2e_start(&h, "cmd-notready-" + std::to_string(n++), "host", c.ini), 1);
        e2e_box box;
        ASSERT_EQ(e2e_wait_box(&h, &box), 1) << "the missing-file message";
        ASSERT_EQ(e2e_answer(&h, box, "ok"), 1);
        ASSERT_EQ(e2e_wait_hook(&h), 1);
        for (unsigned id : {MENU_ID_START, MENU_ID_STOP, MENU_ID_PAUSE_RESUME,
                            MENU_ID_UPDATE_DATETIME, MENU_ID_SHUTDOWN_REMOTES}) {
            SCOPED_TRACE(id);
            e2e_post_command(&h, id);
            // The error comes first and the hint, where due, second. Both are answered before the
            // next id, or a leftover hint would be met in place of the next error.
            e2e_expect_box(&h, not_started, "error", "ok", "ok");
            if (c.hint)
                e2e_expect_box(&h, hint, "information", "ok", "ok");
        }
        // About and Config... still work (and no hint box came before them).
        e2e_post_command(&h, MENU_ID_ABOUT);
        e2e_expect_box(&h, about_start, "question", "ok", "ok", true);
        config_opens(&h);
        EXPECT_EQ(harness_host_close(&h), 1);
    }
}

// Whether a socket without SO_REUSEADDR can take the port now.
bool port_free(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // Binding to every address fails if the port is held on any of them, so a host bound to a
    // single card is noticed too. The close afterwards gives the port back, so the probe does not
    // block the host itself.
    bool ok = bind(fd, (sockaddr *)&a, sizeof a) == 0;
    close(fd);
    return ok;
}

// Two failures leave the ready flag clear in different states: without the thread the transport is
// still open and holds the port, without the socket there is nothing to hold. Closing must cope
// with both, ending with exit status 0 and the port free.
TEST(CommandsEndToEnd, CloseWithTheReadyFlagClear)
{
    struct {
        const char *name;
        const char *faults;     /* SKYWEAVE_FAULTS for the host */
        const char *startup;    /* beginning of the start-up's message */
        bool port_taken;        /* the transport stays open after start-up */
        uint16_t socket_id;
    } cases[] = {
        {"no sync thread: transport left open", "CreateThread", "Error while starting Skyweave.",
         true, 6311},
        {"no socket", "socket=10047", "Network error 10047", false, 6312},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t port = harness_socketid_port(c.socket_id);
        // The port must be free beforehand, or finding it taken later would say nothing about this
        // host.
        ASSERT_TRUE(port_free(port));
        HarnessHost h;
        setenv("SKYWEAVE_FAULTS", c.faults, 1);
        int started = e2e_start(&h, "cmd-close-" + std::to_string(c.socket_id), "client",
                                e2e_ini(0, c.socket_id).c_str());
        // Cleared before the ASSERT, which leaves the test at once on failure and would otherwise
        // keep the fault set for later tests in this process.
        unsetenv("SKYWEAVE_FAULTS");
        ASSERT_EQ(started, 1);
        e2e_box box;
        ASSERT_EQ(e2e_wait_box(&h, &box), 1);
        EXPECT_EQ(box.text.compare(0, strlen(c.startup), c.startup), 0) << box.text;
        ASSERT_EQ(e2e_answer(&h, box, "ok"), 1);
        // A network error report may be followed by those of later steps.
        while (c.faults[0] == 's' && e2e_wait_box(&h, &box, 3000))
            e2e_answer(&h, box, "ok");
        ASSERT_EQ(e2e_wait_hook(&h), 1);
        e2e_post_command(&h, MENU_ID_PAUSE_RESUME);
        e2e_expect_box(&h, not_started, "error", "ok", "ok");
        EXPECT_EQ(!port_free(port), c.port_taken);

        // Starting at -1 keeps a status that was never filled in from passing as a normal exit
        // with 0.
        int status = -1;
        harness_cmd(&h, "close");
        ASSERT_EQ(harness_host_wait_exit(&h, E2E_TIMEOUT_MS, &status), 1);
        EXPECT_EQ(status, 0) << "closed without a crash";
        EXPECT_TRUE(port_free(port)) << "the client port is free again";
        // Read only after the host has exited, so the line about freeing the module, written
        // during the close, is already there.
        std::string log = harness_read_file(h.dir + "/simhost.log");
        EXPECT_NE(log.find("module skyweavemod.dll: freed"), std::string::npos) << log;
        EXPECT_EQ(log.find("exitwindowsex flags="), std::string::npos) << "no shutdown asked";
    }
}

} // namespace
