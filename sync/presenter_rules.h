/*
 * The presenter's rules, without its thread or clock: on a client with
 * Smoothing 1 the sync thread hands every full datagram's position block
 * over (sync/position_handover.h) instead of writing it into the
 * globals block, and the presenter, a worker of its own, writes a predicted
 * block there SmoothingRate times a second (sync/presenter.h). This is what
 * it decides: the smoother's settings, the entry a datagram makes, feeding
 * the smoother from the hand-over, and the absolute deadlines it wakes on.
 *
 * Frames. Each presentation stands for its deadline: the block written is
 * the one predicted for the deadline (and, by the lead, for the middle of
 * the frame that begins there), however late the sleep ended, so the
 * frames are even. Once the server's clock is known from its stamps, the
 * deadlines lie on the server's grid of frames (multiples of the frame on
 * its clock): every client of one server then presents the same instants
 * at the same moments, and two side by side do not differ by the part of a
 * frame between their wakes.
 */
#ifndef SKYWEAVE_SYNC_PRESENTER_RULES_H
#define SKYWEAVE_SYNC_PRESENTER_RULES_H

#include <stdint.h>

#include "sync/position_handover.h"
#include "module/base/settings_record.h"
#include "sync/smoother.h"

/* Whether this PC presents (a client with Smoothing 1). */
bool client_presents(const struct settings_record *s);

/* The smoother's settings: the datagram period it starts from (2 x
   Interval, which it then learns from the blocks), each block predicted
   for the middle of its life at SmoothingRate, the default fit. */
struct smoothing_config presenter_smoothing_config(const struct settings_record *s);

/* One presentation's life at SmoothingRate (a loaded record's, 20..500), us. */
int64_t presenter_frame_us(uint32_t rate);

/* The instant a presentation at now_us stands for: its deadline, or now
   when the presenter woke more than a frame after it (it was held, or kept
   from running). */
int64_t presenter_frame_instant(int64_t deadline_us, int64_t now_us, int64_t frame_us);

/* The deadline after a presentation at now_us: a frame after the last one,
   so the rate holds on average whatever each sleep lasts; one left behind
   by more than a frame starts again from now. With the server's clock
   (local less server time, or null while unknown) it is the nearest
   instant of the server's grid of frames, always after the last one. */
int64_t presenter_next_deadline(int64_t deadline_us, int64_t now_us, int64_t frame_us,
                                const int64_t *server_offset_us);

/* The sleep, in whole milliseconds, for a deadline: rounded down, since a
   sleep lasts a little longer than asked; 0 when the deadline has come. */
unsigned long presenter_sleep_ms(int64_t deadline_us, int64_t now_us);

/* The entry of an 800-byte datagram received at arrival_us, after after_us
   (sync/clock_state.h: a time, or a mark): its block and, when it carries a
   valid one, the server's stamp. */
void handover_entry_of(const uint8_t *datagram, int64_t arrival_us, int64_t after_us,
                       struct handover_entry *out);

/* Every entry waiting in the hand-over, oldest first, into the smoother;
   how many there were. */
unsigned presenter_feed(struct smoother *s, const struct position_handover *h,
                        struct handover_reader *r);

#endif
