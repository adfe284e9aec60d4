/*
 * What the presenter's end-to-end tests share: a native sender that plays a
 * server flying straight east at 60 m/s (stamped or not, with a stand, a
 * teleport or a silence where the test asks), the truth it flew, client
 * hosts with Smoothing 1 and the host's sampler, and the looks of a client
 * read back against that truth.
 */
#ifndef SKYWEAVE_TESTS_PRESENTER_E2E_H
#define SKYWEAVE_TESTS_PRESENTER_E2E_H

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/smoothing/smoothing_support.h"
#include "tests/support/sample_tracks.h"

enum { SPEED_MPS = 60, TELEPORT_M = 5000 };

/* Times in seconds from the sender's start. */
struct flight_script {
    double seconds = 10;       /* how long it sends, unless stopped */
    double teleport_at = -1;   /* 5 km north from then on */
    double stand_from = -1, stand_to = -1; /* the same block meanwhile */
    bool stamped = true;       /* as a server with Smoothing 1 */
    int period_ms = 40;        /* a datagram every period (2 x Interval 20) */
    /* one more datagram then, right after the next: that block, its stamp
       forge_us ahead of the truth (a forger on the LAN) */
    double forge_at = -1;
    int64_t forge_us = 900000;
    /* from then on the stamps read step_us more (another PC's clock) */
    double step_at = -1;
    int64_t step_us = -300000;
    /* silent from then, for restart_s, then the sequence from 0 again on the
       same clock (a server restarted on the same PC) */
    double restart_at = -1, restart_s = 1.5;
};

struct sent_datagram {
    double t_ms;  /* when it was sent, the harness clock */
    block36 block;
};

struct flight_sender {
    flight_script script;
    std::vector<uint16_t> ports;
    double t0 = 0;                /* ms, when the flight began */
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex lock;
    std::vector<sent_datagram> sent;
    ~flight_sender();
};

/* Sends to the loopback broadcast address on each port until the script's
   end or stop; returns at once. */
void sender_start(flight_sender *s, const flight_script &script, const std::vector<uint16_t> &ports);
void sender_stop(flight_sender *s);
/* Waits for the script's end. */
void sender_wait(flight_sender *s);
/* The whole flight: starts the script, waits for its end, then lingers. */
void sender_fly(flight_sender *s, const flight_script &script, const std::vector<uint16_t> &ports,
                int linger_ms);
/* Where the sender's aircraft is at t (ms, the harness clock); with_teleport
   false: where it would be without the teleport. */
PosDeg sender_truth(const flight_sender *s, double t_ms, bool with_teleport = true);
/* The last datagram sent so far. */
sent_datagram sender_last(flight_sender *s);

/* A client host with Smoothing 1 and the sampler (samples.bin in its folder).
   Its IPC server is too old, so each run of its start-up ends with the
   version warning, which this answers. 1/0. */
struct client_options {
    uint16_t socket_id = 0;
    int rate = 100;
    int nonblocking = 1;
    int smoothing = 1;
    int autostart = 1;
};
int presenter_client_start(HarnessHost *h, const std::string &test, const std::string &name,
                           const client_options &o);
/* The warning that ends a start-up: 1 when it came (and was answered). */
int startup_ran(HarnessHost *h);

/* Waits until the client's block is within metres of the sender's truth. */
bool wait_following(HarnessHost *h, flight_sender *s, double metres, int timeout_ms);

/* The client's looks, read from its sampler file (after it has ended, or
   a tenth of a second behind while it runs). */
sample_tracks client_tracks(HarnessHost *h);
/* Closes the client and then reads its looks; false when it did not close. */
bool close_with_tracks(HarnessHost *h, sample_tracks *out);

/* Looks within [from, to) ms. */
std::vector<const HarnessSample *> looks_between(const sample_tracks &t, double from_ms, double to_ms);

/* Consecutive looks that differ, per second, over [from, to). */
double changes_per_second(const sample_tracks &t, double from_ms, double to_ms);

/* The blocks the sender has sent so far. */
std::vector<block36> sender_blocks(flight_sender *s);

/* Consecutive looks within [from, to) that differ, where the new block is none
   of `carried`: blocks the presenter placed between the datagrams' own. A
   count that does not hang on the machine's speed: without a presenter it is
   0, whatever the rate. */
size_t presented_changes(const sample_tracks &t, const std::vector<block36> &carried,
                         double from_ms, double to_ms);

/* Whether the looks (those within [from, to)) show the whole span: a few of
   them, the first in its first quarter and the last in its last. */
bool looks_throughout(const std::vector<const HarnessSample *> &looks, double from_ms, double to_ms);

#endif
