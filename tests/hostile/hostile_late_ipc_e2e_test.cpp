// An IPC server that answers every exchange later than the exchange's 2 s
// timeout (the stand-in's --ipc-late, 3 s) must not starve the host's window:
// on a started server Pause, resume and WM_CLOSE complete within a few
// seconds, the datagrams (with their position block) go on meanwhile, and
// once the IPC server is prompt again the exchanges come back within one
// back-off. With every group on at 100 datagrams a second, and with the
// default groups.
#include <gtest/gtest.h>

#include "tests/hostile/hostile.h"

namespace {

const int LATE_MS = 3000;
/* A few seconds: at worst the exchange the server is carrying out, then the
   one the sync thread may have sent just before being held (WM_CLOSE also
   waits its 500 ms first). */
const int PAUSE_FEW_SECONDS_MS = 6000;
const int CLOSE_FEW_SECONDS_MS = 10000;
const int BACKOFF_MAX_MS = 4000;   /* the longest wait after timed-out exchanges */
const int GIVE_UP_MS = 30000;

struct late_case {
    const char *name;
    bool all_groups;
    int interval;
    int prompt_per_s; /* exchanges a second that show the exchanges are back */
};

const late_case cases[] = {
    {"every_group_100_datagrams_a_second", true, 5, 10},
    {"default_groups", false, 20, 2},
};

bool option(fleet_host *h, const std::string &value)
{
    // Set on the host's UI thread, which a late server may keep busy for a while.
    double end = harness_clock_ms() + GIVE_UP_MS;
    while (harness_clock_ms() < end) {
        std::string a;
        if (harness_host_command(&h->host, "ipc option late " + value, &a, 20000))
            return true;
        harness_sleep_ms(200);
    }
    return false;
}

int64_t exchanges(fleet_host *h)
{
    return harness_field_number(harness_cmd(&h->host, "ipc count"), "count", -1);
}

/* The time from posting the command until the module's box with the text
   opened; -1 when none came within GIVE_UP_MS. */
double box_after(fleet_host *h, int command, const std::string &text)
{
    return hostile::box_after(h, command, text, GIVE_UP_MS, GIVE_UP_MS);
}

/* Datagrams a second the server sent during `ms`. */
double send_rate(uint16_t port, int ms)
{
    fleet_listener wire;
    if (!fleet_listen_start(&wire, port))
        return -1;
    harness_sleep_ms(ms);
    fleet_listen_stop(&wire);
    size_t full = 0;
    for (const fleet_datagram &d : wire.seen)
        full += d.length == 800;
    return full * 1000.0 / ms;
}

class LateIpcServer : public ::testing::TestWithParam<int> {};

TEST_P(LateIpcServer, WindowAnswersAndExchangesComeBack)
{
    const late_case &lc = cases[GetParam()];
    uint16_t id = (uint16_t)(0xA320 + GetParam());
    std::string parent = harness_test_dir(std::string("hostile-late-") + lc.name);
    fleet_host server;
    fleet_settings s = fleet_server(id);
    s.all_groups = lc.all_groups;
    fleet_set(&s, "Interval", std::to_string(lc.interval));
    std::string why;
    ASSERT_TRUE(fleet_start(&server, parent, "server", fleet_ini(s), HARNESS_MOD_ALL, true, &why,
                            {"--ipc-late", std::to_string(LATE_MS)}))
        << why;
    ASSERT_TRUE(fleet_menu(&server, FLEET_CMD_START));
    harness_sleep_ms(8000); /* the start datagram's wait, then the first late exchanges */

    double nominal = 1000.0 / (2 * lc.interval);
    double late_rate = send_rate(harness_socketid_port(id), 5000);
    double pause = box_after(&server, FLEET_CMD_PAUSE_RESUME, "Skyweave paused.");
    printf("late IPC server, %s: pause %.0f ms\n", lc.name, pause);
    ASSERT_GE(pause, 0) << "no Pause box within " << GIVE_UP_MS << " ms";
    double resume = box_after(&server, FLEET_CMD_PAUSE_RESUME, "Skyweave is running.");
    printf("late IPC server, %s: resume %.0f ms\n", lc.name, resume);
    ASSERT_GE(resume, 0) << "no resume box within " << GIVE_UP_MS << " ms";
    EXPECT_LE(pause, PAUSE_FEW_SECONDS_MS);
    EXPECT_LE(resume, PAUSE_FEW_SECONDS_MS);
    // A sync thread that waited out every late exchange would send one datagram
    // per exchange timeout (2 s) at most; a loaded machine slows the pace, but
    // nowhere near that.
    EXPECT_GE(late_rate, nominal / 10) << "datagrams should go on while the server is late";

    // Prompt again: the exchanges come back within one back-off.
    ASSERT_TRUE(option(&server, "off"));
    double t_prompt = harness_clock_ms(), back = -1;
    std::vector<std::pair<double, int64_t>> counts;
    while (harness_clock_ms() - t_prompt < GIVE_UP_MS && back < 0) {
        counts.push_back({harness_clock_ms(), exchanges(&server)});
        for (const auto &c : counts)
            if (counts.back().first - c.first <= 1000 &&
                counts.back().second - c.second >= lc.prompt_per_s) {
                back = counts.back().first - t_prompt;
                break;
            }
        harness_sleep_ms(50);
    }
    double prompt_rate = send_rate(harness_socketid_port(id), 2000);
    printf("late IPC server, %s: datagrams/s late %.1f prompt %.1f (nominal %.1f); exchanges back "
           "after %.0f ms\n",
           lc.name, late_rate, prompt_rate, nominal, back);
    EXPECT_GE(back, 0) << "the exchanges should come back";
    EXPECT_LE(back, BACKOFF_MAX_MS + 2000) << "within one back-off";

    // Late again, then WM_CLOSE.
    ASSERT_TRUE(option(&server, std::to_string(LATE_MS)));
    harness_sleep_ms(8000);
    double t0 = harness_clock_ms();
    harness_cmd(&server.host, "close");
    double closed = hostile::wait_log(&server, "wm_close", t0, GIVE_UP_MS);
    printf("late IPC server, %s: close %.0f ms\n", lc.name, closed < 0 ? -1 : closed - t0);
    ASSERT_GE(closed, 0) << "WM_CLOSE did not get through within " << GIVE_UP_MS << " ms";
    EXPECT_LE(closed - t0, CLOSE_FEW_SECONDS_MS);
    int status = -1;
    EXPECT_TRUE(harness_host_wait_exit(&server.host, 60000, &status) && status == 0);
    EXPECT_EQ(hostile::log_count(&server, "of its threads still running"), 0);
    harness_host_kill(&server.host);
}

INSTANTIATE_TEST_SUITE_P(Hostile, LateIpcServer,
                         ::testing::Range(0, (int)(sizeof cases / sizeof cases[0])),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(cases[i.param].name);
                         });

} // namespace
