/*
 * Smooth following on the platform (Smoothing 1). A client's presenter is a
 * worker of its own (`presenter_worker`): the start-up starts it after the
 * sync thread, pause holds it, stop threads ends it (before the host closes
 * and before the configuration dialog, after which the start-up starts it
 * again). It wakes on absolute deadlines SmoothingRate times a second, feeds
 * the smoother with what the sync thread handed over and writes the block to
 * present into the globals block, the only writer of bytes 1376-1411 while it
 * runs. A server with Smoothing 1 (or the rig key) stamps every datagram it
 * sends. The rules
 * are presenter_rules.h and server_stamping.h; the clock is
 * QueryPerformanceCounter in microseconds.
 */
#ifndef SKYWEAVE_SYNC_PRESENTER_H
#define SKYWEAVE_SYNC_PRESENTER_H

#include <windows.h>
#include <stdint.h>

#include "sync/engine_rules.h"

DWORD WINAPI presenter_thread_routine(LPVOID);

/* Start-up, after the sync thread: on a client with Smoothing 1 starts the
   presenter at the priority given. A failure is not reported; the sync
   thread then writes the blocks itself, as without Smoothing. */
void start_presenter(int priority);

/* Stop threads, once the sync thread has ended: ends the presenter. */
void end_presenter(void);

/* The sync thread's hand-over while a presenter runs, else null (the block
   goes into the globals block). */
position_hand_over_fn presenter_hand_over_now(void);

/* The sync thread, around each receive while a presenter runs: the clock
   before it, and after it whether it found nothing (what the hand-over then
   tells of when the next datagram came). */
int64_t presenter_receive_begins(void);
void presenter_receive_ended(int64_t began_us, bool found_nothing);
/* A polling client's sleep before its next receive, ms (Interval, scattered
   for a while after the first datagram while presenting:
   receive_watch_sleep_ms in sync/presenter_rules.h). */
uint32_t presenter_poll_sleep_ms(uint32_t interval_ms);

/* Server with Smoothing 1 or the rig key: the sync thread notes the copy
   time just before the copy; every send stamps the datagram buffer (first:
   the first send of this datagram, which takes the next sequence number).
   Nothing
   otherwise. */
void note_position_copy(void);
void stamp_outgoing_datagram(bool first);
/* With the rig key, a server seals every send after its stamp (sync/rig_key.h). */
void seal_outgoing_datagram(void);

/* The server's sleeps: a worker's sleep, in which a server with Smoothing 1
   looks at its position block now and then (sync/server_stamping.h); a hold
   or an end still cuts it short at once. The sleep before_copy (the one
   the position block is copied after) ends in close looks where the
   worker's sleeps are fine. */
bool server_sleep(struct worker *self, unsigned long ms, bool before_copy);

/* While a presenter runs: the presentations it has made since it started,
   and how far, in millimetres, its prediction missed the newest block
   (STATUS_NONE, 0xFFFFFFFF, before one); false while none runs. Any thread. */
bool presenter_status(uint32_t *presentations, uint32_t *error_mm);

/* The clock of the arrivals, the stamps and the presentations. */
int64_t smoothing_clock_us(void);

/* The presenter's sleep from now_us until its deadline, cut short by an end
   (false), parked by a hold: the whole milliseconds left, rounded down (at
   least 1). */
bool presenter_sleep_until(struct worker *self, int64_t deadline_us, int64_t now_us);

#endif
