// The server's stamping of what it sends (see stamping_rules.h).
#include "sync/stamping_rules.h"

#include "sync/stamp_rules.h"

struct server_stamp_state server_stamp;

bool server_stamps(const struct settings_record *s)
{
    return s->Role != 0 && s->Smoothing;
}

void stamp_note_copy(uint64_t now_us)
{
    server_stamp.copied_us = now_us;
    // Kept apart from the time, so a copy at 0 counts.
    server_stamp.copied = 1;
}

void stamp_datagram(uint8_t *datagram, uint64_t now_us)
{
    stamp_write(datagram, server_stamp.sequence++, server_stamp.copied ? server_stamp.copied_us : now_us);
}
