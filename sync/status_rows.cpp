// The rows of the rig's status and the watch of lost clients (see
// status_rows.h).
#include "sync/status_rows.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "config/log_rules.h"
#include "sync/rig_key_rules.h"

namespace {

void append_address(char *out, size_t size, const uint8_t a[4])
{
    log_append(out, size, "%u.%u.%u.%u", (unsigned)a[0], (unsigned)a[1], (unsigned)a[2],
           (unsigned)a[3]);
}

// A keyed client's refusals, only the reasons it has.
void append_key_refusals(char *out, size_t size, const status_report &r)
{
    static const char *const names[STATUS_KEY_REASONS] = {
        "without the key", "failing the key", "replayed", "of an older run",
        "too far from its clock"};
    bool any = false;
    for (int i = 0; i < STATUS_KEY_REASONS; i++) {
        if (!r.key_refused[i])
            continue;
        log_append(out, size, "%s %u%s %s", any ? "," : " | key refused:", (unsigned)r.key_refused[i],
               r.key_refused[i] >= STATUS_KEY_COUNT_MAX ? "+" : "", names[i]);
        any = true;
    }
    if (!any)
        log_append(out, size, " | key: nothing refused");
}

const char *verdict_words(uint32_t v)
{
    return v > KEY_ACCEPTED && v < KEY_VERDICTS ? key_verdict_name((key_verdict)v) : "refused";
}

} // namespace

const char *rig_state_words(const struct rig_client *c, uint32_t now)
{
    uint8_t s = c->report.state;
    if (rig_client_lost(c, now))
        return "lost";
    if (!(s & STATUS_STARTED))
        return "not started";
    if (s & STATUS_PAUSED)
        return "paused";
    if (s & STATUS_HOLD_SLEW)
        return "held in slew";
    return "following";
}

void rig_row_text(const struct rig_client *c, uint32_t now, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = 0;
    const status_report &r = c->report;
    char name[STATUS_NAME_SIZE];
    memcpy(name, r.name, sizeof name);
    name[sizeof name - 1] = 0;
    log_append(out, size, "%s %u.%u.%u %u.%u.%u.%u pid %u | %s", name[0] ? name : "(no name)",
           (unsigned)r.version[0], (unsigned)r.version[1], (unsigned)r.version[2],
           (unsigned)c->address[0], (unsigned)c->address[1], (unsigned)c->address[2],
           (unsigned)c->address[3], (unsigned)r.instance, rig_state_words(c, now));
    uint32_t w[3];
    rig_client_window(c, w);
    log_append(out, size, " | last 10 s: %u received, %u applied, %u refused", (unsigned)w[0],
           (unsigned)w[1], (unsigned)w[2]);
    if (r.last_applied_age_ms == STATUS_NONE) {
        log_append(out, size, " | no datagram applied yet");
    } else {
        uint64_t age = (uint64_t)r.last_applied_age_ms + (uint32_t)(now - c->heard_tick);
        log_append(out, size, " | last datagram %llu.%02llu s ago", (unsigned long long)(age / 1000),
               (unsigned long long)(age % 1000 / 10));
    }
    if (!(r.state & STATUS_SMOOTHING)) {
        log_append(out, size, " | not smoothing");
    } else {
        log_append(out, size, " | smoothing %u.%02u/s", (unsigned)(r.smoothing_rate_centi / 100),
               (unsigned)(r.smoothing_rate_centi % 100));
        if (r.smoothing_error_mm == STATUS_NONE)
            log_append(out, size, ", error none yet");
        else
            log_append(out, size, ", error %u.%03u m", (unsigned)(r.smoothing_error_mm / 1000),
                   (unsigned)(r.smoothing_error_mm % 1000));
    }
    if (r.last_error == 0)
        log_append(out, size, " | last error none");
    else
        log_append(out, size, " | last error %d", (int)r.last_error);
    if (r.layout == STATUS_REPORT_LAYOUT_KEYED)
        append_key_refusals(out, size, r);
}

void rig_refused_row_text(const struct rig_refused *e, uint32_t now, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = 0;
    append_address(out, size, e->address);
    uint32_t ago = now - e->heard_tick;
    log_append(out, size, " | refused (key) | %u report%s, the last one %s, %u.%u s ago",
           (unsigned)e->count, e->count == 1 ? "" : "s", verdict_words(e->verdict),
           (unsigned)(ago / 1000), (unsigned)(ago % 1000 / 100));
}

void rig_table_row_text(const struct rig_table *t, uint32_t i, uint32_t now, char *out,
                        size_t size)
{
    if (size == 0)
        return;
    out[0] = 0;
    uint32_t clients = t->count < RIG_CLIENTS_MAX ? t->count : (uint32_t)RIG_CLIENTS_MAX;
    uint32_t refused =
        t->refused_count < RIG_REFUSED_MAX ? t->refused_count : (uint32_t)RIG_REFUSED_MAX;
    if (i < clients)
        rig_row_text(&t->clients[i], now, out, size);
    else if (i - clients < refused)
        rig_refused_row_text(&t->refused[i - clients], now, out, size);
}

void rig_refused_log_text(const struct rig_refused *e, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = 0;
    log_append(out, size, "reports from ");
    append_address(out, size, e->address);
    switch (e->verdict) {
    case KEY_UNKEYED:
        log_append(out, size, " carry no rig key: is `RigKey` the same on every PC?");
        break;
    case KEY_FORGED:
        log_append(out, size, " fail the rig key: is `RigKey` the same on every PC?");
        break;
    case KEY_CLOCK:
        log_append(out, size, " are refused: their time is more than 10 minutes from this PC's "
                          "clock; the rig's clocks must agree within 10 minutes");
        break;
    default:
        log_append(out, size, " are refused under the rig key: %s (sent again from a recording, "
                          "or delivered twice)", verdict_words(e->verdict));
        break;
    }
}

void rig_refused_watch_update(struct rig_refused_watch *w, const struct rig_table *t,
                              rig_refused_fn fn, void *context)
{
    rig_refused_watch next;
    memset(&next, 0, sizeof next);
    for (uint32_t i = 0; i < t->refused_count && i < RIG_REFUSED_MAX; i++) {
        const rig_refused &e = t->refused[i];
        bool seen = false;
        for (uint32_t k = 0; k < w->count && k < RIG_REFUSED_MAX; k++)
            seen = seen || memcmp(w->seen[k], e.address, 4) == 0;
        if (!seen)
            fn(context, &e);
        memcpy(next.seen[next.count++], e.address, 4);
    }
    *w = next;
}

void rig_heading_text(const struct rig_table *t, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = 0;
    log_append(out, size, "%u client%s report", (unsigned)t->count, t->count == 1 ? "" : "s");
    if (t->refused_full)
        log_append(out, size, "; %u reports of clients beyond %d not taken", (unsigned)t->refused_full,
               (int)RIG_CLIENTS_MAX);
    if (t->refused_key)
        log_append(out, size, "; %u reports refused under the rig key", (unsigned)t->refused_key);
    if (t->not_reports)
        log_append(out, size, "; %u datagrams on the report port were no report",
               (unsigned)t->not_reports);
}

void rig_watch_update(struct rig_watch *w, const struct rig_table *t, uint32_t now,
                      rig_change_fn fn, void *context)
{
    rig_watch next;
    memset(&next, 0, sizeof next);
    for (uint32_t i = 0; i < t->count && i < RIG_CLIENTS_MAX; i++) {
        const rig_client &c = t->clients[i];
        bool lost = rig_client_lost(&c, now);
        const rig_watch_entry *before = nullptr;
        for (uint32_t k = 0; k < w->count; k++)
            if (memcmp(w->seen[k].address, c.address, 4) == 0 &&
                w->seen[k].instance == c.report.instance)
                before = &w->seen[k];
        if (!before)
            fn(context, &c, lost ? RIG_CHANGE_LOST : RIG_CHANGE_NEW);
        else if (lost != before->lost)
            fn(context, &c, lost ? RIG_CHANGE_LOST : RIG_CHANGE_BACK);
        rig_watch_entry &e = next.seen[next.count++];
        memcpy(e.address, c.address, 4);
        e.instance = c.report.instance;
        e.lost = lost;
    }
    *w = next;
}
