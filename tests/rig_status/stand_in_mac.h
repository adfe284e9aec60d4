// A stand-in for the rig key's MAC where CryptoAPI is not at hand (the native
// tests and the fuzzer of the reports' check): every byte of the message and
// of the key bears on it, so that an altered byte or another key gives
// another MAC. It is no cryptography and stands for none; under Wine the
// tests use the real one.
#ifndef SKYWEAVE_TESTS_RIG_STATUS_STAND_IN_MAC_H
#define SKYWEAVE_TESTS_RIG_STATUS_STAND_IN_MAC_H

#include <stddef.h>
#include <stdint.h>

#include "sync/status_report.h"

struct stand_in_key {
    uint8_t id;
    bool fails; /* the MAC cannot be made */
};

inline bool stand_in_mac(void *context, const uint8_t *message, size_t length,
                         uint8_t mac[STATUS_REPORT_MAC_SIZE])
{
    const stand_in_key *k = (const stand_in_key *)context;
    if (k->fails)
        return false;
    for (int i = 0; i < STATUS_REPORT_MAC_SIZE; i++)
        mac[i] = (uint8_t)(k->id * 31 + i);
    for (size_t j = 0; j < length; j++)
        mac[j % STATUS_REPORT_MAC_SIZE] ^= message[j];
    return true;
}

#endif
