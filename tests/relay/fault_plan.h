/*
 * Seeded fault decisions for the datagram relay: for each datagram that
 * arrives, what the relay does with it (drop, duplicate, hold back for
 * reordering, truncate, lengthen, corrupt). The same seed and the same rates
 * give the same decisions, so a failing run can be repeated.
 */
#ifndef SKYWEAVE_TESTS_RELAY_FAULT_PLAN_H
#define SKYWEAVE_TESTS_RELAY_FAULT_PLAN_H

#include <stddef.h>
#include <stdint.h>
#include <vector>

struct fault_rates {
    double drop = 0;      /* datagram lost */
    double duplicate = 0; /* sent twice */
    double reorder = 0;   /* held back and sent after the next one */
    double truncate = 0;  /* cut to a shorter length */
    double oversize = 0;  /* lengthened past its size */
    double corrupt = 0;   /* a few bytes flipped, length kept */
};

struct fault_plan {
    uint64_t state;
    fault_rates rates;
    std::vector<uint8_t> held; /* a datagram held back for reordering */
    bool holding = false;
};

void fault_plan_init(fault_plan *plan, uint64_t seed, const fault_rates &rates);

/* Feeds one datagram in; appends what goes out, in order, to `out`. */
void fault_plan_apply(fault_plan *plan, const uint8_t *data, size_t len,
                      std::vector<std::vector<uint8_t>> *out);

/* Whatever is still held back (at the end of a run). */
void fault_plan_flush(fault_plan *plan, std::vector<std::vector<uint8_t>> *out);

#endif
