// The presenter's end-to-end helpers (see presenter_e2e.h).
#include "tests/presenter/presenter_e2e.h"

#include <math.h>
#include <string.h>

#include <set>

#include "sync/stamp_layout.h"
#include "tests/support/e2e_support.h"

namespace {

// Plays a scripted flight to client hosts and measures how well they follow it. The position is a
// pure function of time since t0, so the sending thread and the checks work out the same truth
// independently, both on harness_clock_ms. A test starts a client and a sender, waits until the
// client follows, and later reads the client's samples to count position changes in a time window.
// The list of sent datagrams is shared between threads and guarded by the sender's lock.
const double metres_per_degree = 10001750.0 / 90.0;
const PosDeg start_point = {10.0, 20.0, 500.0, 0.0, 0.0, 90.0};

PosDeg flown(const flight_script &k, double t_s, bool with_teleport)
{
    double moving = t_s;
    // Takes the time stood still off the flying time; a negative stand_from means no stop.
    // Standing from 10 to 15 s, t = 12 gives 12 - 2 = 10 and t = 20 gives 20 - 5 = 15.
    if (k.stand_from >= 0 && t_s > k.stand_from)
        moving -= fmin(t_s, k.stand_to) - k.stand_from;
    PosDeg p = start_point;
    // A degree of longitude shrinks with the cosine of the latitude. Done before the teleport
    // changes the latitude, so the longitude is the same with or without it.
    p.lon += SPEED_MPS * moving / (metres_per_degree * cos(p.lat * M_PI / 180.0));
    if (with_teleport && k.teleport_at >= 0 && t_s >= k.teleport_at)
        p.lat += TELEPORT_M / metres_per_degree;
    return p;
}

void send_loop(flight_sender *s)
{
    uint8_t d[800];
    memset(d, 0, sizeof d);
    uint32_t sequence = 0;
    const flight_script &k = s->script;
    bool forged = false, restarted = false;
    for (int n = 0; !s->stop; n++) {
        double due = s->t0 + n * (double)k.period_ms;
        double at = (due - s->t0) / 1000.0;
        if (at >= k.seconds)
            break;
        if (k.restart_at >= 0 && at >= k.restart_at && at < k.restart_at + k.restart_s)
            continue;   // the server is down
        if (k.restart_at >= 0 && at >= k.restart_at && !restarted) {
            restarted = true;
            sequence = 0;
        }
        double now;
        while ((now = harness_clock_ms()) < due)
            harness_sleep_ms(due - now > 2 ? 1 : 0);
        block36 b = block_of(flown(k, (now - s->t0) / 1000.0, true));
        d[0] = (uint8_t)(n % 10 + 1);
        memcpy(d + 1, b.b, 36);
        int64_t step = k.step_at >= 0 && at >= k.step_at ? k.step_us : 0;
        uint64_t copied = (uint64_t)((int64_t)(now * 1000.0) + step);
        if (k.stamped)
            stamp_write(d, sequence++, copied);
        for (uint16_t port : s->ports)
            harness_udp_send(d, sizeof d, "127.255.255.255", port);
        if (k.stamped && k.forge_at >= 0 && at >= k.forge_at && !forged) {
            forged = true;
            stamp_write(d, sequence, copied + (uint64_t)k.forge_us);
            for (uint16_t port : s->ports)
                harness_udp_send(d, sizeof d, "127.255.255.255", port);
        }
        std::lock_guard<std::mutex> g(s->lock);
        s->sent.push_back({now, b});
    }
}

} // namespace

flight_sender::~flight_sender()
{
    // A std::thread destroyed while still joinable ends the program, so the thread is joined
    // first.
    sender_stop(this);
}

void sender_start(flight_sender *s, const flight_script &script, const std::vector<uint16_t> &ports)
{
    // All fields are set before the thread starts, as it reads them without the lock.
    s->script = script;
    s->ports = ports;
    s->stop = false;
    s->t0 = harness_clock_ms();
    s->thread = std::thread(send_loop, s);
}

void sender_stop(flight_sender *s)
{
    s->stop = true;
    if (s->thread.joinable())
        s->thread.join();
}

void sender_wait(flight_sender *s)
{
    // Unlike sender_stop, lets the script play to its end.
    if (s->thread.joinable())
        s->thread.join();
}

void sender_fly(flight_sender *s, const flight_script &script, const std::vector<uint16_t> &ports,
                int linger_ms)
{
    sender_start(s, script, ports);
    sender_wait(s);
    harness_sleep_ms(linger_ms);
}

PosDeg sender_truth(const flight_sender *s, double t_ms, bool with_teleport)
{
    return flown(s->script, (t_ms - s->t0) / 1000.0, with_teleport);
}

sent_datagram sender_last(flight_sender *s)
{
    std::lock_guard<std::mutex> g(s->lock);
    // Before the first datagram this gives an entry with time 0.
    return s->sent.empty() ? sent_datagram{0, {}} : s->sent.back();
}

int startup_ran(HarnessHost *h)
{
    // The start counts as good when the expected warning is the box that comes up and it can be
    // answered; no box or another text gives 0.
    std::string text;
    if (!e2e_wait_box(h, &text) || text.rfind("Warning: this version of Skyweave requires", 0) != 0)
        return 0;
    return harness_cmd(h, "msgbox answer ok").compare(0, 2, "ok") == 0;
}

int presenter_client_start(HarnessHost *h, const std::string &test, const std::string &name,
                           const client_options &o)
{
    std::string settings = "Role=0\nInterval=20\nNonBlockingMode=" + std::to_string(o.nonblocking) +
                           "\nSmoothing=" + std::to_string(o.smoothing) +
                           "\nSmoothingRate=" + std::to_string(o.rate) +
                           "\nAutostart=" + std::to_string(o.autostart) + "\n";
    std::string ini = e2e_ini(o.socket_id, settings, "Position=1\nLandingLights=0\nClouds=0\n");
    // client_tracks reads the sample file under this same name in the host's directory.
    if (!e2e_start(h, test, name, HARNESS_MOD_ALL, ini.c_str(),
                   {"--ipc-version", "10084", "--sample-file", "samples.bin"}))
        return 0;
    return startup_ran(h);
}

bool wait_following(HarnessHost *h, flight_sender *s, double metres, int timeout_ms)
{
    double until = harness_clock_ms() + timeout_ms;
    while (harness_clock_ms() < until) {
        PosDeg p;
        // Read just before the position is asked for, so both belong to nearly the same moment; a
        // single look within the distance is enough.
        double t = harness_clock_ms();
        if (harness_host_position(h, &p) && distance_m(p, sender_truth(s, t)) <= metres)
            return true;
        harness_sleep_ms(20);
    }
    return false;
}

sample_tracks client_tracks(HarnessHost *h)
{
    sample_tracks t;
    read_sample_tracks(h->dir + "/samples.bin", &t);
    return t;
}

bool close_with_tracks(HarnessHost *h, sample_tracks *out)
{
    if (harness_host_close(h) != 1)
        return false;
    *out = client_tracks(h);
    return true;
}

std::vector<const HarnessSample *> looks_between(const sample_tracks &t, double from_ms, double to_ms)
{
    // The pointers lead into t.looks, so t must outlive the result unchanged. The start is
    // included and the end is not, so adjoining windows share no look.
    std::vector<const HarnessSample *> out;
    for (const HarnessSample &l : t.looks)
        if (l.t_ms >= from_ms && l.t_ms < to_ms)
            out.push_back(&l);
    return out;
}

double changes_per_second(const sample_tracks &t, double from_ms, double to_ms)
{
    std::vector<const HarnessSample *> l = looks_between(t, from_ms, to_ms);
    int changes = 0;
    // Compares each look with the one before, so fewer than two looks give 0. 50 changes from 1000
    // to 3000 ms give 25 per second; to_ms must lie after from_ms.
    for (size_t i = 1; i < l.size(); i++)
        changes += memcmp(l[i]->block, l[i - 1]->block, 36) != 0;
    return changes / ((to_ms - from_ms) / 1000.0);
}

std::vector<block36> sender_blocks(flight_sender *s)
{
    std::lock_guard<std::mutex> g(s->lock);
    std::vector<block36> out;
    for (const sent_datagram &d : s->sent)
        out.push_back(d.block);
    return out;
}

size_t presented_changes(const sample_tracks &t, const std::vector<block36> &carried,
                         double from_ms, double to_ms)
{
    std::set<std::string> sent;
    for (const block36 &b : carried)
        sent.insert(std::string((const char *)b.b, sizeof b.b));
    std::vector<const HarnessSample *> l = looks_between(t, from_ms, to_ms);
    size_t changes = 0;
    for (size_t i = 1; i < l.size(); i++)
        changes += memcmp(l[i]->block, l[i - 1]->block, 36) != 0 &&
                   !sent.count(std::string((const char *)l[i]->block, 36));
    return changes;
}

bool looks_throughout(const std::vector<const HarnessSample *> &looks, double from_ms, double to_ms)
{
    double quarter = (to_ms - from_ms) / 4;
    return looks.size() >= 10 && looks.front()->t_ms < from_ms + quarter &&
           looks.back()->t_ms >= to_ms - quarter;
}
