// The rig key over the status reports: the seal and the check (see
// status_check.h).
#include "sync/status_check.h"

#include <string.h>

void status_report_seal(uint8_t bytes[STATUS_REPORT_SIZE], status_mac_fn mac, void *context)
{
    uint8_t m[STATUS_REPORT_MAC_SIZE];
    memset(bytes + STATUS_REPORT_MAC, 0, STATUS_REPORT_MAC_SIZE);
    if (!mac || !mac(context, bytes, STATUS_REPORT_SIZE, m))
        memset(m, 0, sizeof m);
    memcpy(bytes + STATUS_REPORT_MAC, m, sizeof m);
}

bool status_report_may_go(bool sent, uint32_t last_run, uint32_t last_utc, uint32_t run,
                          uint32_t utc)
{
    // Only the very second of the last report waits: a clock set back
    // cannot hold the reports for longer than that.
    return !sent || run == last_run || utc != last_utc;
}

enum key_verdict status_report_judge(const struct rig_table *t,
                                     const uint8_t bytes[STATUS_REPORT_SIZE],
                                     const struct status_report *r, const uint8_t address[4],
                                     const struct status_key *key)
{
    if (r->layout != STATUS_REPORT_LAYOUT_KEYED)
        return KEY_UNKEYED;
    uint8_t message[STATUS_REPORT_SIZE], mac[STATUS_REPORT_MAC_SIZE];
    memcpy(message, bytes, sizeof message);
    memset(message + STATUS_REPORT_MAC, 0, STATUS_REPORT_MAC_SIZE);
    if (!key->mac(key->context, message, sizeof message, mac))
        return KEY_FORGED;
    uint8_t differ = 0; // in a time that does not tell where they differ
    for (int i = 0; i < STATUS_REPORT_MAC_SIZE; i++)
        differ |= (uint8_t)(bytes[STATUS_REPORT_MAC + i] ^ mac[i]);
    if (differ)
        return KEY_FORGED;
    key_replay_state state;
    memset(&state, 0, sizeof state);
    const rig_client *c = rig_table_find(t, address, r->instance);
    if (c && c->report.layout == STATUS_REPORT_LAYOUT_KEYED) {
        state.following = 1;
        state.run = c->report.run;
        state.newest_sequence = c->report.number;
        state.newest_utc = c->newest_utc;
    }
    keyed_fields f;
    memset(&f, 0, sizeof f);
    f.sequence = r->number;
    f.run = r->run;
    f.utc = r->utc;
    enum key_verdict v = key_replay_judge(&state, &f, key->utc);
    if (v != KEY_ACCEPTED)
        return v;
    int64_t apart = (int64_t)r->utc - (int64_t)key->utc;
    if (apart > KEY_CLOCK_SLACK_S || apart < -(int64_t)KEY_CLOCK_SLACK_S)
        return KEY_CLOCK;
    return KEY_ACCEPTED;
}

bool status_report_take(struct rig_table *t, const uint8_t *bytes, size_t length,
                        const uint8_t address[4], uint32_t now, const struct status_key *key)
{
    status_report r;
    if (!status_report_parse(bytes, length, &r)) {
        t->not_reports++;
        return true;
    }
    if (key) {
        enum key_verdict v = status_report_judge(t, bytes, &r, address, key);
        if (v != KEY_ACCEPTED) {
            rig_table_refuse(t, address, (uint32_t)v, now);
            return true;
        }
    }
    return rig_table_take(t, address, &r, now) != RIG_OLD;
}
