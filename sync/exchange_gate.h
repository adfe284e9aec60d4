/*
 * What a thread of the module does after an exchange with the IPC server that
 * timed out. The server answers on the host's user-interface thread; an
 * exchange that timed out is still there, queued or being carried out, and
 * another one sent at once queues behind it: a server that is always late
 * then keeps that thread busy with exchanges nobody waits for any more,
 * ahead of every posted message - menu commands, Pause, WM_CLOSE.
 *
 * So after a timed-out exchange a thread makes no further exchange until the
 * server has taken the queued one (the user-interface thread has answered a
 * marker the thread sent right after it, so it is back in its message loop)
 * and a back-off has passed since, which doubles with every timed-out
 * exchange in a row, from EXCHANGE_BACKOFF_FIRST_MS up to
 * EXCHANGE_BACKOFF_MAX_MS. Without a marker the back-off counts from the
 * timed-out exchange.
 * Meanwhile the pieces that need an exchange are skipped as for an empty
 * library entry; everything else goes on. The first exchange answered in time
 * opens the gate again. The library's exchange itself, its timeout and its
 * result are untouched: the gate only decides whether the module calls it.
 *
 * Each thread that makes exchanges has a gate of its own and is the only one
 * to use it. The clock and the marker are the platform's; no windows.h here.
 */
#ifndef SKYWEAVE_SYNC_EXCHANGE_GATE_H
#define SKYWEAVE_SYNC_EXCHANGE_GATE_H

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

/* The gates of the module's threads, each used only by its thread: the sync
   thread's, the force-update thread's, and the weather-apply threads', which
   one thread hands on to the next (they never run side by side). Each thread
   sets up its gate's platform part when it starts. All zero at load: open.
   Defined with the platform's part (exchange_gate_win.cpp). */
extern struct exchange_gate sync_gate;
extern struct exchange_gate force_update_gate;
extern struct exchange_gate weather_apply_gate;

/* The gate of a thread that starts (its marker, if one was out, was sent by an
   earlier thread and is sent anew). A gate that is all zero but for the
   platform's part is open. */
void exchange_gate_thread_start(struct exchange_gate *gate);

/* Whether an exchange may be made now. When it may, *started gets the clock
   value to hand to exchange_gate_done once the call has returned. A null
   gate is always open. */
bool exchange_gate_open(struct exchange_gate *gate, uint32_t *started);

/* After the call: one that lasted EXCHANGE_TIMED_OUT_MS or more timed out and
   closes the gate; one answered sooner opens it. */
void exchange_gate_done(struct exchange_gate *gate, uint32_t started);

/* Win32 (exchange_gate_win.cpp): the tick counter as the clock, and as the
   marker a WM_NULL sent to the host main window whose answer comes back to
   the sending thread. */
void exchange_gate_on_platform(struct exchange_gate *gate);

#endif
