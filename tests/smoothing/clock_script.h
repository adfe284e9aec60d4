/*
 * A scripted server and one client for the clock mapping's tests and fuzz
 * target, in simulated time and without the host's block codec: a flight
 * due north at 60 m/s, its latitude the only field that moves (fixed point,
 * 2^32 to the metre); a server that copies it every 40 ms and stamps it on
 * a clock of its own; a waiting client (each datagram taken 50 us after it
 * reached the socket, which it did 100 to 400 us after the copy: prompt) or a
 * polling one (one receive every poll_us, the datagram taken at the first
 * after it came, knowing the last receive that found nothing); and what the
 * script changes: a forged datagram, a clock step, a new run, a loss.
 * The client presents every millisecond; the result is its along-track
 * error at each, metres, positive ahead.
 */
#ifndef SKYWEAVE_TESTS_SMOOTHING_CLOCK_SCRIPT_H
#define SKYWEAVE_TESTS_SMOOTHING_CLOCK_SCRIPT_H

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "sync/receive_watch.h"
#include "sync/smoother.h"

enum script_kind {
    SCRIPT_FORGE,  /* after datagram k, one more: k's block, stamped k's copy + value us, sequence k + 1 + sequence */
    SCRIPT_STEP,   /* from datagram k on, the server's clock reads value us more */
    SCRIPT_RUN,    /* from datagram k on, the sequence starts again at 0 */
    SCRIPT_LOSE,   /* datagram k never comes */
    SCRIPT_AGAIN,  /* datagram k comes a second time, value us later */
    SCRIPT_LATER   /* from datagram k on, every send value us later (another PC's loop) */
};

struct script_event {
    int64_t k;
    script_kind kind;
    int64_t value;
    uint32_t sequence = 0;
};

struct clock_script {
    bool polling = false;
    int64_t poll_us = 20600, poll_phase_us = 7000;
    bool paced = false;   /* a polling client's sleeps as the module paces them: each
                             receive_watch_sleep_ms(Interval 20) ms, plus poll_us - 20 ms,
                             plus a sleep's overshoot of 0 to 0.5 ms while they scatter */
    bool rescatter = true; /* paced: scattered again when the client's mapping starts again
                              from a new clock, as the module's receives are */
    int64_t period_us = 40000;
    int64_t send_jitter_us = 0;   /* each send up to this early or late, on both clocks */
    double seconds = 8;
    uint64_t server_base_us = 9000000000ull;   /* the server's clock at local 0 */
    std::vector<script_event> events;
};

const double SCRIPT_SPEED = 60.0;
const double SCRIPT_UNITS = 4294967296.0;   /* latitude units to the metre */

inline int64_t script_lat(double t_s)
{
    return (int64_t)(1.0e15 + SCRIPT_SPEED * t_s * SCRIPT_UNITS);
}

struct script_arrival {
    int64_t socket_us, taken_us, after_us;
    int64_t lat;
    sample_stamp stamp;
};

inline void script_block(int64_t lat, uint8_t out[SMOOTHING_BLOCK])
{
    memset(out, 0, SMOOTHING_BLOCK);
    for (int i = 0; i < 8; i++)
        out[i] = (uint8_t)((uint64_t)lat >> (8 * i));
}

inline int64_t script_block_lat(const uint8_t b[SMOOTHING_BLOCK])
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = v << 8 | b[i];
    return (int64_t)v;
}

/* The datagrams as the client takes them, in order; a paced polling
   client's mapping started again from a new clock at each of restarts_us
   (local time), which it hears of at its next receive. */
inline std::vector<script_arrival> script_datagrams(const clock_script &c,
                                                    const std::vector<int64_t> &restarts_us = {})
{
    std::vector<script_arrival> socket;
    uint64_t step = 0;   // wraps, as a clock's reading may
    uint32_t run_from = 0;
    int64_t later = 0;
    int64_t end = (int64_t)(c.seconds * 1e6);
    for (int64_t k = 0; k * c.period_us < end; k++) {
        bool lost = false;
        for (const script_event &e : c.events) {
            if (e.k == k && e.kind == SCRIPT_STEP)
                step += (uint64_t)e.value;
            if (e.k == k && e.kind == SCRIPT_LATER)
                later += e.value;
            if (e.k == k && e.kind == SCRIPT_RUN)
                run_from = (uint32_t)k;
            lost = lost || (e.k == k && e.kind == SCRIPT_LOSE);
        }
        int64_t jitter = c.send_jitter_us ? (k * 104729) % (2 * c.send_jitter_us + 1) - c.send_jitter_us : 0;
        int64_t copy = k * c.period_us + later + jitter;
        script_arrival a;
        a.socket_us = copy + 100 + (int64_t)((k * 7919) % 300);
        a.lat = script_lat(copy / 1e6);
        a.stamp = {(uint32_t)k - run_from, c.server_base_us + (uint64_t)copy + step};
        if (!lost)
            socket.push_back(a);
        for (const script_event &e : c.events) {
            script_arrival x = a;
            if (e.k == k && e.kind == SCRIPT_FORGE) {
                x.socket_us += 1000;
                x.stamp.copied_us = c.server_base_us + (uint64_t)copy + (uint64_t)e.value;
                x.stamp.sequence = (uint32_t)k - run_from + 1 + e.sequence;
                socket.push_back(x);
            } else if (e.k == k && e.kind == SCRIPT_AGAIN) {
                x.socket_us += e.value > 0 ? e.value : 0;
                socket.push_back(x);
            }
        }
    }
    std::stable_sort(socket.begin(), socket.end(),
                     [](const script_arrival &a, const script_arrival &b) { return a.socket_us < b.socket_us; });
    if (!c.polling) {
        for (script_arrival &a : socket) {
            a.taken_us = a.socket_us + 50;
            a.after_us = CLOCK_AFTER_PROMPT;
        }
        return socket;
    }
    // one receive a poll: the oldest waiting, or nothing
    receive_watch w;
    receive_watch_start(&w, true);
    int64_t polls = 0;
    uint32_t anchors = 0;
    size_t restarts_heard = 0;
    auto next_poll = [&](int64_t poll) {
        if (!c.paced)
            return poll + c.poll_us;
        while (restarts_heard < restarts_us.size() && restarts_us[restarts_heard] <= poll) {
            restarts_heard++;
            anchors++;
        }
        receive_watch_anchors(&w, anchors, poll);
        uint32_t ms = receive_watch_sleep_ms(&w, poll, 20);
        int64_t over = ms == 20 ? 0 : (++polls * 7919) % 500;
        return poll + (int64_t)ms * 1000 + over + c.poll_us - 20000;
    };
    int64_t poll = c.poll_phase_us;
    for (script_arrival &a : socket) {
        while (poll < a.socket_us) {
            receive_watch_note(&w, poll, true);
            poll = next_poll(poll);
        }
        a.taken_us = poll;
        a.after_us = receive_watch_after(&w);
        receive_watch_took(&w, poll);
        if (anchors == 0)
            anchors = 1; // the mapping's first start, on the first datagram
        poll = next_poll(poll);
    }
    return socket;
}

/* The client's error at every millisecond, from 0 (0 until it has a block),
   a paced polling client's receives scattered again from each of
   restarts_us; where its mapping started again, into restarted_us. */
inline std::vector<double> script_errors_with(const clock_script &c, smoother *s,
                                              const std::vector<int64_t> &restarts_us,
                                              std::vector<int64_t> *restarted_us)
{
    smoothing_config cfg = {2 * 20000, 0, 0};
    smoothing_init(s, &cfg);
    std::vector<script_arrival> in = script_datagrams(c, restarts_us);
    restarted_us->clear();
    uint32_t anchors = 1;
    std::vector<double> error;
    size_t next = 0;
    int64_t end = (int64_t)(c.seconds * 1e6);
    for (int64_t now = 0; now < end; now += 1000) {
        for (; next < in.size() && in[next].taken_us <= now; next++) {
            uint8_t b[SMOOTHING_BLOCK];
            script_block(in[next].lat, b);
            smoothing_sample_after(s, b, in[next].taken_us, in[next].after_us, &in[next].stamp);
            if (s->clock.anchors > anchors) {
                anchors = s->clock.anchors;
                restarted_us->push_back(in[next].taken_us + 10000); // the presenter's next frame
            }
        }
        uint8_t out[SMOOTHING_BLOCK];
        double e = 0;
        if (smoothing_present(s, now, out))
            e = (double)(script_block_lat(out) - script_lat(now / 1e6)) / SCRIPT_UNITS;
        error.push_back(e);
    }
    return error;
}

/* The same, a paced polling client's receives scattered again where its
   mapping started again: each such start moves only the receives after it,
   so the flight is flown again until the starts stay where they were. */
inline std::vector<double> script_errors(const clock_script &c, smoother *s)
{
    std::vector<int64_t> restarts, found;
    std::vector<double> e = script_errors_with(c, s, restarts, &found);
    for (int i = 0; i < 8 && c.polling && c.paced && c.rescatter && found != restarts; i++) {
        restarts = found;
        e = script_errors_with(c, s, restarts, &found);
    }
    return e;
}

/* The median of the errors in [from, to) seconds. */
inline double script_median(const std::vector<double> &e, double from, double to)
{
    std::vector<double> v(e.begin() + (long)(from * 1000), e.begin() + (long)std::min(to * 1000, (double)e.size()));
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

/* The largest |a - b| in [from, to) seconds. */
inline double script_most_apart(const std::vector<double> &a, const std::vector<double> &b, double from, double to)
{
    double m = 0;
    for (size_t i = (size_t)(from * 1000); i < (size_t)(to * 1000) && i < a.size() && i < b.size(); i++)
        m = std::max(m, a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    return m;
}

#endif
