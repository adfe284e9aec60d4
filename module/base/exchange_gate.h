/*
 * The record of a thread's gate in front of its exchanges with the IPC server
 * (why there is one, and its rules: sync/exchange_gate.h). A plain record, so
 * that the gates of the module's threads can be process state
 * (process_state.h). No windows.h here.
 */
#ifndef SKYWEAVE_MODULE_BASE_EXCHANGE_GATE_H
#define SKYWEAVE_MODULE_BASE_EXCHANGE_GATE_H

#include <stdint.h>

enum {
    EXCHANGE_TIMEOUT_MS = 2000,       /* the library's timeout of one exchange */
    EXCHANGE_TIMED_OUT_MS = 1900,     /* a call this long has timed out (the clock is coarse) */
    EXCHANGE_BACKOFF_FIRST_MS = 500,
    EXCHANGE_BACKOFF_MAX_MS = 4000
};

enum exchange_marker {
    MARKER_NONE, /* none asked for: the gate is open, or no marker could be sent */
    MARKER_OUT,  /* sent after the timed-out exchange, not answered yet */
    MARKER_BACK  /* answered: the server has taken the exchange queued before it */
};

struct exchange_gate {
    uint32_t backoff_ms; /* 0 while exchanges are answered in time */
    uint32_t reopen_ms;  /* the clock value at which the back-off has passed (set
                            when the marker is back, or at the timeout without one) */
    uint32_t marker;     /* an exchange_marker */

    /* The platform's part. */
    void *context;
    uint32_t (*now_ms)(void *context); /* a millisecond clock that may wrap */
    /* Sends the marker; its answer sets gate->marker to MARKER_BACK (through
       poll_marker). False when it cannot be sent. */
    bool (*send_marker)(struct exchange_gate *gate);
    /* Lets the marker's answer in, if it has come. */
    void (*poll_marker)(struct exchange_gate *gate);
};

#endif
