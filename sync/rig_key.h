/*
 * The rig key on the platform (RigKey; the layout and the replay rules are
 * sync/rig_key_rules.h). The start-up opens it after the transport: with a
 * key, it acquires the AES cryptographic provider of CryptoAPI (PROV_RSA_AES,
 * no provider name, so that XP SP3's "(Prototype)" one is found too, and a
 * verify context, since a user may have no key container), hashes the
 * passphrase with SHA-256 and imports the hash as the HMAC key
 * (PLAINTEXTKEYBLOB, CRYPT_IPSEC_HMAC_KEY, which a key over 16 bytes needs),
 * and prepares one HMAC hash object under it, fed nothing, whose copy
 * (CryptDuplicateHash) each MAC is made on: the inner pad is hashed once,
 * not once a datagram.
 * A PC without the provider says so in a box and does not start: it never
 * runs without the key it was given. Every call goes through the system-call
 * table. The passphrase itself is never logged, shown or sent.
 *
 * A keyed server draws a new run at each start-up and seals every datagram
 * just before it is sent; a keyed client judges every datagram it receives
 * before it reaches the datagram buffer, so that one that fails changes
 * nothing: not the buffer, not the start branch, not whom it follows. The
 * state is `rig_key` below; the replay state is forgotten at each start-up.
 */
#ifndef SKYWEAVE_SYNC_RIG_KEY_H
#define SKYWEAVE_SYNC_RIG_KEY_H

#include <windows.h>
#include <wincrypt.h>
#include <stddef.h>
#include <stdint.h>

#include "sync/rig_key_rules.h"

/* Owner UI: opened and closed by the start-up while no sync thread exists.
   The sync thread seals (server) or judges (client) with it, and UI seals
   while it holds the sync thread. Closed at load. */
struct rig_key_state {
    HCRYPTPROV provider; /* 0 while closed */
    HCRYPTKEY key;       /* the HMAC key; 0 while closed */
    HCRYPTHASH keyed;    /* an HMAC hash under the key, fed nothing: each
                            MAC is made on a copy of it; 0 when it could
                            not be made (each MAC then makes its own) */
    uint32_t run;        /* server: this start-up's run */
    struct key_replay_state replay; /* client: the run followed (sync) */
};
extern struct rig_key_state rig_key;

/* Start-up, after the transport: without a RigKey, closes and gives true.
   With one, opens it anew (a new run, nothing followed); on a failure the
   box, the ready flag cleared, false. */
bool rig_key_open(void);

/* Releases the provider and the key; harmless to repeat. */
void rig_key_close(void);

/* Whether the key is open: a server seals, a client judges. */
bool rig_key_in_use(void);

/* Server, before a send, once the stamp is in the datagram. */
void rig_key_seal(uint8_t *datagram);

/* Client: the verdict on `length` bytes received; KEY_ACCEPTED makes the
   datagram the newest of its run. */
enum key_verdict rig_key_judge(const uint8_t *datagram, int length);

/* The MAC under the open key (the first 16 bytes of the HMAC) of any
   message: what the datagrams' seal is made of, and what a client's status
   report to its server is to carry, over the report with its MAC field
   zero, for the server to check with the same call. False when the key is
   not open or a call failed. */
bool rig_key_mac(const uint8_t *message, size_t length, uint8_t mac[KEY_MAC_SIZE]);

/* The same MAC made on a hash object made and keyed for it alone, the
   way rig_key_mac does when no prepared object could be made: what the
   copies of the prepared one are checked against. */
bool rig_key_mac_fresh(const uint8_t *message, size_t length, uint8_t mac[KEY_MAC_SIZE]);

/* HMAC-SHA256 of a message under raw key bytes, on the open provider;
   false when a call failed. */
bool rig_key_hmac(const uint8_t *key, size_t key_length, const uint8_t *message,
                  size_t length, uint8_t out[32]);

/* This PC's clock, UTC seconds since 1970. */
uint32_t rig_key_utc_now(void);

#endif
