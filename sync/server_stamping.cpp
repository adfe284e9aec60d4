// The server's stamping of what it sends (see server_stamping.h).
#include "sync/server_stamping.h"

#include "module/base/datagram.h"
#include "sync/stamp_layout.h"

struct server_stamp_state server_stamp;

bool server_stamps(const struct settings_record *s)
{
    return s->Role != 0 && s->Smoothing;
}

bool server_looks(const struct settings_record *s)
{
    return server_stamps(s) && s->Position;
}

void server_stamp_note_copy(uint64_t now_us)
{
    server_stamp.copied_us = now_us;
    server_stamp.copied = 1;
    server_stamp.copy_unseen = true;
}

void server_stamp_look(const uint8_t block[LOOKS_BLOCK], uint64_t now_us)
{
    looks_see(&server_stamp.looks, block, (int64_t)now_us);
}

uint64_t server_stamp_next_look(uint64_t now_us)
{
    return (uint64_t)looks_next_us(&server_stamp.looks, (int64_t)now_us);
}

int64_t server_stamp_fine_before_copy_us(void)
{
    return looks_fine_before_copy_us(&server_stamp.looks);
}

// The copy's own look, at the bytes it copied: what the block's own time is.
static void look_at_copy(const uint8_t *datagram)
{
    server_stamp.copy_unseen = false;
    server_stamp_look(datagram + DATAGRAM_POSITION, server_stamp.copied_us);
    int64_t own;
    server_stamp.own_known = looks_own_time(&server_stamp.looks, &own);
    server_stamp.own_us = server_stamp.own_known ? (uint64_t)own : 0;
}

void server_stamp_datagram(uint8_t *datagram, uint64_t now_us, bool first)
{
    struct server_stamp_state &st = server_stamp;
    if (first && st.copy_unseen && datagram[DATAGRAM_TYPE] >= PACKET_FIRST_DATA &&
        datagram[DATAGRAM_TYPE] <= PACKET_LAST_DATA)
        look_at_copy(datagram);
    uint32_t sequence = first ? st.sequence++ : st.sequence - 1;
    if (st.copied && st.own_known && now_us >= st.own_us && now_us - st.own_us <= STAMP_AGE_MOST_US) {
        stamp_write_aged(datagram, sequence, now_us, stamp_age_word(true, (int64_t)(now_us - st.own_us)));
        return;
    }
    stamp_write_aged(datagram, sequence, st.copied ? st.copied_us : now_us,
                     stamp_age_word(false, looks_period_us(&st.looks)));
}
