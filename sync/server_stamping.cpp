// The server's stamping of what it sends (see server_stamping.h).
#include "sync/server_stamping.h"

#include "sync/stamp_layout.h"

struct server_stamp_state server_stamp;

bool server_stamps(const struct settings_record *s)
{
    return s->Role != 0 && s->Smoothing;
}

void server_stamp_note_copy(uint64_t now_us)
{
    server_stamp.copied_us = now_us;
    server_stamp.copied = 1;
}

void server_stamp_datagram(uint8_t *datagram, uint64_t now_us)
{
    stamp_write(datagram, server_stamp.sequence++, server_stamp.copied ? server_stamp.copied_us : now_us);
}
