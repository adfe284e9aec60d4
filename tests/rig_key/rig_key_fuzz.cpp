// The rig key's platform-free part under any input: the bytes as a received
// datagram of any length (the read never looks past it, a seal of a copy
// reads back), and the rest as a stream of keyed fields judged against one
// replay state, whose rules must hold after every step.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "sync/rig_key_rules.h"
#include "sync/stamp_layout.h"

static void check(bool ok)
{
    if (!ok)
        abort();
}

static uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void as_datagram(const uint8_t *data, size_t size)
{
    // exactly `size` bytes on the heap: the sanitizer sees any read past them
    uint8_t *copy = (uint8_t *)malloc(size ? size : 1);
    memcpy(copy, data, size);
    keyed_fields f;
    int length = (int)size;
    bool read = keyed_read(copy, length, &f);
    check(!read || length == DATAGRAM_SIZE);
    free(copy);

    uint8_t d[DATAGRAM_SIZE] = {0};
    memcpy(d, data, size < sizeof d ? size : sizeof d);
    uint32_t run = size >= 4 ? get32(data) : 0, utc = size >= 8 ? get32(data + 4) : 0;
    stamp_write(d, run ^ utc, utc);
    keyed_prepare(d, run, utc);
    uint8_t mac[KEY_MAC_SIZE];
    memcpy(mac, d + 1, sizeof mac);
    keyed_seal(d, mac);
    check(keyed_read(d, DATAGRAM_SIZE, &f));
    check(f.run == run && f.utc == utc && f.sequence == (run ^ utc) && f.packet_type == d[0]);
    check(keyed_mac_equal(d, mac));
    sample_stamp s;
    check(stamp_read(d, &s) && s.sequence == (run ^ utc));
    uint8_t message[DATAGRAM_SIZE];
    keyed_mac_message(d, message);
    for (int i = 0; i < KEY_MAC_SIZE; i++)
        check(message[KEY_MAC + i] == 0);
}

static void as_stream(const uint8_t *data, size_t size)
{
    key_replay_state s = {};
    for (size_t at = 0; at + 17 <= size; at += 17) {
        const uint8_t *p = data + at;
        keyed_fields f;
        f.packet_type = p[0];
        f.sequence = get32(p + 1);
        f.run = get32(p + 5) & 3; // a few runs, so that they meet
        f.utc = get32(p + 9);
        uint32_t client = get32(p + 13);
        key_replay_state before = s;
        key_verdict v = key_replay_judge(&s, &f, client);
        check(v == KEY_ACCEPTED || v == KEY_REPLAYED || v == KEY_OLDER_RUN || v == KEY_CLOCK);
        int64_t apart = (int64_t)f.utc - (int64_t)client;
        bool control = f.packet_type == 100 || f.packet_type == 112;
        if (v == KEY_ACCEPTED) {
            check(!control || (apart <= 600 && apart >= -600));
            check(!s.following || f.run != s.run || f.sequence > s.newest_sequence);
            check(!s.following || f.run == s.run || f.utc > s.newest_utc);
            key_replay_accept(&s, &f);
            check(s.following && s.run == f.run && s.newest_sequence == f.sequence);
            check(s.newest_utc >= f.utc);
            check(key_replay_judge(&s, &f, client) == KEY_REPLAYED);
        } else {
            check(memcmp(&before, &s, sizeof s) == 0);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    as_datagram(data, size);
    as_stream(data, size);
    return 0;
}
