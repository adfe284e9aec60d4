// Under the model of the Windows system timer (SKYWEAVE_TIMER_MODEL), with
// stand-in hosts: the module's 1 ms period keeps a server's pace and a
// smoothing client's presentations as they are without the model. Every run
// is beside the same hosts with the module's timeBeginPeriod made to fail
// (SKYWEAVE_FAULTS=timeBeginPeriod), whose waits end on the 15.625 ms ticks:
// there each check fails, which shows that it sees what the period does.
//   - a server at Interval 20 sends within 5 % of the rate of the same server
//     without the model;
//   - a smoothing client presents at SmoothingRate 100 with the evenness of
//     the bench's smooth table (p99 over median step at most 1.5);
//   - two smoothing clients in two processes, their tick grids half a tick
//     apart, stay within the spread of two clients without the model.
#include <gtest/gtest.h>

#include <math.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>

#include "tests/presenter/presenter_e2e.h"
#include "tests/support/e2e_support.h"

namespace {

// How each host runs: without the model, under it, and under it without the
// period (the call disabled through the fault table).
struct timer_mode {
    const char *name;
    const char *model; // SKYWEAVE_TIMER_MODEL, or null
    bool period_fails;
};
const timer_mode PLAIN = {"without the model", nullptr, false};
const timer_mode MODEL = {"under the model", "1", false};
const timer_mode COARSE = {"under the model, timeBeginPeriod failing", "1", true};

// Sets the host's environment for the start of one host.
struct mode_environment {
    explicit mode_environment(const timer_mode &m, const char *model = nullptr)
    {
        const char *value = model ? model : m.model;
        if (value)
            setenv("SKYWEAVE_TIMER_MODEL", value, 1);
        if (m.period_fails)
            setenv("SKYWEAVE_FAULTS", "timeBeginPeriod", 1);
    }
    ~mode_environment()
    {
        unsetenv("SKYWEAVE_TIMER_MODEL");
        unsetenv("SKYWEAVE_FAULTS");
    }
};

// The 800-byte datagrams on each receiver over the window, side by side,
// after what waited in the receivers before it (the hosts start one after the
// other) has been taken away.
std::vector<int> count_datagrams(const std::vector<int> &fds, int window_ms)
{
    std::vector<int> counts(fds.size(), 0);
    std::vector<pollfd> p(fds.size());
    uint8_t buffer[2000];
    for (int fd : fds)
        while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0)
            ;
    double until = harness_clock_ms() + window_ms;
    while (harness_clock_ms() < until) {
        for (size_t i = 0; i < fds.size(); i++)
            p[i] = {fds[i], POLLIN, 0};
        if (poll(p.data(), p.size(), 20) <= 0)
            continue;
        for (size_t i = 0; i < p.size(); i++)
            while ((p[i].revents & POLLIN) && recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT) == 800)
                counts[i]++;
    }
    return counts;
}

TEST(TimerModel, AServerAtInterval20KeepsItsRate)
{
    const timer_mode *modes[] = {&PLAIN, &MODEL, &COARSE};
    enum { N = 3 };
    HarnessHost hosts[N];
    std::vector<int> fds;
    for (int i = 0; i < N; i++) {
        uint16_t id = e2e_socket_id(11, i);
        int rx = harness_udp_receiver(harness_socketid_port(id));
        ASSERT_GE(rx, 0);
        fds.push_back(rx);
        std::string ini = e2e_ini(id, "Role=1\nAutostart=1\nInterval=20\nLogFile=1\n", "Position=1\n");
        mode_environment env(*modes[i]);
        ASSERT_EQ(e2e_start(&hosts[i], "timer-server", std::to_string(i), HARNESS_MOD_SKYWEAVE | HARNESS_MOD_IPC,
                            ini.c_str()),
                  1);
    }
    uint8_t buffer[2000];
    for (int i = 0; i < N; i++)
        ASSERT_EQ(harness_udp_recv(fds[i], buffer, sizeof buffer, E2E_TIMEOUT, nullptr, nullptr), 800)
            << "the server " << modes[i]->name << " sends";
    const int window_ms = 6000;
    std::vector<int> counts = count_datagrams(fds, window_ms);
    double rate[N];
    for (int i = 0; i < N; i++) {
        rate[i] = counts[i] * 1000.0 / window_ms;
        printf("server at Interval 20 %s: %.1f datagrams a second\n", modes[i]->name, rate[i]);
    }
    ASSERT_GT(rate[0], 10.0);
    EXPECT_NEAR(rate[1], rate[0], 0.05 * rate[0]) << "the 1 ms period keeps the pace under the model";
    // Two sleeps of 31.25 ms instead of 20 (16 a second instead of 25): the
    // model bites where the period is missing.
    EXPECT_LT(rate[2], 0.85 * rate[0]) << "without the period the waits end on the ticks";
    for (int i = 0; i < N; i++) {
        EXPECT_EQ(harness_host_close(&hosts[i]), 1);
        harness_udp_close(fds[i]);
    }
    // The log says whether the period was granted, and what became of the
    // opt-out of its throttling (Wine has no such throttling to opt out of).
    for (int i = 0; i < N; i++) {
        std::string log = harness_read_file(hosts[i].dir + "/skyweavemod.log");
        bool granted = log.find("start-up: the system timer's period is 1 ms while the sync thread runs") !=
                       std::string::npos;
        bool refused = log.find("start-up: timeBeginPeriod(1) failed (97): timed waits end on the system "
                                "timer's tick") != std::string::npos;
        EXPECT_EQ(granted, !modes[i]->period_fails) << modes[i]->name << ":\n" << log;
        EXPECT_EQ(refused, modes[i]->period_fails) << modes[i]->name << ":\n" << log;
        EXPECT_EQ(log.find("power throttling of the timer resolution") != std::string::npos, granted)
            << modes[i]->name << ": the opt-out is tried once the period is held\n" << log;
    }
}

// Smoothing clients following one stamping flight. In pairs, each pair in one
// mode; the two of a pair under the model have their grids half a tick apart.
struct flown_client {
    const timer_mode *mode;
    const char *model_value; // the model's value for this host, when under it
    HarnessHost host;
    sample_tracks tracks;
};

const double FLIGHT_S = 12.0, FROM_S = 2.0;
const int RATE = 100;

class SmoothingClients : public ::testing::Test {
  protected:
    enum { N = 6 };
    static flown_client clients[N];
    static flight_sender sender;
    static bool flown;

    static void SetUpTestSuite()
    {
        std::vector<uint16_t> ports;
        for (int i = 0; i < N; i++) {
            client_options o;
            o.socket_id = e2e_socket_id(12, i);
            o.rate = RATE;
            mode_environment env(*clients[i].mode, clients[i].model_value);
            if (!presenter_client_start(&clients[i].host, "timer-smoothing", std::to_string(i), o))
                return;
            ports.push_back(harness_socketid_port(o.socket_id));
        }
        flight_script k;
        k.seconds = FLIGHT_S;
        sender_fly(&sender, k, ports, 500);
        for (flown_client &c : clients)
            if (!close_with_tracks(&c.host, &c.tracks))
                return;
        flown = true;
    }

    void SetUp() override { ASSERT_TRUE(flown) << "the clients started, followed and closed"; }

    static double at(double seconds) { return sender.t0 + seconds * 1000.0; }
};

flown_client SmoothingClients::clients[N] = {
    {&PLAIN, nullptr, {}, {}},         {&PLAIN, nullptr, {}, {}},
    {&MODEL, "phase=0", {}, {}},       {&MODEL, "phase=7812", {}, {}},
    {&COARSE, "phase=0", {}, {}},      {&COARSE, "phase=7812", {}, {}},
};
flight_sender SmoothingClients::sender;
bool SmoothingClients::flown = false;

// The bench's evenness: the distance between consecutive presentations less
// than 1.5 frames apart, p99 over the median; and how many such pairs there
// were.
double evenness(const sample_tracks &t, double from_ms, double to_ms, size_t *pairs)
{
    std::vector<const HarnessSample *> l = looks_between(t, from_ms, to_ms);
    std::vector<double> steps;
    const HarnessSample *last = nullptr;
    for (size_t i = 1; i < l.size(); i++) {
        if (memcmp(l[i]->block, l[i - 1]->block, 36) == 0)
            continue;
        if (last && l[i]->t_ms - last->t_ms < 1.5 * 1000.0 / RATE)
            steps.push_back(track_distance_m(look_position(*l[i]), look_position(*last)));
        last = l[i];
    }
    *pairs = steps.size();
    if (steps.empty())
        return INFINITY;
    std::sort(steps.begin(), steps.end());
    double median = steps[steps.size() / 2];
    double p99 = steps[std::min(steps.size() - 1, (size_t)(0.99 * (double)steps.size()))];
    return median > 0 ? p99 / median : INFINITY;
}

// The distance between what two clients show at the same instant over a 1 ms
// grid: its mean and p99.
struct spread {
    double mean = INFINITY, p99 = INFINITY;
};

spread spread_of(const sample_tracks &a, const sample_tracks &b, double from_ms, double to_ms)
{
    std::vector<double> d;
    for (double t = from_ms; t < to_ms; t += 1.0) {
        const HarnessSample *x = shown_at(a, t), *y = shown_at(b, t);
        if (x && y)
            d.push_back(track_distance_m(look_position(*x), look_position(*y)));
    }
    spread s;
    if (d.empty())
        return s;
    std::sort(d.begin(), d.end());
    s.p99 = d[std::min(d.size() - 1, (size_t)(0.99 * (double)d.size()))];
    double sum = 0;
    for (double x : d)
        sum += x;
    s.mean = sum / (double)d.size();
    return s;
}

TEST_F(SmoothingClients, OnePresentsAtItsRateAndEvenly)
{
    const double from = at(FROM_S), to = at(FLIGHT_S - 0.5);
    double rate[N], even[N];
    size_t pairs[N];
    for (int i = 0; i < N; i++) {
        rate[i] = changes_per_second(clients[i].tracks, from, to);
        even[i] = evenness(clients[i].tracks, from, to, &pairs[i]);
        printf("client %d %s: %.1f presentations a second (asked %d), evenness %.2f over %zu pairs\n", i,
               clients[i].mode->name, rate[i], RATE, even[i], pairs[i]);
    }
    // Rate: a loaded machine may cost a frame now and then, never a third of
    // them; on the ticks alone there are at most 64 a second. Evenness: the
    // smooth table's 1.5, or no worse than the clients beside them without
    // the model, which a loaded machine also costs a frame in a hundred (a
    // p99 of two frames: 2.0).
    const double beside = std::max(even[0], even[1]);
    for (int i : {2, 3}) {
        EXPECT_GE(rate[i], 0.8 * RATE) << "client " << i << ": at SmoothingRate 100 under the model";
        EXPECT_LE(even[i], std::max(1.5, beside + 0.1))
            << "client " << i << ": the smooth table's evenness, or that of the clients without the model";
        EXPECT_GE(pairs[i], (size_t)(0.5 * RATE * (FLIGHT_S - 0.5 - FROM_S))) << "client " << i;
    }
    for (int i : {4, 5})
        EXPECT_FALSE(rate[i] >= 0.8 * RATE && even[i] <= 1.5)
            << "client " << i << ": without the period the presenter is held to the ticks";
}

TEST_F(SmoothingClients, TwoInTwoProcessesStayWithinTheirSpreadWithoutTheModel)
{
    const double from = at(FROM_S), to = at(FLIGHT_S - 0.5);
    spread plain = spread_of(clients[0].tracks, clients[1].tracks, from, to);
    spread model = spread_of(clients[2].tracks, clients[3].tracks, from, to);
    spread coarse = spread_of(clients[4].tracks, clients[5].tracks, from, to);
    printf("spread of two clients, mean / p99: without the model %.3f / %.3f m, under it %.3f / %.3f m, "
           "under it without the period %.3f / %.3f m\n",
           plain.mean, plain.p99, model.mean, model.p99, coarse.mean, coarse.p99);
    // Within what the same pair reaches without the model, with margins for
    // a loaded machine that are fractions of one tick's motion (0.94 m): two
    // clients that present the same instants show the same block most of the
    // time (the mean), and one frame's motion apart around the frames' ends
    // (the p99).
    auto within = [&](const spread &s) { return s.mean <= plain.mean + 0.1 && s.p99 <= plain.p99 + 0.2; };
    EXPECT_TRUE(within(model)) << "under the model, with the period";
    EXPECT_FALSE(within(coarse)) << "without the period the grids half a tick apart show";
}

} // namespace
