// Clients with Smoothing 1 under Wine, polling and waiting, following one
// flight of a native sender that plays a stamping server (straight east at
// 60 m/s) through what the clock mapping must shrug off: a forged datagram
// whose stamp is 0.9 s ahead, then the server's clock stepped back 0.3 s
// (another PC taking the server's role), then the server restarted on the
// same PC (silent 1.5 s, its sequence from 0 again). Beside them, in the same
// run, a twin of each follows a second sender flying the same flight without
// the forged stamp and the step: what the machine's load does to a client's
// error (a presenter or a sampler woken late) shows in both, so each event is
// judged against the twin's error over the same seconds, and on each new
// block as it came (the look that first shows it, right after the one
// before), so that a presenter or a sampler woken late does not count. Each
// figure is taken from the hosts' samplers against the sender's truth: a
// polling client settles within a second of its first datagram; neither the
// forged stamp nor the clock step moves the new blocks by more than half a
// metre beyond the twin or leaves a bias; the restarted server is followed
// again within a second.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "tests/presenter/presenter_e2e.h"
#include "tests/support/e2e_support.h"

namespace {

struct clock_client {
    const char *name;
    int nonblocking;
    bool twin;     // follows the flight without the forged stamp and the step
    HarnessHost host;
    sample_tracks tracks;
};

enum { CLIENTS = 4 };

const double FORGE = 4.0, STEP = 7.0, RESTART = 10.0, RESTART_S = 1.5, END = 14.0;
const double metres_per_degree = 10001750.0 / 90.0;

class ClockFlight : public ::testing::Test {
  protected:
    static clock_client clients[CLIENTS];
    static flight_sender senders[2];   // the events' flight, the twins'
    static bool flown;

    static void SetUpTestSuite()
    {
        std::vector<uint16_t> ports[2];
        for (int i = 0; i < CLIENTS; i++) {
            client_options o;
            o.socket_id = e2e_socket_id(6, i);
            o.nonblocking = clients[i].nonblocking;
            if (!presenter_client_start(&clients[i].host, "clock", clients[i].name, o))
                return;
            ports[clients[i].twin].push_back(harness_socketid_port(o.socket_id));
        }
        flight_script k;
        k.seconds = END;
        k.restart_at = RESTART;
        k.restart_s = RESTART_S;
        flight_script events = k;
        events.forge_at = FORGE;
        events.step_at = STEP;
        sender_start(&senders[0], events, ports[0]);
        sender_start(&senders[1], k, ports[1]);
        for (flight_sender &f : senders)
            sender_wait(&f);
        harness_sleep_ms(500);
        for (clock_client &c : clients)
            if (!close_with_tracks(&c.host, &c.tracks))
                return;
        flown = true;
    }

    void SetUp() override { ASSERT_TRUE(flown) << "the clients started, followed and closed"; }

    static const flight_sender &sender_of(const clock_client &c) { return senders[c.twin]; }
    static double at(const clock_client &c, double seconds) { return sender_of(c).t0 + seconds * 1000.0; }

    // Along the track, metres, ahead positive, at each look in [from, to) s.
    static std::vector<double> along(const clock_client &c, double from, double to)
    {
        std::vector<double> e;
        for (const HarnessSample *l : looks_between(c.tracks, at(c, from), at(c, to))) {
            PosDeg p = look_position(*l), truth = sender_truth(&sender_of(c), l->t_ms);
            e.push_back((p.lon - truth.lon) * metres_per_degree * cos(truth.lat * M_PI / 180.0));
        }
        return e;
    }

    // The same at each look in [from, to) s that shows a new block, a look
    // at most 3 ms after the one before: what the mapping and the
    // prediction put there, whenever the presenter or the sampler woke (a
    // presenter woken late leaves the block before standing; a sampler
    // woken late leaves a gap before its look).
    static std::vector<double> fresh_along(const clock_client &c, double from, double to)
    {
        std::vector<double> e;
        const HarnessSample *before = nullptr;
        for (const HarnessSample *l : looks_between(c.tracks, at(c, from), at(c, to))) {
            if (before && l->t_ms - before->t_ms <= 3.0 && memcmp(l->block, before->block, POS_SIZE) != 0) {
                PosDeg p = look_position(*l), truth = sender_truth(&sender_of(c), l->t_ms);
                e.push_back((p.lon - truth.lon) * metres_per_degree * cos(truth.lat * M_PI / 180.0));
            }
            before = l;
        }
        return e;
    }

    // The longest one block was shown in [from, to) s, ms.
    static double longest_shown(const clock_client &c, double from, double to)
    {
        const HarnessSample *before = nullptr;
        double since = -1, most = 0;
        for (const HarnessSample *l : looks_between(c.tracks, at(c, from), at(c, to))) {
            if (before && memcmp(l->block, before->block, POS_SIZE) != 0) {
                if (since >= 0)
                    most = std::max(most, l->t_ms - since);
                since = l->t_ms;
            }
            before = l;
        }
        return most;
    }

    static double quantile(std::vector<double> v, double q)
    {
        if (v.empty())
            return 1e9;
        std::sort(v.begin(), v.end());
        return v[(size_t)(q * (double)(v.size() - 1))];
    }

    static double largest(const std::vector<double> &v)
    {
        double m = 0;
        for (double x : v)
            m = std::max(m, fabs(x));
        return v.empty() ? 1e9 : m;
    }

    // The first look that shows the flight: the first datagram taken.
    static double first_shown(const clock_client &c, double from)
    {
        for (const HarnessSample *l : looks_between(c.tracks, at(c, from), 1e300))
            if (distance_m(look_position(*l), sender_truth(&sender_of(c), l->t_ms)) < 100.0)
                return l->t_ms;
        return 1e300;
    }
};

clock_client ClockFlight::clients[CLIENTS] = {
    {"poll", 1, false, {}, {}}, {"wait", 0, false, {}, {}}, {"poll-twin", 1, true, {}, {}}, {"wait-twin", 0, true, {}, {}}};
flight_sender ClockFlight::senders[2];
bool ClockFlight::flown = false;

TEST_F(ClockFlight, APollingClientSettlesWithinASecond)
{
    const clock_client &poll = clients[0], &wait = clients[1];
    double first = (first_shown(poll, 0) - sender_of(poll).t0) / 1000.0;
    ASSERT_LT(first, 1.0) << "it followed from the start";
    std::vector<double> p = along(poll, first + 1.0, FORGE - 0.1), w = along(wait, first + 1.0, FORGE - 0.1);
    std::vector<double> settled = along(poll, first + 2.5, FORGE - 0.1);
    for (double &x : p)
        x = fabs(x);
    for (double &x : w)
        x = fabs(x);
    double p99 = quantile(p, 0.99), w99 = quantile(w, 0.99);
    printf("polling client: first datagram %.0f ms into the flight; error p99 from 1 s after it %.2f m "
           "(waiting %.2f m); median along the track %.2f m, from 2.5 s after %.2f m\n",
           first * 1000, p99, w99, quantile(along(poll, first + 1.0, FORGE - 0.1), 0.5), quantile(settled, 0.5));
    EXPECT_LT(p99, std::max(1.0, 1.5 * w99 + 0.3)) << "settled a second after its first datagram";
}

TEST_F(ClockFlight, AForgedStampAndAClockStepLeaveNoBias)
{
    for (int i = 0; i < 2; i++) {
        const clock_client &c = clients[i], &twin = clients[i + 2];
        struct {
            const char *what;
            double at;
        } events[] = {{"a stamp 0.9 s ahead", FORGE}, {"the clock 0.3 s back", STEP}};
        for (const auto &e : events) {
            // what is shown, and each new block as it came: a presenter
            // woken late under load shows in the first, in this client or
            // its twin alone, but not in the second
            double worst = largest(along(c, e.at, e.at + 2.0)), twin_worst = largest(along(twin, e.at, e.at + 2.0));
            double wrote = largest(fresh_along(c, e.at, e.at + 2.0));
            double twin_wrote = largest(fresh_along(twin, e.at, e.at + 2.0));
            double bias = quantile(along(c, e.at + 2.0, e.at + 2.9), 0.5);
            double twin_bias = quantile(along(twin, e.at + 2.0, e.at + 2.9), 0.5);
            printf("%s, %s: largest error %.2f m in the 2 s after (its twin %.2f m, %.2f m in the 2 s before); "
                   "new blocks %.2f m (its twin %.2f m), the longest one shown %.0f ms (its twin %.0f ms); "
                   "bias 2 s later %.2f m (its twin %.2f m)\n", c.name, e.what, worst, twin_worst,
                   largest(along(c, e.at - 2.0, e.at - 0.1)), wrote, twin_wrote, longest_shown(c, e.at, e.at + 2.0),
                   longest_shown(twin, e.at, e.at + 2.0), bias, twin_bias);
            EXPECT_LT(wrote, twin_wrote + 0.5) << c.name << ", " << e.what << ": the presented block moved";
            EXPECT_LT(fabs(bias - twin_bias), 0.3) << c.name << ", " << e.what << ": a bias left";
        }
    }
}

TEST_F(ClockFlight, AServerRestartedOnTheSamePcIsFollowedWithinASecond)
{
    for (const clock_client &c : clients) {
        double back = RESTART + RESTART_S;
        double followed = -1;
        for (const HarnessSample *l : looks_between(c.tracks, at(c, back), at(c, END)))
            if (distance_m(look_position(*l), sender_truth(&sender_of(c), l->t_ms)) <= 1.0) {
                followed = (l->t_ms - at(c, back)) / 1000.0;
                break;
            }
        printf("%s: followed again (within 1 m) %.0f ms after the restarted server's first datagram\n", c.name,
               followed * 1000);
        EXPECT_GE(followed, 0.0) << c.name;
        EXPECT_LT(followed, 1.0) << c.name;
        EXPECT_LT(largest(along(c, back + 1.0, END - 0.1)), 1.5) << c.name << ": and stays with it";
    }
}

} // namespace
