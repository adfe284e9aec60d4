// The presenter's decisions (see presenter_rules.h).
#include "sync/presenter_rules.h"

#include <string.h>

#include "module/base/datagram.h"
#include "module/base/host_interface.h"
#include "sync/stamp_layout.h"

bool client_presents(const struct settings_record *s)
{
    return s->Role == 0 && s->Smoothing;
}

struct smoothing_config presenter_smoothing_config(const struct settings_record *s)
{
    struct smoothing_config c;
    c.period_us = 2 * (int64_t)s->Interval * 1000; // 0 at Interval 0: the rules' default
    c.lead_us = smoothing_lead_us(s->SmoothingRate, true);
    c.fit_samples = 0;
    return c;
}

int64_t presenter_frame_us(uint32_t rate)
{
    return 1000000 / (int64_t)rate;
}

int64_t presenter_frame_instant(int64_t deadline_us, int64_t now_us, int64_t frame_us)
{
    // With a frame of 20000 and a deadline of 100000, waking at 115000 still yields 100000, while
    // waking at 121000 yields 121000. Exactly one frame late keeps the deadline.
    return now_us - deadline_us > frame_us ? now_us : deadline_us;
}

int64_t presenter_next_deadline(int64_t deadline_us, int64_t now_us, int64_t frame_us,
                                const int64_t *server_offset_us)
{
    int64_t next = deadline_us + frame_us;
    if (next < now_us - frame_us)
        next = now_us + frame_us;
    if (!server_offset_us)
        return next;
    // the nearest frame boundary on the server's clock
    int64_t into = (int64_t)((uint64_t)next - (uint64_t)*server_offset_us) % frame_us;
    // The remainder takes the sign of the dividend, so a time before the server clock's zero gives
    // a negative one: -5000 with a frame of 20000 becomes 15000.
    if (into < 0)
        into += frame_us;
    // For a frame of 20000, next 120000 and offset 5000, into is 15000, so next moves on to
    // 125000, which is 120000 on the server's clock. With offset 15000, into is 5000 and next
    // moves back to 115000.
    next += into < frame_us / 2 ? -into : frame_us - into;
    if (next <= deadline_us)
        next += frame_us;
    return next;
}

unsigned long presenter_sleep_ms(int64_t deadline_us, int64_t now_us)
{
    int64_t left = deadline_us - now_us;
    // With 16666 us left this gives 16 ms; waking slightly early does no harm, as
    // presenter_frame_instant then still returns the deadline.
    return left <= 0 ? 0ul : (unsigned long)(left / 1000);
}

void handover_entry_of(const uint8_t *datagram, int64_t arrival_us, int64_t after_us,
                       struct handover_entry *out)
{
    memcpy(out->block, datagram + DATAGRAM_POSITION, POSITION_BLOCK_SIZE);
    out->arrival_us = arrival_us;
    out->after_us = after_us;
    struct sample_stamp stamp;
    out->stamped = stamp_read(datagram, &stamp);
    out->stamp_sequence = out->stamped ? stamp.sequence : 0;
    out->stamp_copied_us = out->stamped ? stamp.copied_us : 0;
    out->stamp_age_us = out->stamped ? (uint32_t)stamp_block_age_us(&stamp) : 0;
}

unsigned presenter_feed(struct smoother *s, const struct position_handover *h,
                        struct handover_reader *r)
{
    unsigned n = 0;
    struct handover_entry e;
    while (handover_take(h, r, &e)) {
        struct sample_stamp stamp = {e.stamp_sequence, e.stamp_copied_us, e.stamp_age_us, 0, true};
        smoothing_sample_after(s, e.block, e.arrival_us, e.after_us, e.stamped ? &stamp : nullptr);
        n++;
    }
    return n;
}
