// The rig key's layout in the stamp's bytes and the replay rules (see
// rig_key_rules.h).
#include "sync/rig_key_rules.h"

#include <string.h>

#include "sync/stamp_layout.h"

static void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> (8 * i));
}

static uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void keyed_prepare(uint8_t *datagram, uint32_t run, uint32_t utc)
{
    datagram[STAMP_LAYOUT] = STAMP_LAYOUT_KEYED;
    memset(datagram + KEY_MAC, 0, KEY_MAC_SIZE);
    put32(datagram + KEY_RUN, run);
    put32(datagram + KEY_UTC, utc);
}

void keyed_mac_message(const uint8_t *datagram, uint8_t out[DATAGRAM_SIZE])
{
    memcpy(out, datagram, DATAGRAM_SIZE);
    memset(out + KEY_MAC, 0, KEY_MAC_SIZE);
    memset(out + STAMP_CHECK, 0, 4);
}

void keyed_seal(uint8_t *datagram, const uint8_t mac[KEY_MAC_SIZE])
{
    memcpy(datagram + KEY_MAC, mac, KEY_MAC_SIZE);
    stamp_check_write(datagram);
}

bool keyed_read(const uint8_t *datagram, int length, struct keyed_fields *out)
{
    static const uint8_t marker[4] = {'S', 'W', 'T', 'S'};
    if (length != DATAGRAM_SIZE || memcmp(datagram + STAMP_MARKER, marker, 4) != 0 ||
        datagram[STAMP_LAYOUT] != STAMP_LAYOUT_KEYED || !stamp_check_holds(datagram))
        return false;
    out->packet_type = datagram[DATAGRAM_TYPE];
    out->sequence = get32(datagram + STAMP_SEQUENCE);
    out->run = get32(datagram + KEY_RUN);
    out->utc = get32(datagram + KEY_UTC);
    return true;
}

bool keyed_mac_equal(const uint8_t *datagram, const uint8_t mac[KEY_MAC_SIZE])
{
    uint8_t differ = 0;
    for (int i = 0; i < KEY_MAC_SIZE; i++)
        differ |= (uint8_t)(datagram[KEY_MAC + i] ^ mac[i]);
    return differ == 0;
}

enum key_verdict key_replay_judge(const struct key_replay_state *state,
                                  const struct keyed_fields *f, uint32_t client_utc)
{
    if (state->following) {
        if (f->run == state->run) {
            if (f->sequence <= state->newest_sequence)
                return KEY_REPLAYED;
        } else if (f->utc <= state->newest_utc) {
            return KEY_OLDER_RUN;
        }
    }
    if (f->packet_type == PACKET_SHUTDOWN || f->packet_type == PACKET_DATETIME) {
        int64_t apart = (int64_t)f->utc - (int64_t)client_utc;
        if (apart > KEY_CLOCK_SLACK_S || apart < -(int64_t)KEY_CLOCK_SLACK_S)
            return KEY_CLOCK;
    }
    return KEY_ACCEPTED;
}

void key_replay_accept(struct key_replay_state *state, const struct keyed_fields *f)
{
    if (!state->following || f->run != state->run) {
        state->following = 1;
        state->run = f->run;
        state->newest_utc = f->utc;
    } else if (f->utc > state->newest_utc) {
        state->newest_utc = f->utc;
    }
    state->newest_sequence = f->sequence;
}

const char *key_verdict_name(enum key_verdict v)
{
    switch (v) {
    case KEY_ACCEPTED: return "accepted";
    case KEY_UNKEYED: return "without the key";
    case KEY_FORGED: return "failing the key";
    case KEY_REPLAYED: return "replayed";
    case KEY_OLDER_RUN: return "of an older run";
    case KEY_CLOCK: return "too far from this PC's clock";
    case KEY_VERDICTS: break;
    }
    return "?";
}
