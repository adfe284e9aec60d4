// The presenter as a worker under Wine, on a client with Smoothing 1 that
// follows a native stamping sender: pause holds it promptly (the block
// stands still while datagrams keep coming) and resume lets it go on;
// Config... ends it with the other workers and the start-up after the dialog
// makes it again; closing the host ends it before the module is freed.
#include <gtest/gtest.h>

#include <string.h>

#include "tests/presenter/presenter_e2e.h"
#include "tests/support/e2e_support.h"
#include "tests/support/menu_ids.h"

namespace {

size_t blocks_seen(const std::vector<const HarnessSample *> &looks)
{
    size_t changes = 0;
    for (size_t i = 1; i < looks.size(); i++)
        changes += memcmp(looks[i]->block, looks[i - 1]->block, 36) != 0;
    return looks.empty() ? 0 : changes + 1;
}

bool command(HarnessHost *h, int id)
{
    return harness_cmd(h, "command " + std::to_string(id)).compare(0, 2, "ok") == 0;
}

// The box a command shows, answered; the time it was seen.
double box_seen(HarnessHost *h, const std::string &want)
{
    std::string text;
    if (!e2e_wait_box(h, &text) || text != want)
        return -1;
    double t = harness_clock_ms();
    harness_cmd(h, "msgbox answer ok");
    return t;
}

// A client (case k of this program) following a sender that flies for the
// seconds given: true once it follows.
bool following_client(HarnessHost *h, flight_sender *sender, const char *test, int k, double seconds)
{
    client_options o;
    o.socket_id = e2e_socket_id(3, k);
    if (presenter_client_start(h, test, "client", o) != 1)
        return false;
    flight_script script;
    script.seconds = seconds;
    sender_start(sender, script, {harness_socketid_port(o.socket_id)});
    return wait_following(h, sender, 2.0, E2E_TIMEOUT);
}

TEST(PresenterWorker, PauseHoldsItAndResumeLetsItGo)
{
    HarnessHost h;
    flight_sender sender;
    ASSERT_TRUE(following_client(&h, &sender, "pause", 0, 60));
    harness_sleep_ms(1000);

    double asked = harness_clock_ms();
    ASSERT_TRUE(command(&h, MENU_ID_PAUSE_RESUME));
    double paused = box_seen(&h, "Skyweave paused.");
    ASSERT_GT(paused, 0);
    printf("paused %.0f ms after the command\n", paused - asked);
    EXPECT_LT(paused - asked, 3000.0) << "the hold is prompt";
    harness_sleep_ms(1500);
    double resume_asked = harness_clock_ms();
    ASSERT_TRUE(command(&h, MENU_ID_PAUSE_RESUME));
    ASSERT_GT(box_seen(&h, "Skyweave is running."), 0);
    // the datagrams queued meanwhile are taken first; then it follows again
    EXPECT_TRUE(wait_following(&h, &sender, 2.0, E2E_TIMEOUT)) << "following again after resume";
    double following = harness_clock_ms();
    harness_sleep_ms(2000);
    sender_stop(&sender);
    ASSERT_EQ(harness_host_close(&h), 1);

    sample_tracks t = client_tracks(&h);
    std::vector<const HarnessSample *> held = looks_between(t, paused, resume_asked);
    ASSERT_TRUE(looks_throughout(held, paused, resume_asked)) << held.size() << " looks";
    EXPECT_EQ(blocks_seen(held), 1u) << "while paused the block stands, though datagrams come";
    EXPECT_GE(presented_changes(t, sender_blocks(&sender), following + 500, following + 2000), 10u)
        << "presenting again, between the datagrams";
}

TEST(PresenterWorker, ConfigEndsItAndTheStartUpMakesItAgain)
{
    HarnessHost h;
    flight_sender sender;
    ASSERT_TRUE(following_client(&h, &sender, "config", 1, 90));

    double asked = harness_clock_ms();
    ASSERT_TRUE(command(&h, MENU_ID_CONFIG));
    std::string a;
    ASSERT_EQ(harness_host_command(&h, "dialog wait 60000 " + ctl_quote("Configuration..."), &a), 1) << a;
    double open = harness_clock_ms();
    printf("the dialog open %.0f ms after the command\n", open - asked);
    EXPECT_LT(open - asked, 5000.0) << "the workers end promptly";
    harness_sleep_ms(1500);
    double cancelled = harness_clock_ms();
    ASSERT_EQ(harness_cmd(&h, "dialog esc").compare(0, 2, "ok"), 0);
    ASSERT_EQ(startup_ran(&h), 1) << "the start-up runs again after the dialog";
    EXPECT_TRUE(wait_following(&h, &sender, 2.0, E2E_TIMEOUT)) << "with a presenter of its own";
    double following = harness_clock_ms();
    harness_sleep_ms(2000);

    // closing the host while it presents: every worker ends before the module goes
    ASSERT_EQ(harness_host_close(&h), 1);
    sender_stop(&sender);
    std::string log = harness_read_file(h.dir + "/simhost.log");
    EXPECT_NE(log.find("modules folder loaded after unload: none"), std::string::npos) << log;

    sample_tracks t = client_tracks(&h);
    std::vector<const HarnessSample *> stopped = looks_between(t, open, cancelled);
    ASSERT_TRUE(looks_throughout(stopped, open, cancelled)) << stopped.size() << " looks";
    EXPECT_EQ(blocks_seen(stopped), 1u) << "while the dialog is open nothing presents";
    EXPECT_GE(presented_changes(t, sender_blocks(&sender), following + 500, following + 2000), 10u)
        << "the new presenter presents, between the datagrams";
}

} // namespace
