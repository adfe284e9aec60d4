// The server's table of its clients' reports and its published copy (see
// status_table.h).
#include "sync/status_table.h"

#include <string.h>

namespace {

bool same_client(const rig_client &c, const uint8_t address[4], uint32_t instance)
{
    return memcmp(c.address, address, 4) == 0 && c.report.instance == instance;
}

void remove_at(rig_table *t, uint32_t i)
{
    memmove(&t->clients[i], &t->clients[i + 1], (t->count - i - 1) * sizeof t->clients[0]);
    t->count--;
    memset(&t->clients[t->count], 0, sizeof t->clients[0]);
}

void note_sample(rig_client *c, uint32_t now)
{
    rig_sample &s = c->samples[c->sample_next];
    s.tick = now;
    s.received = c->report.counts[STATUS_RECEIVED];
    s.applied = c->report.counts[STATUS_APPLIED];
    s.refused = c->report.counts[STATUS_REFUSED];
    c->sample_next = (c->sample_next + 1) % RIG_SAMPLES;
    if (c->sample_count < RIG_SAMPLES)
        c->sample_count++;
}

unsigned drop_silent_clients(rig_table *t, uint32_t now)
{
    unsigned dropped = 0;
    for (uint32_t i = t->count; i-- > 0;)
        if (now - t->clients[i].heard_tick >= RIG_DROPPED_MS) {
            remove_at(t, i);
            dropped++;
        }
    return dropped;
}

// Whether report number `n` follows `last`: newer, or so far behind that
// the client has started again.
bool newer(uint32_t n, uint32_t last)
{
    int32_t ahead = (int32_t)(n - last);
    return ahead > 0 || ahead < -(int32_t)RIG_RESTART_GAP;
}

} // namespace

void rig_table_clear(struct rig_table *t)
{
    memset(t, 0, sizeof *t);
}

enum rig_take_result rig_table_take(struct rig_table *t, const uint8_t address[4],
                                    const struct status_report *r, uint32_t now)
{
    for (uint32_t i = 0; i < t->count; i++) {
        rig_client &c = t->clients[i];
        if (!same_client(c, address, r->instance))
            continue;
        bool new_run = r->layout == STATUS_REPORT_LAYOUT_KEYED && r->run != c.report.run;
        if (!new_run && !newer(r->number, c.report.number))
            return RIG_OLD;
        if (new_run || (int32_t)(r->number - c.report.number) < 0) {
            c.sample_count = c.sample_next = 0; // started again: its counts did too
            c.newest_utc = 0;
        }
        if (r->utc > c.newest_utc)
            c.newest_utc = r->utc;
        c.report = *r;
        c.heard_tick = now;
        note_sample(&c, now);
        return RIG_TAKEN;
    }
    if (t->count == RIG_CLIENTS_MAX && drop_silent_clients(t, now) == 0) {
        t->refused_full++;
        return RIG_FULL;
    }
    rig_client &c = t->clients[t->count++];
    memset(&c, 0, sizeof c);
    memcpy(c.address, address, 4);
    c.report = *r;
    c.newest_utc = r->utc;
    c.heard_tick = now;
    note_sample(&c, now);
    return RIG_ADDED;
}

const struct rig_client *rig_table_find(const struct rig_table *t, const uint8_t address[4],
                                        uint32_t instance)
{
    for (uint32_t i = 0; i < t->count && i < RIG_CLIENTS_MAX; i++)
        if (same_client(t->clients[i], address, instance))
            return &t->clients[i];
    return nullptr;
}

void rig_table_refuse(struct rig_table *t, const uint8_t address[4], uint32_t verdict,
                      uint32_t now)
{
    t->refused_key++;
    rig_refused *e = nullptr;
    for (uint32_t i = 0; i < t->refused_count; i++)
        if (memcmp(t->refused[i].address, address, 4) == 0)
            e = &t->refused[i];
    if (!e) {
        if (t->refused_count < RIG_REFUSED_MAX) {
            e = &t->refused[t->refused_count++];
        } else {
            // The one silent longest gives way; the order of the others stays.
            uint32_t oldest = 0;
            for (uint32_t i = 1; i < t->refused_count; i++)
                if (now - t->refused[i].heard_tick > now - t->refused[oldest].heard_tick)
                    oldest = i;
            memmove(&t->refused[oldest], &t->refused[oldest + 1],
                    (t->refused_count - oldest - 1) * sizeof t->refused[0]);
            e = &t->refused[t->refused_count - 1];
        }
        memset(e, 0, sizeof *e);
        memcpy(e->address, address, 4);
    }
    e->count++;
    e->heard_tick = now;
    e->verdict = verdict;
}

unsigned rig_table_drop_silent(struct rig_table *t, uint32_t now)
{
    unsigned dropped = drop_silent_clients(t, now);
    for (uint32_t i = t->refused_count; i-- > 0;)
        if (now - t->refused[i].heard_tick >= RIG_DROPPED_MS) {
            memmove(&t->refused[i], &t->refused[i + 1],
                    (t->refused_count - i - 1) * sizeof t->refused[0]);
            t->refused_count--;
            memset(&t->refused[t->refused_count], 0, sizeof t->refused[0]);
            dropped++;
        }
    return dropped;
}

bool rig_client_lost(const struct rig_client *c, uint32_t now)
{
    return now - c->heard_tick >= RIG_LOST_MS;
}

uint32_t rig_table_next_lost_ms(const struct rig_table *t, uint32_t now)
{
    uint32_t soonest = RIG_NONE_LOST;
    for (uint32_t i = 0; i < t->count && i < RIG_CLIENTS_MAX; i++) {
        uint32_t silent = now - t->clients[i].heard_tick;
        if (silent < RIG_LOST_MS && RIG_LOST_MS - silent < soonest)
            soonest = RIG_LOST_MS - silent;
    }
    return soonest;
}

void rig_client_window(const struct rig_client *c, uint32_t out[3])
{
    out[0] = out[1] = out[2] = 0;
    if (c->sample_count == 0)
        return;
    const rig_sample &newest = c->samples[(c->sample_next + RIG_SAMPLES - 1) % RIG_SAMPLES];
    // From the newest back, the first sample at least the window older; or
    // the oldest there is.
    const rig_sample *from = &newest;
    for (uint32_t k = 1; k < c->sample_count; k++) {
        from = &c->samples[(c->sample_next + RIG_SAMPLES - 1 - k) % RIG_SAMPLES];
        if (newest.tick - from->tick >= RIG_WINDOW_MS)
            break;
    }
    out[0] = newest.received - from->received;
    out[1] = newest.applied - from->applied;
    out[2] = newest.refused - from->refused;
}

void rig_snapshot_reset(struct rig_snapshot *s)
{
    s->sequence.store(0, std::memory_order_relaxed);
    for (auto &w : s->words)
        w.store(0, std::memory_order_relaxed);
}

void rig_snapshot_publish(struct rig_snapshot *s, const struct rig_table *t)
{
    uint32_t w[RIG_TABLE_WORDS] = {};
    memcpy(w, t, sizeof *t);
    uint32_t q = s->sequence.load(std::memory_order_relaxed);
    s->sequence.store(q + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < RIG_TABLE_WORDS; i++)
        s->words[i].store(w[i], std::memory_order_relaxed);
    s->sequence.store(q + 2, std::memory_order_release);
}

bool rig_snapshot_read(const struct rig_snapshot *s, struct rig_table *out)
{
    uint32_t w[RIG_TABLE_WORDS];
    for (int attempt = 0; attempt < RIG_READ_TRIES; attempt++) {
        uint32_t before = s->sequence.load(std::memory_order_acquire);
        if (before == 0)
            return false;
        if (before & 1)
            continue;
        for (int i = 0; i < RIG_TABLE_WORDS; i++)
            w[i] = s->words[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (s->sequence.load(std::memory_order_relaxed) != before)
            continue;
        memcpy(out, w, sizeof *out);
        // What was read is checked, not trusted: a count beyond the most
        // would walk off the table.
        if (out->count > RIG_CLIENTS_MAX)
            out->count = RIG_CLIENTS_MAX;
        if (out->refused_count > RIG_REFUSED_MAX)
            out->refused_count = RIG_REFUSED_MAX;
        return true;
    }
    return false;
}
