/*
 * What the smoother keeps of the server's clock (the rules that keep it are
 * sync/clock_mapping.h): the bounds that give the mapping from the server's
 * clock to the local one, the stamps kept aside as perhaps another clock,
 * and the last stamp taken.
 */
#ifndef SKYWEAVE_SYNC_CLOCK_STATE_H
#define SKYWEAVE_SYNC_CLOCK_STATE_H

#include <stdint.h>

enum {
    SMOOTHING_DRIFT_PPM = 200,     /* how fast the mapping may follow the clocks apart */
    SMOOTHING_SEQUENCE_STEPS = 16, /* the most datagrams lost between two that count */
    SMOOTHING_AGREE = 2            /* stamps that agree on another clock */
};

/* after_us when the receive does not know when the socket was last empty;
   and when it woke on the datagram (a waiting client: no lower bound, but
   a prompt delivery). */
#define CLOCK_AFTER_UNKNOWN INT64_MIN
#define CLOCK_AFTER_PROMPT (INT64_MIN + 1)

/* An offset bound (local less server time) and when it was seen. */
struct clock_bound {
    int64_t value, at_us;
};

/* A stamp kept aside: perhaps another clock. */
struct clock_candidate {
    uint32_t sequence;
    uint64_t stamp_us;
    int64_t arrival_us;
    int64_t hi, lo;  /* its bounds; lo valid when lo_known */
    bool lo_known;
    bool prompt;     /* taken as it came */
};

struct clock_state {
    uint32_t taken;            /* stamps taken on this clock; 0: none yet */
    int64_t offset;            /* the mapping in use: local less server time */
    struct clock_bound hi[2];  /* the two least upper bounds, least first */
    struct clock_bound lo[2];  /* the two greatest lower bounds, greatest first */
    uint32_t hi_count, lo_count;
    /* the bounds since epoch_us, for the check at the epoch's end */
    int64_t epoch_us, epoch_hi, epoch_lo;
    bool epoch_any, epoch_lo_any, epoch_prompt;
    /* a re-anchored polling client's offset carried over from the clock
       before (0 < carry_at_us: since then), while its bounds leave it room */
    int64_t carried, carry_at_us;
    bool carry;
    /* stamps kept aside, oldest first */
    struct clock_candidate aside[SMOOTHING_AGREE];
    uint32_t aside_count;
    /* times the mapping started (again) from stamps: the first, and each
       clock agreed on since */
    uint32_t anchors;
    /* the last stamp taken */
    bool last_stamped;
    uint32_t last_sequence;
    uint64_t last_stamp_us;
    int64_t last_arrival_us;
};

enum clock_verdict {
    CLOCK_UNSTAMPED,  /* no stamp: the arrival is the time */
    CLOCK_TAKE,       /* on the mapping, newer than the last */
    CLOCK_NEW_RUN,    /* the server restarted on this clock */
    CLOCK_ANCHOR,     /* the mapping starts (again) from this stamp */
    CLOCK_DROP        /* old news, or kept aside: changes nothing */
};

#endif
