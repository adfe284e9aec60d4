// A started client flooded with datagrams from a foreign address (127.0.0.2,
// a native sender at the highest rate it reaches) still answers its user:
// Pause, resume and WM_CLOSE complete within the time they take on a quiet
// client plus five seconds (room for a loaded machine, which the flood loads
// the more: on two processors the sender alone takes one of them, and a Pause
// was seen to take 4.2 s there; a client the flood kept from its safe points
// would answer only once the flood stops, 20 s on). Both receive modes; the quiet and the flooded client
// are measured side by side in one run, the flood on only while the flooded
// one is measured.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/hostile/hostile.h"

namespace {

const char *const FOREIGN_IP = "127.0.0.2";
const int BOUND_MS = 5000;
const int ROUNDS = 3;
const int GIVE_UP_MS = 20000; /* a box that has not come by then comes after the flood */

/* Sends one 800-byte datagram after another from FOREIGN_IP to 127.0.0.1:port
   while it is on. */
struct flood {
    int fd = -1;
    std::atomic<bool> on{false}, quit{false};
    std::atomic<uint64_t> sent{0};
    double on_ms = 0; /* time spent on, for the rate */
    double since = 0;
    std::thread thread;

    bool open(uint16_t port)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in from = {}, to = {};
        from.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, FOREIGN_IP, &from.sin_addr);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(port);
        if (bind(fd, (sockaddr *)&from, sizeof from) != 0 ||
            connect(fd, (sockaddr *)&to, sizeof to) != 0)
            return false;
        thread = std::thread([this] {
            std::vector<unsigned char> d = fleet_make_datagram(1, 0xF100D001, 1);
            while (!quit) {
                if (!on) {
                    usleep(1000);
                    continue;
                }
                if (send(fd, d.data(), d.size(), 0) == (ssize_t)d.size())
                    sent++;
            }
        });
        return true;
    }
    void start()
    {
        since = harness_clock_ms();
        on = true;
    }
    void stop()
    {
        if (on)
            on_ms += harness_clock_ms() - since;
        on = false;
    }
    double rate() const { return on_ms > 0 ? sent * 1000.0 / on_ms : 0; }
    ~flood()
    {
        quit = true;
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            close(fd);
    }
};

/* The time from posting the command until the module's box with the text
   opened; if none has come after GIVE_UP_MS the flood is stopped and the wait
   goes on. -1 when no box came at all. */
double box_after(fleet_host *h, int command, const std::string &text, flood *f)
{
    return hostile::box_after(h, command, text, GIVE_UP_MS, GIVE_UP_MS + 60000, [f] { f->stop(); });
}

/* Posts WM_CLOSE and gives the time until it reached the host's own window
   procedure, i.e. until the module's close sequence had run. */
double close_after(fleet_host *h, flood *f)
{
    double t0 = harness_clock_ms();
    harness_cmd(&h->host, "close");
    double t = hostile::wait_log(h, "wm_close", t0, GIVE_UP_MS);
    if (t < 0) {
        f->stop();
        t = hostile::wait_log(h, "wm_close", t0, 60000);
    }
    return t < 0 ? -1 : t - t0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

std::string list(const std::vector<double> &v)
{
    std::string s;
    char b[32];
    for (double x : v) {
        snprintf(b, sizeof b, "%s%.0f", s.empty() ? "" : " ", x);
        s += b;
    }
    return s;
}

struct flood_case {
    const char *name;
    const char *nonblocking;
};

const flood_case cases[] = {{"waiting_client", "0"}, {"polling_client", "1"}};

class ForeignFlood : public ::testing::TestWithParam<int> {};

TEST_P(ForeignFlood, PauseResumeAndCloseAsOnAQuietClient)
{
    const flood_case &fc = cases[GetParam()];
    uint16_t quiet_id = (uint16_t)(0xA220 + 2 * GetParam()), flooded_id = (uint16_t)(quiet_id + 1);
    std::string parent = harness_test_dir(std::string("hostile-flood-") + fc.name);
    fleet_host quiet, flooded;
    std::string why;
    for (auto [h, id, name] : {std::make_tuple(&quiet, quiet_id, "quiet"),
                               std::make_tuple(&flooded, flooded_id, "flooded")}) {
        fleet_settings c = fleet_client(id);
        fleet_set(&c, "NonBlockingMode", fc.nonblocking);
        ASSERT_TRUE(fleet_start(h, parent, name, fleet_ini(c), HARNESS_MOD_ALL, false, &why)) << why;
        ASSERT_TRUE(fleet_native_start(h, harness_socketid_port(id), 0x5EA70000 + id))
            << name << " should start from its server on 127.0.0.1";
    }
    flood f;
    ASSERT_TRUE(f.open(harness_socketid_port(flooded_id)));

    std::vector<double> pause[2], resume[2]; /* [0] quiet, [1] flooded */
    for (int r = 0; r < ROUNDS; r++) {
        for (int k = 0; k < 2; k++) {
            fleet_host *h = k ? &flooded : &quiet;
            if (k) {
                f.start();
                harness_sleep_ms(300);
            }
            pause[k].push_back(box_after(h, FLEET_CMD_PAUSE_RESUME, "Skyweave paused.", &f));
            resume[k].push_back(box_after(h, FLEET_CMD_PAUSE_RESUME, "Skyweave is running.", &f));
            f.stop();
        }
    }
    // Still following its server once the flood is over.
    std::vector<unsigned char> d = fleet_make_datagram(2, 0x5EA7FFFF);
    bool follows = false;
    for (int i = 0; i < 20 && !follows; i++) {
        harness_udp_send(d.data(), d.size(), "127.0.0.1", harness_socketid_port(flooded_id));
        follows = fleet_wait_mark(&flooded, 0x5EA7FFFF, 250);
    }
    EXPECT_TRUE(follows) << "the flooded client should still take its server's datagrams";

    double close_quiet = close_after(&quiet, &f);
    f.start();
    harness_sleep_ms(300);
    double close_flooded = close_after(&flooded, &f);
    f.stop();

    printf("foreign flood, %s: %.0f datagrams/s while on\n", fc.name, f.rate());
    printf("  pause  ms quiet [%s] flooded [%s]\n", list(pause[0]).c_str(), list(pause[1]).c_str());
    printf("  resume ms quiet [%s] flooded [%s]\n", list(resume[0]).c_str(), list(resume[1]).c_str());
    printf("  close  ms quiet %.0f flooded %.0f\n", close_quiet, close_flooded);
    for (int k = 0; k < 2; k++) {
        for (double t : pause[k])
            EXPECT_GE(t, 0) << "every pause box came";
        for (double t : resume[k])
            EXPECT_GE(t, 0) << "every resume box came";
    }
    EXPECT_LE(median(pause[1]), median(pause[0]) + BOUND_MS) << "Pause under the flood";
    EXPECT_LE(median(resume[1]), median(resume[0]) + BOUND_MS) << "resume under the flood";
    ASSERT_GE(close_quiet, 0);
    ASSERT_GE(close_flooded, 0);
    EXPECT_LE(close_flooded, close_quiet + BOUND_MS) << "WM_CLOSE under the flood";

    int status = -1;
    EXPECT_TRUE(harness_host_wait_exit(&quiet.host, 60000, &status) && status == 0);
    EXPECT_TRUE(harness_host_wait_exit(&flooded.host, 60000, &status) && status == 0);
    harness_host_kill(&quiet.host);
    harness_host_kill(&flooded.host);
}

INSTANTIATE_TEST_SUITE_P(Hostile, ForeignFlood, ::testing::Range(0, 2),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(cases[i.param].name);
                         });

} // namespace
