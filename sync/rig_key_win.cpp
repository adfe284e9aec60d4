// The rig key over CryptoAPI: the provider, the HMAC key, the seal and the
// judgement (see rig_key.h).
#include "sync/rig_key.h"

#include <stdio.h>
#include <string.h>

#include "config/log.h"
#include "config/reports.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"

struct rig_key_state rig_key;

enum { SHA256_SIZE = 32 };

// XP SP3's AES provider has SHA-256; the headers show it only to newer
// targets than the module's.
#ifndef CALG_SHA_256
#define CALG_SHA_256 (ALG_CLASS_HASH | ALG_TYPE_ANY | 12)
#endif

void rig_key_close(void)
{
    if (rig_key.keyed)
        sys.CryptDestroyHash(rig_key.keyed);
    if (rig_key.key)
        sys.CryptDestroyKey(rig_key.key);
    if (rig_key.provider)
        sys.CryptReleaseContext(rig_key.provider, 0);
    memset(&rig_key, 0, sizeof rig_key);
}

bool rig_key_in_use(void)
{
    return rig_key.key != 0;
}

uint32_t rig_key_utc_now(void)
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    uint64_t t = (uint64_t)ft.dwHighDateTime << 32 | ft.dwLowDateTime;
    return (uint32_t)((t - 116444736000000000ull) / 10000000ull);
}

// A new hash object, fed nothing: SHA-256 (no key) or HMAC-SHA256 (a key).
static bool hash_new(HCRYPTKEY key, HCRYPTHASH *out)
{
    HCRYPTHASH h = 0;
    if (!sys.CryptCreateHash(rig_key.provider, key ? CALG_HMAC : CALG_SHA_256, key, 0, &h))
        return false;
    if (key) {
        HMAC_INFO info;
        memset(&info, 0, sizeof info);
        info.HashAlgid = CALG_SHA_256;
        if (!sys.CryptSetHashParam(h, HP_HMAC_INFO, (const BYTE *)&info, 0)) {
            sys.CryptDestroyHash(h);
            return false;
        }
    }
    *out = h;
    return true;
}

// A hash object fed the message and read, then destroyed.
static bool hash_finish(HCRYPTHASH h, const uint8_t *message, size_t length, uint8_t out[SHA256_SIZE])
{
    DWORD size = SHA256_SIZE;
    bool ok = sys.CryptHashData(h, message, (DWORD)length, 0) &&
              sys.CryptGetHashParam(h, HP_HASHVAL, out, &size, 0) && size == SHA256_SIZE;
    sys.CryptDestroyHash(h);
    return ok;
}

// One hash object made, fed and read: SHA-256 (no key) or HMAC-SHA256 (a key).
static bool hash_once(HCRYPTKEY key, const uint8_t *message, size_t length, uint8_t out[SHA256_SIZE])
{
    HCRYPTHASH h = 0;
    return hash_new(key, &h) && hash_finish(h, message, length, out);
}

// Key bytes as an HMAC key of the open provider.
static bool import_hmac_key(const uint8_t *bytes, size_t length, HCRYPTKEY *key)
{
    struct {
        BLOBHEADER header;
        DWORD length;
        BYTE bytes[64];
    } blob;
    if (length > sizeof blob.bytes)
        return false;
    memset(&blob, 0, sizeof blob);
    blob.header.bType = PLAINTEXTKEYBLOB;
    blob.header.bVersion = CUR_BLOB_VERSION;
    blob.header.aiKeyAlg = CALG_RC2;
    blob.length = (DWORD)length;
    memcpy(blob.bytes, bytes, length);
    bool ok = sys.CryptImportKey(rig_key.provider, (const BYTE *)&blob,
                                 (DWORD)(sizeof blob.header + sizeof blob.length + length), 0,
                                 CRYPT_IPSEC_HMAC_KEY, key) != 0;
    SecureZeroMemory(&blob, sizeof blob);
    return ok;
}

bool rig_key_hmac(const uint8_t *key, size_t key_length, const uint8_t *message, size_t length,
                  uint8_t out[32])
{
    HCRYPTKEY k = 0;
    if (!rig_key.provider || !import_hmac_key(key, key_length, &k))
        return false;
    bool ok = hash_once(k, message, length, out);
    sys.CryptDestroyKey(k);
    return ok;
}

static void key_failure(const char *step, DWORD code)
{
    char text[400];
    snprintf(text, sizeof text,
             "Skyweave cannot use the rig key (RigKey) on this PC: %s failed (error 0x%08lX). "
             "Windows' AES cryptographic provider is needed. Skyweave has not been started; "
             "remove RigKey from skyweavemod.ini to run without it, on every PC of the rig.",
             step, (unsigned long)code);
    rig_key_close();
    module_message_box(text, MB_OK | MB_ICONERROR);
    set_ready_flag(0);
}

bool rig_key_open(void)
{
    rig_key_close();
    if (!settings.RigKey[0])
        return true;
    if (!sys.CryptAcquireContextA(&rig_key.provider, NULL, NULL, PROV_RSA_AES,
                                  CRYPT_VERIFYCONTEXT)) {
        rig_key.provider = 0;
        key_failure("CryptAcquireContext(PROV_RSA_AES)", GetLastError());
        return false;
    }
    uint8_t derived[SHA256_SIZE];
    bool hashed = hash_once(0, (const uint8_t *)settings.RigKey, strlen(settings.RigKey), derived);
    DWORD code = GetLastError();
    bool imported = hashed && import_hmac_key(derived, sizeof derived, &rig_key.key);
    code = hashed ? GetLastError() : code;
    SecureZeroMemory(derived, sizeof derived);
    if (!imported) {
        rig_key.key = 0;
        key_failure(hashed ? "CryptImportKey(HMAC key)" : "CryptHashData(SHA-256)", code);
        return false;
    }
    // Without the prepared object every MAC makes its own, as it would.
    if (!hash_new(rig_key.key, &rig_key.keyed))
        rig_key.keyed = 0;
    uint32_t run = 0;
    if (!sys.CryptGenRandom(rig_key.provider, sizeof run, (BYTE *)&run))
        run = GetTickCount() ^ GetCurrentProcessId() << 16 ^ rig_key_utc_now();
    rig_key.run = run;
    log_line("start-up: the rig key is in use: this %s %s", settings.Role ? "server seals" : "client takes",
             settings.Role ? "every datagram it sends" : "only datagrams sealed with it");
    return true;
}

bool rig_key_mac_fresh(const uint8_t *message, size_t length, uint8_t mac[KEY_MAC_SIZE])
{
    uint8_t full[SHA256_SIZE];
    if (!rig_key.key || !hash_once(rig_key.key, message, length, full))
        return false;
    memcpy(mac, full, KEY_MAC_SIZE);
    return true;
}

bool rig_key_mac(const uint8_t *message, size_t length, uint8_t mac[KEY_MAC_SIZE])
{
    HCRYPTHASH copy = 0;
    if (!rig_key.keyed || !sys.CryptDuplicateHash(rig_key.keyed, NULL, 0, &copy))
        return rig_key_mac_fresh(message, length, mac);
    uint8_t full[SHA256_SIZE];
    if (!hash_finish(copy, message, length, full))
        return false;
    memcpy(mac, full, KEY_MAC_SIZE);
    return true;
}

// The datagram's MAC under the open key.
static bool mac_of(const uint8_t *datagram, uint8_t mac[KEY_MAC_SIZE])
{
    uint8_t message[DATAGRAM_SIZE];
    keyed_mac_message(datagram, message);
    return rig_key_mac(message, sizeof message, mac);
}

void rig_key_seal(uint8_t *datagram)
{
    if (!rig_key.key)
        return;
    keyed_prepare(datagram, rig_key.run, rig_key_utc_now());
    uint8_t mac[KEY_MAC_SIZE];
    if (!mac_of(datagram, mac))
        memset(mac, 0, sizeof mac); // fails every client's check: nothing unsealed is obeyed
    keyed_seal(datagram, mac);
}

enum key_verdict rig_key_judge(const uint8_t *datagram, int length)
{
    keyed_fields f;
    if (!keyed_read(datagram, length, &f))
        return KEY_UNKEYED;
    uint8_t mac[KEY_MAC_SIZE];
    if (!mac_of(datagram, mac) || !keyed_mac_equal(datagram, mac))
        return KEY_FORGED;
    enum key_verdict v = key_replay_judge(&rig_key.replay, &f, rig_key_utc_now());
    if (v == KEY_ACCEPTED)
        key_replay_accept(&rig_key.replay, &f);
    return v;
}
