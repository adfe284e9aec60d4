// The presenter thread and the sync thread's hand-over to it, over the
// platform's clock and the worker's sleeps (see presenter.h; the server's
// stamping is server_stamping_win.cpp).
#include "sync/presenter.h"

#include <string.h>

#include <atomic>

#include "config/log.h"
#include "module/base/counter_clock.h"
#include "module/base/host_interface.h"
#include "module/base/process_state.h"
#include "sync/presenter_rules.h"
#include "sync/receive_watch.h"

/* 0 at load. Writer UI: 1 once the start-up has started the presenter, 0
   before stop threads ends it. Read by sync: hand the block over, or write
   it into the globals block as without Smoothing. */
static std::atomic<uint32_t> presenting_flag(0);

/* Writer: the presenter thread; read by any (the rig's status report). */
static std::atomic<uint32_t> presentations_made(0);
static std::atomic<uint32_t> newest_miss_mm(0xFFFFFFFFu);
/* Writer: the presenter thread; read by sync: its clock mapping's starts. */
static std::atomic<uint32_t> mapping_anchors(0);

bool presenter_status(uint32_t *presentations, uint32_t *error_mm)
{
    if (!presenting_flag)
        return false;
    *presentations = presentations_made.load(std::memory_order_relaxed);
    *error_mm = newest_miss_mm.load(std::memory_order_relaxed);
    return true;
}

// How far the prediction missed the newest block, when a new one came.
static void note_miss(const smoother &s, unsigned fed, uint32_t *misses_seen)
{
    uint32_t mark = s.miss_count * SMOOTHING_MISSES + s.miss_next; // changes with every miss
    if (fed == 0 || s.miss_count == 0 || mark == *misses_seen)
        return;
    *misses_seen = mark;
    double m = s.miss_m[(s.miss_next + SMOOTHING_MISSES - 1) % SMOOTHING_MISSES];
    newest_miss_mm.store(m < 0 ? 0u : m > 4e6 ? 4000000000u : (uint32_t)(m * 1000 + 0.5),
                         std::memory_order_relaxed);
}

int64_t smoothing_clock_us(void)
{
    return counter_clock_us();
}

bool presenter_sleep_until(worker *self, int64_t deadline_us, int64_t now_us)
{
    // Whole milliseconds, rounded down. The worker's sleep of microseconds
    // was tried here and measured worse: the error and the bias against the
    // host moved by what the early wakes of whole milliseconds made up for
    // (bench/README.md, "The presenter's wakes to the microsecond").
    return worker_sleep(self, presenter_sleep_ms(deadline_us, now_us));
}

DWORD WINAPI presenter_thread_routine(LPVOID)
{
    worker *self = &presenter_worker;
    smoother s;
    smoothing_config config = presenter_smoothing_config(&settings);
    smoothing_init(&s, &config);
    handover_reader reader;
    handover_reader_start(&presenter_handover, &reader);
    const int64_t frame_us = presenter_frame_us(settings.SmoothingRate);
    int64_t deadline = smoothing_clock_us();
    presentations_made.store(0, std::memory_order_relaxed);
    newest_miss_mm.store(0xFFFFFFFFu, std::memory_order_relaxed);
    mapping_anchors.store(0, std::memory_order_relaxed);
    uint32_t misses_seen = 0;
    for (;;) {
        if (!worker_safe_point(self))
            return 1;
        note_miss(s, presenter_feed(&s, &presenter_handover, &reader), &misses_seen);
        mapping_anchors.store(s.clock.anchors, std::memory_order_relaxed);
        int64_t now = smoothing_clock_us();
        int64_t instant = presenter_frame_instant(deadline, now, frame_us);
        uint8_t block[POSITION_BLOCK_SIZE];
        uint8_t *globals = host_globals();
        if (globals && smoothing_present(&s, instant, block)) {
            memcpy(globals + GLOBALS_POSITION, block, POSITION_BLOCK_SIZE);
            presentations_made.fetch_add(1, std::memory_order_relaxed);
        }
        int64_t offset;
        bool aligned = smoothing_server_offset(&s, &offset);
        deadline = presenter_next_deadline(instant, now, frame_us, aligned ? &offset : nullptr);
        // One clock read a frame: the work since it is a few microseconds,
        // against a sleep counted in whole milliseconds.
        if (!presenter_sleep_until(self, deadline, now))
            return 1;
    }
}

// The sync thread's watch of its receives, while a presenter runs.
static receive_watch watch;

int64_t presenter_receive_begins(void)
{
    return presenting_flag && watch.polling ? smoothing_clock_us() : 0;
}

void presenter_receive_ended(int64_t began_us, bool found_nothing)
{
    if (presenting_flag)
        receive_watch_note(&watch, began_us, found_nothing);
}

uint32_t presenter_poll_sleep_ms(uint32_t interval_ms)
{
    if (!presenting_flag)
        return interval_ms;
    int64_t now = smoothing_clock_us();
    receive_watch_anchors(&watch, mapping_anchors.load(std::memory_order_relaxed), now);
    return receive_watch_sleep_ms(&watch, now, interval_ms);
}

// The sync thread, for each full datagram while started.
static void hand_over(const uint8_t *datagram)
{
    handover_entry e;
    int64_t now = smoothing_clock_us();
    handover_entry_of(datagram, now, receive_watch_after(&watch), &e);
    receive_watch_took(&watch, now);
    handover_put(&presenter_handover, &e);
}

void start_presenter(int priority)
{
    if (!client_presents(&settings))
        return;
    if (!worker_start(&presenter_worker, presenter_thread_routine)) {
        log_line("start-up: the presenter could not be started; positions are written as they come");
        return;
    }
    SetThreadPriority(presenter_worker.thread, priority);
    receive_watch_start(&watch, settings.NonBlockingMode != 0);
    presenting_flag = 1;
    log_line("start-up: the presenter runs, %u presentations a second",
             (unsigned)settings.SmoothingRate);
}

void end_presenter(void)
{
    presenting_flag = 0;
    worker_end(&presenter_worker);
    mapping_anchors.store(0, std::memory_order_relaxed);
}

position_hand_over_fn presenter_hand_over_now(void)
{
    return presenting_flag ? hand_over : nullptr;
}
