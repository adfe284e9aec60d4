// The rig key over the status reports on the platform (see status_key.h).
#include "sync/status_key.h"

#include <windows.h>

#include "module/base/sync_log.h"
#include "sync/rig_key.h"
#include "sync/status_check.h"

static_assert(LOG_KEY_CLOCK - LOG_KEY_UNKEYED == STATUS_KEY_CLOCK - STATUS_KEY_UNKEYED &&
                  STATUS_KEY_REASONS == KEY_VERDICTS - KEY_UNKEYED,
              "a report count for every reason of a refusal, in the same order");

static bool mac_under_key(void *, const uint8_t *message, size_t length,
                          uint8_t mac[STATUS_REPORT_MAC_SIZE])
{
    return rig_key_mac(message, length, mac);
}

/* The last keyed report this process sent, over its start-ups. Sync thread
   only. */
static struct {
    bool sent;
    uint32_t run, utc;
} last_keyed;

bool rig_status_report_may_go(void)
{
    return !rig_key_in_use() || status_report_may_go(last_keyed.sent, last_keyed.run,
                                                     last_keyed.utc, rig_key.run,
                                                     rig_key_utc_now());
}

void rig_status_build_report(struct status_report *r, uint8_t out[STATUS_REPORT_SIZE])
{
    if (!rig_key_in_use()) {
        r->layout = STATUS_REPORT_LAYOUT_1;
        status_report_build(r, out);
        return;
    }
    r->layout = STATUS_REPORT_LAYOUT_KEYED;
    r->run = rig_key.run;
    r->utc = rig_key_utc_now();
    for (int i = 0; i < STATUS_KEY_REASONS; i++)
        r->key_refused[i] = sync_log_read(&sync_log, (log_counter)(LOG_KEY_UNKEYED + i));
    status_report_build(r, out);
    status_report_seal(out, mac_under_key, nullptr);
    last_keyed.sent = true;
    last_keyed.run = r->run;
    last_keyed.utc = r->utc;
}

bool rig_status_take_datagram(struct rig_table *t, const uint8_t *bytes, size_t length,
                              const uint8_t address[4], uint32_t now)
{
    if (!rig_key_in_use())
        return status_report_take(t, bytes, length, address, now, nullptr);
    status_key key = {mac_under_key, nullptr, rig_key_utc_now()};
    return status_report_take(t, bytes, length, address, now, &key);
}
