// Menu commands posted into one of the module's own modal loops. A command
// posted to the main window while a box or dialog of the module is open runs
// inside that box's nested message loop; so does the start-up timer. The ways
// in: Config... inside the configuration dialog, inside the box that says the
// settings file is missing, and inside a network error box. Whatever comes
// of it, the host ends with one sync thread at most, the module works once
// the outer box has closed (Start is accepted on a server and a client
// follows), and the host exits cleanly.
#include <gtest/gtest.h>

#include "tests/hostile/hostile.h"

namespace {

const char *const CONFIG_CAPTION = "Configuration...";
const char *const NOT_STARTED = "has not been started properly";
const char *const THREAD_ERROR = "Error while starting Skyweave.";

enum way { CONFIG_IN_CONFIG, CONFIG_IN_MISSING_FILE_BOX, CONFIG_IN_NETWORK_ERROR_BOX };

struct modal_case {
    const char *name;
    enum way way;
    int role; /* of the host the commands are posted to: 1 server, 0 client */
};

const modal_case cases[] = {
    {"config_in_config_server", CONFIG_IN_CONFIG, 1},
    {"config_in_config_client", CONFIG_IN_CONFIG, 0},
    {"config_in_missing_file_box_server", CONFIG_IN_MISSING_FILE_BOX, 1},
    {"config_in_missing_file_box_client", CONFIG_IN_MISSING_FILE_BOX, 0},
    {"config_in_network_error_box_server", CONFIG_IN_NETWORK_ERROR_BOX, 1},
    {"config_in_network_error_box_client", CONFIG_IN_NETWORK_ERROR_BOX, 0},
};

struct two_hosts {
    fleet_host subject, other;
    ~two_hosts()
    {
        harness_host_kill(&subject.host);
        harness_host_kill(&other.host);
    }
};

bool cmd_ok(fleet_host *h, const std::string &line, std::string *answer = nullptr)
{
    std::string a;
    int r = harness_host_command(&h->host, line, &a, 60000);
    if (answer)
        *answer = a;
    return r == 1;
}

/* The settings file that makes the subject's set-up fail as the way needs. */
std::string broken_ini(const modal_case &mc, const fleet_settings &good)
{
    if (mc.way == CONFIG_IN_MISSING_FILE_BOX)
        return "";
    fleet_settings s = good;
    if (mc.way == CONFIG_IN_NETWORK_ERROR_BOX)
        fleet_set(&s, mc.role ? "BroadcastAddress" : "ServerAddress", "not-an-address");
    return fleet_ini(s);
}

/* The text the outer box of a way begins with. */
const char *outer_box_text(enum way w)
{
    return w == CONFIG_IN_MISSING_FILE_BOX ? "ERROR: skyweeve's INI file not found" : "Network error";
}

/* Waits until no dialog is open. */
bool no_dialog(fleet_host *h, int timeout_ms = 30000)
{
    double end = harness_clock_ms() + timeout_ms;
    while (harness_clock_ms() < end) {
        std::string a;
        if (!cmd_ok(h, "dialog", &a) && a.find("nodialog") != std::string::npos)
            return true;
        harness_sleep_ms(50);
    }
    return false;
}

/* Config... as a user gives it, with nothing else open: the dialog, Cancel
   (the settings file decides), and the start-up that follows. */
bool config_cancel(fleet_host *h)
{
    if (!fleet_menu(h, FLEET_CMD_CONFIG))
        return false;
    std::string a;
    if (!cmd_ok(h, "dialog wait 30000 " + ctl_quote(CONFIG_CAPTION), &a))
        return false;
    cmd_ok(h, "dialog esc");
    bool gone = no_dialog(h);
    harness_sleep_ms(2500); /* the re-armed start-up timer's tick */
    return gone;
}

/* Posts the hostile Config... while the outer box or dialog is open. If it
   opens a dialog of its own, that one is cancelled as a user would, and the
   start-up it re-arms is given time to fire inside the outer loop. */
void hostile_config(fleet_host *h, int config_dialogs_before)
{
    ASSERT_TRUE(fleet_menu(h, FLEET_CMD_CONFIG));
    harness_sleep_ms(1500);
    int opened = hostile::log_count(h, "opened: \"Configuration...\"") - config_dialogs_before;
    EXPECT_EQ(opened, 0) << "Config... posted into an open box or dialog of the module should be "
                            "dropped, not open a dialog";
    if (opened > 0) {
        cmd_ok(h, "dialog esc");
        harness_sleep_ms(2500);
    }
}

/* The subject follows the other host's Start, or the other host follows the
   subject's. 1/0. */
int one_follows(two_hosts *hs, const modal_case &mc, double lat)
{
    fleet_host *server = mc.role ? &hs->subject : &hs->other;
    fleet_host *client = mc.role ? &hs->other : &hs->subject;
    if (!fleet_pos_set(server, lat, -122.3, 500, 1, 2, 180))
        return 0;
    std::vector<unsigned char> want, got;
    if (!fleet_position(server, &want))
        return 0;
    double end = harness_clock_ms() + 20000;
    while (harness_clock_ms() < end) {
        if (fleet_position(client, &got) && got == want)
            return 1;
        harness_sleep_ms(50);
    }
    return 0;
}

class ModalLoops : public ::testing::TestWithParam<int> {};

TEST_P(ModalLoops, OneThreadWorkingModuleCleanExit)
{
    const modal_case &mc = cases[GetParam()];
    uint16_t id = (uint16_t)(0xA120 + GetParam());
    std::string parent = harness_test_dir(std::string("hostile-modal-") + mc.name);
    two_hosts hs;
    fleet_settings good = mc.role ? fleet_server(id) : fleet_client(id);
    fleet_settings other = mc.role ? fleet_client(id) : fleet_server(id);
    std::string why;
    ASSERT_TRUE(fleet_start(&hs.other, parent, "other", fleet_ini(other), HARNESS_MOD_ALL, false, &why))
        << why;
    std::string ini = mc.way == CONFIG_IN_CONFIG ? fleet_ini(good) : broken_ini(mc, good);
    ASSERT_TRUE(fleet_start(&hs.subject, parent, "subject", ini, HARNESS_MOD_ALL, false, &why)) << why;
    fleet_host *h = &hs.subject;

    // The outer box or dialog.
    std::string seq;
    if (mc.way == CONFIG_IN_CONFIG) {
        ASSERT_EQ(hostile::module_threads(h), 1) << "a started host runs its sync thread";
        ASSERT_TRUE(fleet_menu(h, FLEET_CMD_CONFIG));
        std::string a;
        ASSERT_TRUE(cmd_ok(h, "dialog wait 30000 " + ctl_quote(CONFIG_CAPTION), &a)) << a;
    } else {
        std::string a;
        ASSERT_TRUE(cmd_ok(h, "msgbox wait 30000", &a)) << a;
        std::string text;
        harness_field(a, "text", &text);
        ASSERT_EQ(text.compare(0, strlen(outer_box_text(mc.way)), outer_box_text(mc.way)), 0) << text;
        harness_field(a, "seq", &seq);
        // The user mends the file while the box is still open.
        ASSERT_TRUE(harness_write_file(h->dir + "/skyweavemod.ini",
                                       [&] {
                                           std::string t = fleet_ini(good), crlf;
                                           for (char c : t) {
                                               if (c == '\n')
                                                   crlf += '\r';
                                               crlf += c;
                                           }
                                           return crlf;
                                       }()));
    }
    // From here on every new box is answered at once; all are looked at below.
    ASSERT_TRUE(cmd_ok(h, "msgbox auto ok"));
    hostile_config(h, mc.way == CONFIG_IN_CONFIG ? 1 : 0);
    EXPECT_LE(hostile::module_threads(h), 1) << "inside the outer loop";

    // The outer box or dialog closes.
    if (mc.way == CONFIG_IN_CONFIG) {
        cmd_ok(h, "dialog esc");
        ASSERT_TRUE(no_dialog(h));
        harness_sleep_ms(2500);
    } else {
        cmd_ok(h, "msgbox answer ok " + seq);
        harness_sleep_ms(1000);
        // The set-up failed: the user gives Config... once the box has gone.
        ASSERT_TRUE(config_cancel(h));
    }
    EXPECT_LE(hostile::module_threads(h), 1) << "after the outer box";
    EXPECT_EQ(hostile::boxes_with(h, THREAD_ERROR), "");
    EXPECT_EQ(hostile::boxes_with(h, NOT_STARTED), "");

    // The module works.
    fleet_host *server = mc.role ? h : &hs.other;
    ASSERT_TRUE(fleet_menu(server, FLEET_CMD_START));
    harness_sleep_ms(2500);
    EXPECT_EQ(hostile::boxes_with(h, NOT_STARTED), "") << "Start should be accepted";
    EXPECT_TRUE(one_follows(&hs, mc, 46.5)) << "the client should follow the server";
    EXPECT_EQ(hostile::module_threads(h), 1) << "one sync thread at the end";

    EXPECT_TRUE(hostile::clean_exit(h, 30000, &why)) << why;
    EXPECT_TRUE(hostile::clean_exit(&hs.other, 30000, &why)) << why;
}

INSTANTIATE_TEST_SUITE_P(Hostile, ModalLoops,
                         ::testing::Range(0, (int)(sizeof cases / sizeof cases[0])),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(cases[i.param].name);
                         });

} // namespace

namespace {

// A start-up re-armed by Config... whose timer fires while a box of the module
// is open waits for the next tick: nothing starts until the box has closed.
TEST(ModalLoopsStartup, WaitsUntilTheBoxHasClosed)
{
    uint16_t id = 0xA130;
    std::string parent = harness_test_dir("hostile-modal-startup-waits");
    fleet_host h;
    std::string why;
    ASSERT_TRUE(fleet_start(&h, parent, "server", fleet_ini(fleet_server(id)), HARNESS_MOD_ALL,
                            false, &why))
        << why;
    ASSERT_EQ(hostile::module_threads(&h), 1);
    ASSERT_TRUE(fleet_menu(&h, FLEET_CMD_CONFIG));
    std::string a;
    ASSERT_TRUE(cmd_ok(&h, "dialog wait 30000 " + ctl_quote(CONFIG_CAPTION), &a)) << a;
    cmd_ok(&h, "dialog esc");
    ASSERT_TRUE(no_dialog(&h));
    ASSERT_TRUE(fleet_menu(&h, 26377)); /* About: a box of the module, open for a while */
    ASSERT_TRUE(cmd_ok(&h, "msgbox wait 30000", &a)) << a;
    std::string seq;
    harness_field(a, "seq", &seq);
    harness_sleep_ms(3000); /* the re-armed start-up timer ticks meanwhile */
    EXPECT_EQ(hostile::module_threads(&h), 0) << "no start-up inside the About box";
    cmd_ok(&h, "msgbox answer ok " + seq);
    int threads = 0;
    for (int i = 0; i < 200 && threads != 1; i++) { /* up to 20 s on a loaded machine */
        harness_sleep_ms(100);
        threads = hostile::module_threads(&h);
    }
    EXPECT_EQ(threads, 1) << "the start-up ran at the next tick after the box";
    EXPECT_EQ(hostile::boxes_with(&h, THREAD_ERROR), "");
    EXPECT_TRUE(hostile::clean_exit(&h, 30000, &why)) << why;
}

} // namespace
