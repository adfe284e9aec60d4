/*
 * The rig key's rules without the cryptography (RigKey; the HMAC itself and
 * the process's state are sync/rig_key.h). With a key, a server seals every
 * datagram it sends, data and control alike, in the stamp's bytes 751-797
 * (sync/stamp_layout.h): the stamp in its keyed layout, 3, which keeps bytes
 * 751-769 as the smoothing layouts have them, and then, little-endian:
 *   770-785  the MAC: HMAC-SHA256, cut to its first 16 bytes, over the whole
 *            800-byte datagram with these 16 bytes and the check (794-797)
 *            taken as zero
 *   786-789  the run: a random number drawn at each start-up of the server
 *   790-793  the datagram's UTC time, in seconds since 1970
 *   794-797  the stamp's check, over the bytes as sent (MAC included)
 * The sequence number is the stamp's (756-759), one more for every datagram.
 *
 * A client with the key applies a datagram only when it is 800 bytes long,
 * in the keyed layout with a right check, its MAC is the key's, and it is
 * news:
 *   - while it follows a run, a datagram of that run only with a sequence
 *     number above the newest it accepted of it;
 *   - a datagram of another run only when its UTC time is later than the
 *     newest accepted of the run followed: that run then replaces it (a run
 *     replayed from an earlier flight cannot lock a freshly started client
 *     out of the real one, whose datagrams are newer);
 *   - a shutdown or date/time datagram only within 10 minutes of this PC's
 *     own clock (a replay from an earlier flight, shown to a client started
 *     while the server is off, is older than that).
 * What it refuses changes nothing of this state. Builds without windows.h.
 */
#ifndef SKYWEAVE_SYNC_RIG_KEY_RULES_H
#define SKYWEAVE_SYNC_RIG_KEY_RULES_H

#include <stdint.h>

#include "module/base/datagram.h"

enum {
    STAMP_LAYOUT_KEYED = 3,
    KEY_MAC = 770,
    KEY_MAC_SIZE = 16,
    KEY_RUN = 786,
    KEY_UTC = 790,
    KEY_CLOCK_SLACK_S = 600 /* a shutdown or date/time this near this PC's clock */
};

/* What a keyed datagram says of itself. */
struct keyed_fields {
    uint8_t packet_type;
    uint32_t sequence;
    uint32_t run;
    uint32_t utc;
};

/* Why a client took or refused a datagram; the log counts each refusal. */
enum key_verdict {
    KEY_ACCEPTED,
    KEY_UNKEYED,   /* not sealed: another length, no keyed stamp, a wrong check */
    KEY_FORGED,    /* sealed, but not with this key (or altered) */
    KEY_REPLAYED,  /* of the run followed, not newer than its newest */
    KEY_OLDER_RUN, /* of another run, not newer than the run followed */
    KEY_CLOCK,     /* a shutdown or date/time more than 10 minutes from this PC's clock */
    KEY_VERDICTS
};

/* A keyed client's run followed; all zero: none yet. */
struct key_replay_state {
    uint32_t following; /* 0 until a datagram was accepted */
    uint32_t run;
    uint32_t newest_sequence;
    uint32_t newest_utc;
};

/* Server, once the stamp is written (bytes 0-769 final): the keyed layout,
   the run and the time, the MAC zero. */
void keyed_prepare(uint8_t *datagram, uint32_t run, uint32_t utc);

/* The bytes the MAC covers: the datagram with the MAC and the check zero. */
void keyed_mac_message(const uint8_t *datagram, uint8_t out[DATAGRAM_SIZE]);

/* Server: the MAC into the datagram, and the stamp's check again. */
void keyed_seal(uint8_t *datagram, const uint8_t mac[KEY_MAC_SIZE]);

/* Client: whether `length` bytes are a sealed datagram (800 bytes, keyed
   layout, a right check); its fields into *out. */
bool keyed_read(const uint8_t *datagram, int length, struct keyed_fields *out);

/* Whether the datagram's MAC is `mac`, in a time that does not tell where
   they differ. */
bool keyed_mac_equal(const uint8_t *datagram, const uint8_t mac[KEY_MAC_SIZE]);

/* Whether an authentic datagram is news to the state, at this PC's UTC
   time (seconds); KEY_ACCEPTED or the reason it is not. */
enum key_verdict key_replay_judge(const struct key_replay_state *state,
                                  const struct keyed_fields *f, uint32_t client_utc);

/* After KEY_ACCEPTED: the state follows the datagram's run, and it is the
   newest of it. */
void key_replay_accept(struct key_replay_state *state, const struct keyed_fields *f);

/* The verdict's words in the log ("replayed", ...). */
const char *key_verdict_name(enum key_verdict v);

#endif
