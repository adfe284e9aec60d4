#include "sync/receive_watch.h"

void receive_watch_start(struct receive_watch *w, bool polling)
{
    w->polling = polling;
    w->last_empty_us = CLOCK_AFTER_UNKNOWN;
    w->first_us = CLOCK_AFTER_UNKNOWN;
    w->scatter = 0x2545F491u;
    w->anchors_seen = 0;
}

void receive_watch_note(struct receive_watch *w, int64_t started_us, bool found_nothing)
{
    if (w->polling && found_nothing)
        w->last_empty_us = started_us;
}

int64_t receive_watch_after(const struct receive_watch *w)
{
    return w->polling ? w->last_empty_us : CLOCK_AFTER_PROMPT;
}

void receive_watch_took(struct receive_watch *w, int64_t now_us)
{
    if (w->first_us == CLOCK_AFTER_UNKNOWN)
        w->first_us = now_us;
}

uint32_t receive_watch_sleep_ms(struct receive_watch *w, int64_t now_us, uint32_t interval_ms)
{
    if (!w->polling || interval_ms < 4 || w->first_us == CLOCK_AFTER_UNKNOWN ||
        now_us - w->first_us >= RECEIVE_SCATTER_US || now_us < w->first_us)
        return interval_ms;
    w->scatter = w->scatter * 1664525u + 1013904223u;
    uint32_t half = interval_ms / 2;
    return half + (w->scatter >> 16) % (interval_ms - half + 1);
}

void receive_watch_anchors(struct receive_watch *w, uint32_t anchors, int64_t now_us)
{
    if (anchors == w->anchors_seen)
        return;
    // The first start is the first datagram's, whose scatter runs already.
    if (w->anchors_seen != 0 && w->first_us != CLOCK_AFTER_UNKNOWN)
        w->first_us = now_us;
    w->anchors_seen = anchors;
}
