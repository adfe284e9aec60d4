// Clients with Smoothing 1 under Wine, following one flight of a native
// sender that plays a stamping server: straight east at 60 m/s, a stand of
// the same block, a teleport of 5 km, then silence. Three clients follow it
// side by side (polling at SmoothingRate 50 and 200, waiting at 100), and
// each figure is taken from the hosts' samplers: the presenter writes at the
// rate asked; a parked server's block is shown exactly, with no drift; the
// teleport is a snap, never a sweep; after 3 silent periods the last block
// received is held exactly.
#include <gtest/gtest.h>

#include <string.h>

#include "tests/presenter/presenter_e2e.h"
#include "tests/support/e2e_support.h"

namespace {

struct flown_client {
    const char *name;
    int rate, nonblocking;
    HarnessHost host;
    sample_tracks tracks;
};

const double STAND_FROM = 4.0, STAND_TO = 6.0, TELEPORT = 8.0, END = 10.0;
const double PERIOD_MS = 40.0;

class OneFlight : public ::testing::Test {
  protected:
    static flown_client clients[3];
    static flight_sender sender;
    static bool flown;

    static void SetUpTestSuite()
    {
        std::vector<uint16_t> ports;
        for (int i = 0; i < 3; i++) {
            client_options o;
            o.socket_id = e2e_socket_id(2, i);
            o.rate = clients[i].rate;
            o.nonblocking = clients[i].nonblocking;
            if (!presenter_client_start(&clients[i].host, "flight", clients[i].name, o))
                return;
            ports.push_back(harness_socketid_port(o.socket_id));
        }
        flight_script k;
        k.seconds = END;
        k.stand_from = STAND_FROM;
        k.stand_to = STAND_TO;
        k.teleport_at = TELEPORT;
        sender_fly(&sender, k, ports, 1500);
        for (flown_client &c : clients)
            if (!close_with_tracks(&c.host, &c.tracks))
                return;
        flown = true;
    }

    void SetUp() override { ASSERT_TRUE(flown) << "the clients started, followed and closed"; }

    double at(double seconds) const { return sender.t0 + seconds * 1000.0; }
};

flown_client OneFlight::clients[3] = {{"poll50", 50, 1, {}, {}},
                                      {"poll200", 200, 1, {}, {}},
                                      {"wait100", 100, 0, {}, {}}};
flight_sender OneFlight::sender;
bool OneFlight::flown = false;

TEST_F(OneFlight, ThePresenterWritesAtTheRateAsked)
{
    for (flown_client &c : clients) {
        // from the second second on (the period learned), until the stand
        double rate = changes_per_second(c.tracks, at(1.5), at(STAND_FROM - 0.2));
        printf("%s: %.1f presentations a second (asked %d; datagrams 25)\n", c.name, rate, c.rate);
        // A loaded machine may let it write less often, never more: the rate
        // asked is its ceiling, and it writes blocks of its own between the
        // datagrams' whatever the machine gives it.
        EXPECT_LE(rate, 1.15 * c.rate) << c.name;
        EXPECT_GE(presented_changes(c.tracks, sender_blocks(&sender), at(1.5), at(STAND_FROM - 0.2)), 10u)
            << c.name;
        // and what it presents is the flight now, not a block behind
        double worst = 0;
        for (const HarnessSample *l : looks_between(c.tracks, at(1.5), at(STAND_FROM - 0.2)))
            worst = std::max(worst, distance_m(look_position(*l), sender_truth(&sender, l->t_ms)));
        EXPECT_LT(worst, 3.0) << c.name << ": an unsmoothed client is up to 3.6 m behind";
    }
}

TEST_F(OneFlight, AParkedServersBlockIsShownExactly)
{
    block36 stand = block_of(sender_truth(&sender, at(STAND_FROM + 0.5)));
    for (flown_client &c : clients) {
        std::vector<const HarnessSample *> l = looks_between(c.tracks, at(STAND_FROM + 0.5), at(STAND_TO));
        ASSERT_TRUE(looks_throughout(l, at(STAND_FROM + 0.5), at(STAND_TO))) << c.name << ": " << l.size();
        size_t inexact = 0;
        for (const HarnessSample *s : l)
            inexact += memcmp(s->block, stand.b, 36) != 0;
        EXPECT_EQ(inexact, 0u) << c.name << ": every look of the stand is the server's block, no drift";
        // and it moves on with the server
        const HarnessSample *after = shown_at(c.tracks, at(STAND_TO + 1.0));
        ASSERT_TRUE(after);
        EXPECT_LT(distance_m(look_position(*after), sender_truth(&sender, after->t_ms)), 2.0) << c.name;
    }
}

TEST_F(OneFlight, TheTeleportIsASnap)
{
    for (flown_client &c : clients) {
        double within_1m = -1, strayed = 0;
        for (const HarnessSample *l : looks_between(c.tracks, at(TELEPORT), at(END))) {
            PosDeg p = look_position(*l);
            double to_new = distance_m(p, sender_truth(&sender, l->t_ms, true));
            double to_old = distance_m(p, sender_truth(&sender, l->t_ms, false));
            strayed = std::max(strayed, std::min(to_new, to_old));
            if (within_1m < 0 && to_new <= 1.0)
                within_1m = l->t_ms - at(TELEPORT);
        }
        printf("%s: within 1 m of the new position %.0f ms after the teleport; at most %.2f m "
               "from both positions\n", c.name, within_1m, strayed);
        EXPECT_GE(within_1m, 0.0) << c.name << ": it reached the new position";
        EXPECT_LT(within_1m, 1500.0) << c.name << ": at one of the first datagrams after it";
        EXPECT_LT(strayed, 10.0) << c.name << ": never between the old and the new position";
    }
}

TEST_F(OneFlight, AfterThreeSilentPeriodsTheLastBlockIsHeld)
{
    sent_datagram last = sender_last(&sender);
    for (flown_client &c : clients) {
        // still predicting two periods into the silence
        const HarnessSample *predicting = shown_at(c.tracks, last.t_ms + 2 * PERIOD_MS);
        ASSERT_TRUE(predicting) << c.name;
        EXPECT_NE(memcmp(predicting->block, last.block.b, 36), 0)
            << c.name << ": two silent periods are not a hold yet";
        EXPECT_GT(look_position(*predicting).lon, degrees_of(last.block).lon) << c.name << ": ahead of it";
        // held exactly from the third period on (reached by a blend over a fourth)
        std::vector<const HarnessSample *> held = looks_between(c.tracks, last.t_ms + 8 * PERIOD_MS, 1e300);
        ASSERT_GE(held.size(), 10u) << c.name;
        EXPECT_GE(held.back()->t_ms - held.front()->t_ms, 500.0) << c.name << ": held for a while";
        size_t inexact = 0;
        for (const HarnessSample *s : held)
            inexact += memcmp(s->block, last.block.b, 36) != 0;
        EXPECT_EQ(inexact, 0u) << c.name << ": the last block received, exactly";
    }
}

} // namespace
