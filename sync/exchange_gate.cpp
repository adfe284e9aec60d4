// The gate in front of a thread's exchanges with the IPC server (see
// exchange_gate.h): closed by a timed-out exchange until the marker is back
// and the back-off has passed since, open again after an exchange answered in
// time. Counted from the marker's return, the back-off is time the host's
// user-interface thread has for its own messages.
#include "sync/exchange_gate.h"

static void send_marker(struct exchange_gate *g)
{
    g->marker = g->send_marker && g->send_marker(g) ? MARKER_OUT : MARKER_NONE;
}

void exchange_gate_thread_start(struct exchange_gate *g)
{
    if (g && g->backoff_ms && g->marker == MARKER_OUT)
        send_marker(g);
}

bool exchange_gate_open(struct exchange_gate *g, uint32_t *started)
{
    if (!g)
        return true;
    uint32_t now = g->now_ms(g->context);
    if (g->backoff_ms) {
        if (g->marker == MARKER_OUT) {
            if (g->poll_marker)
                g->poll_marker(g);
            // Still queued or carried out: nothing more for the server yet.
            if (g->marker == MARKER_OUT)
                return false;
            g->reopen_ms = now + g->backoff_ms;
        }
        if ((int32_t)(now - g->reopen_ms) < 0)
            return false;
    }
    *started = now;
    return true;
}

void exchange_gate_done(struct exchange_gate *g, uint32_t started)
{
    if (!g)
        return;
    uint32_t now = g->now_ms(g->context);
    if (now - started < EXCHANGE_TIMED_OUT_MS) {
        g->backoff_ms = 0;
        g->marker = MARKER_NONE;
        return;
    }
    uint32_t doubled = g->backoff_ms * 2;
    if (g->backoff_ms == 0)
        g->backoff_ms = EXCHANGE_BACKOFF_FIRST_MS;
    else
        g->backoff_ms = doubled < (uint32_t)EXCHANGE_BACKOFF_MAX_MS ? doubled
                                                                    : (uint32_t)EXCHANGE_BACKOFF_MAX_MS;
    g->reopen_ms = now + g->backoff_ms; /* from now, should no marker go out */
    send_marker(g);
}
