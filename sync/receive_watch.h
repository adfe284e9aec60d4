/*
 * The sync thread's watch of a polling client's receives, while a
 * presenter runs: what it knows of when each datagram came, and how it
 * paces its receives while the presenter's clock mapping settles. Only the
 * sync thread touches it.
 */
#ifndef SKYWEAVE_SYNC_RECEIVE_WATCH_H
#define SKYWEAVE_SYNC_RECEIVE_WATCH_H

#include <stdint.h>

#include "sync/clock_state.h"

/* What the sync thread knows of when each datagram came: a polling client,
   that it came after the start of its last receive that found nothing; a
   waiting client, that it woke on it. */
struct receive_watch {
    bool polling;
    int64_t last_empty_us; /* CLOCK_AFTER_UNKNOWN until a receive finds nothing */
    int64_t first_us;      /* when it took its first datagram; CLOCK_AFTER_UNKNOWN: none yet */
    uint32_t scatter;      /* the scattered sleeps' pseudo-random state */
    uint32_t anchors_seen; /* the presenter's mapping's anchors last heard of */
};
void receive_watch_start(struct receive_watch *w, bool polling);
/* A receive begun at started_us that found nothing waiting, or not. */
void receive_watch_note(struct receive_watch *w, int64_t started_us, bool found_nothing);
/* The after_us of the datagram the last receive took. */
int64_t receive_watch_after(const struct receive_watch *w);
/* A datagram taken at now_us. */
void receive_watch_took(struct receive_watch *w, int64_t now_us);

/* A polling client's sleep before its next receive, ms. Its receives every
   Interval may keep one phase to the sends (every 2 x Interval) for
   seconds, and then its last empty receive and the one that took the
   datagram stay an Interval apart around every arrival: the mapping's
   window cannot close. So for RECEIVE_SCATTER_US after its first datagram
   it sleeps a pseudo-random whole number of ms from Interval / 2 to
   Interval, which puts its receives at every phase of the sends; then
   Interval again. A waiting client, or an Interval under 4, is not paced
   here. */
enum { RECEIVE_SCATTER_US = 1500000 };
uint32_t receive_watch_sleep_ms(struct receive_watch *w, int64_t now_us, uint32_t interval_ms);

/* The presenter's clock mapping started again from a new clock (`anchors`
   its count of starts, sync/clock_state.h): another server, or a clock
   step. Its window is as wide as at the first datagram, so the sleeps are
   scattered again, for RECEIVE_SCATTER_US from now_us. */
void receive_watch_anchors(struct receive_watch *w, uint32_t anchors, int64_t now_us);

#endif
