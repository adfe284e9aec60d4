// frame_bench.exe: what one of the presenter's frames costs, piece by piece,
// with the module's own code linked in from its objects. Two parts:
//   - each piece of a frame alone, called back to back COUNT times on a
//     smoother that follows a flying server (a stamped block every 40 ms,
//     60 m/s): the clock reads, the safe point, the feed with nothing new,
//     the presentation, the 36-byte write, the server's offset, the deadline,
//     and what a datagram adds (the sync thread's entry and put, the
//     presenter's take and sample); warm, so the least each costs;
//   - the presenter's loop itself on a worker of this process for SECONDS at
//     RATE presentations a second, a datagram handed over every 40 ms from
//     the main thread as the sync thread does: the frames a second, and the
//     wall time of a frame's work after each wake (cold, as it runs).
// Every time is QueryPerformanceCounter; under Wine the processor time of a
// thread has only the 10 ms ticks of Linux, so a sleep's own cost is the
// bench driver's (sleep_bench.exe, read from the outside).
//   frame_bench COUNT RATE SECONDS [frame|bare]
// With a last word, the loop runs without its timing, as the presenter's
// (`frame`) or only sleeping as it does (`bare`), for the processor time of
// the process to be read from the outside.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "bench/percentile.h"
#include "bench/programs/bench_win32.h"
#include "module/base/datagram.h"
#include "module/base/worker.h"
#include "sync/position_handover.h"
#include "sync/presenter.h"
#include "sync/presenter_rules.h"
#include "sync/smoother.h"
#include "sync/stamp_layout.h"

namespace {

const int64_t PERIOD_US = 40000, SERVER_BEHIND_US = 123456789;
volatile uint8_t globals_block[64];
volatile int64_t sink;

// The clock as it was read before: the frequency asked for every time.
int64_t clock_asking_frequency(void)
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    int64_t f = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
    return now.QuadPart / f * 1000000 + now.QuadPart % f * 1000000 / f;
}

// The n-th block of a flight north at 60 m/s, and its datagram, stamped.
void flight_block(uint32_t n, uint8_t block[SMOOTHING_BLOCK])
{
    int64_t ch[SMOOTHING_CHANNELS] = {0, 0, (int64_t)1000 << 32, 0, 0, 0};
    ch[SMOOTHING_LAT] = (int64_t)(60.0 * PERIOD_US / 1e6 * n * 4294967296.0);
    channel_pack(ch, block);
}

void flight_datagram(uint32_t n, int64_t local_us, uint8_t datagram[DATAGRAM_SIZE])
{
    memset(datagram, 0, DATAGRAM_SIZE);
    flight_block(n, datagram + DATAGRAM_POSITION);
    stamp_write(datagram, n, (uint64_t)(local_us - SERVER_BEHIND_US));
}

// A smoother that has followed the flight for a second, up to local_us.
void following(smoother *s, uint32_t rate, int64_t local_us)
{
    smoothing_config c = {PERIOD_US, smoothing_lead_us(rate, true), 0};
    smoothing_init(s, &c);
    for (uint32_t n = 0; n < 25; n++) {
        int64_t t = local_us - (int64_t)(25 - n) * PERIOD_US;
        uint8_t block[SMOOTHING_BLOCK];
        flight_block(n, block);
        sample_stamp st = {n, (uint64_t)(t - 500 - SERVER_BEHIND_US), 0, 0, true};
        smoothing_sample_after(s, block, t, CLOCK_AFTER_PROMPT, &st);
    }
}

typedef void (*piece_fn)(int i);
smoother warm;
worker bare; // no thread: every safe point finds nothing to do
position_handover handover;
handover_reader reader;
uint8_t datagrams[64][DATAGRAM_SIZE];
int64_t base_us;
uint32_t rate_asked;

void piece_qpf(int)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    sink = f.QuadPart;
}
void piece_qpc(int)
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    sink = t.QuadPart;
}
void piece_clock_old(int) { sink = clock_asking_frequency(); }
void piece_clock(int) { sink = smoothing_clock_us(); }
void piece_safe_point(int) { sink = worker_safe_point(&bare); }
void piece_feed_empty(int) { sink = presenter_feed(&warm, &handover, &reader); }
void piece_present(int i)
{
    uint8_t b[SMOOTHING_BLOCK];
    sink = smoothing_present(&warm, base_us + (int64_t)(i % 4) * 1000, b);
}
void piece_write(int i)
{
    uint8_t b[SMOOTHING_BLOCK];
    memset(b, i, sizeof b);
    memcpy((void *)globals_block, b, sizeof b);
}
void piece_offset(int)
{
    int64_t o;
    sink = smoothing_server_offset(&warm, &o) ? o : 0;
}
void piece_deadline(int i)
{
    int64_t frame = presenter_frame_us(rate_asked), offset = SERVER_BEHIND_US;
    int64_t now = base_us + i, instant = presenter_frame_instant(base_us, now, frame);
    sink = presenter_next_deadline(instant, now, frame, &offset) + presenter_sleep_ms(base_us + 7777, now);
}
void piece_entry_put(int i)
{
    handover_entry e;
    handover_entry_of(datagrams[i % 64], base_us + i, CLOCK_AFTER_PROMPT, &e);
    handover_put(&handover, &e);
}
void piece_sample(int i)
{
    // the smoother's work for one more block of the flight
    uint32_t n = 25 + (uint32_t)i;
    int64_t t = base_us + (int64_t)i * PERIOD_US;
    uint8_t block[SMOOTHING_BLOCK];
    flight_block(n, block);
    sample_stamp st = {n, (uint64_t)(t - 500 - SERVER_BEHIND_US), 0, 0, true};
    smoothing_sample_after(&warm, block, t, CLOCK_AFTER_PROMPT, &st);
}
void piece_block_only(int i)
{
    uint8_t block[SMOOTHING_BLOCK];
    flight_block(25 + (uint32_t)i, block);
    sink = block[3];
}

double time_piece(piece_fn f, int count)
{
    int warm_up = count / 10; // then on from there: a piece's calls go on in time
    for (int i = 0; i < warm_up; i++)
        f(i);
    double t0 = bench_now_us();
    for (int i = warm_up; i < warm_up + count; i++)
        f(i);
    return (bench_now_us() - t0) * 1000.0 / count; // ns
}

// ---- the loop, as the presenter runs it -------------------------------------

worker live;
volatile LONG live_frames;
std::vector<double> work_us;
double live_seconds;
double piece_sum_us[6], fed_sum_us;
unsigned fed_frames;

// What each loop starts from: a smoother following at the rate asked, a
// reader of the hand-over, the frame and the first deadline.
struct loop_start {
    smoother s;
    handover_reader r;
    int64_t frame_us;
    int64_t deadline;
};

void start_loop(loop_start *l)
{
    following(&l->s, rate_asked, smoothing_clock_us());
    handover_reader_start(&handover, &l->r);
    l->frame_us = presenter_frame_us(rate_asked);
    l->deadline = smoothing_clock_us();
}

DWORD WINAPI live_loop(LPVOID)
{
    worker *self = &live;
    loop_start l;
    start_loop(&l);
    for (;;) {
        double t[7];
        t[0] = bench_now_us();
        if (!worker_safe_point(self))
            return 0;
        unsigned fed = presenter_feed(&l.s, &handover, &l.r);
        t[1] = bench_now_us();
        int64_t now = smoothing_clock_us();
        t[2] = bench_now_us();
        int64_t instant = presenter_frame_instant(l.deadline, now, l.frame_us);
        uint8_t block[SMOOTHING_BLOCK];
        bool made = smoothing_present(&l.s, instant, block);
        t[3] = bench_now_us();
        if (made)
            memcpy((void *)globals_block, block, SMOOTHING_BLOCK);
        t[4] = bench_now_us();
        int64_t offset;
        bool aligned = smoothing_server_offset(&l.s, &offset);
        l.deadline = presenter_next_deadline(instant, now, l.frame_us, aligned ? &offset : nullptr);
        t[5] = bench_now_us();
        int64_t before_sleep = smoothing_clock_us();
        t[6] = bench_now_us();
        if (work_us.size() < work_us.capacity()) {
            work_us.push_back(t[6] - t[0]);
            for (int i = 0; i < 6; i++)
                piece_sum_us[i] += t[i + 1] - t[i];
            if (fed)
                fed_sum_us += t[1] - t[0], fed_frames++;
        }
        InterlockedIncrement(&live_frames);
        if (!presenter_sleep_until(self, l.deadline, before_sleep))
            return 0;
    }
}

// The same loop without its timing (`frame`), and one that only sleeps as
// it does (`bare`): run side by side, read from the outside (the processor
// time of each process), their difference is what a frame's work costs
// after a wake, cold as it comes.
bool bare_loop;

DWORD WINAPI quiet_loop(LPVOID)
{
    worker *self = &live;
    loop_start l;
    start_loop(&l);
    for (;;) {
        if (!worker_safe_point(self))
            return 0;
        int64_t now = smoothing_clock_us();
        if (bare_loop) {
            l.deadline = presenter_next_deadline(l.deadline, now, l.frame_us, nullptr);
        } else {
            presenter_feed(&l.s, &handover, &l.r);
            int64_t instant = presenter_frame_instant(l.deadline, now, l.frame_us);
            uint8_t block[SMOOTHING_BLOCK];
            if (smoothing_present(&l.s, instant, block))
                memcpy((void *)globals_block, block, SMOOTHING_BLOCK);
            int64_t offset;
            bool aligned = smoothing_server_offset(&l.s, &offset);
            l.deadline = presenter_next_deadline(instant, now, l.frame_us, aligned ? &offset : nullptr);
        }
        InterlockedIncrement(&live_frames);
        if (!presenter_sleep_until(self, l.deadline, now))
            return 0;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        printf("usage: frame_bench COUNT RATE SECONDS [frame|bare]\n");
        return 2;
    }
    int count = atoi(argv[1]);
    rate_asked = (uint32_t)atoi(argv[2]);
    int seconds = atoi(argv[3]);
    if (count < 100 || rate_asked < 20 || rate_asked > 500 || seconds < 1)
        return 2;
    base_us = smoothing_clock_us();
    for (uint32_t n = 0; n < 64; n++)
        flight_datagram(25 + n, base_us + (int64_t)n * PERIOD_US, datagrams[n]);
    following(&warm, rate_asked, base_us);
    handover_reader_start(&handover, &reader);
    struct {
        const char *name;
        piece_fn f;
    } pieces[] = {{"QueryPerformanceFrequency", piece_qpf},
                  {"QueryPerformanceCounter", piece_qpc},
                  {"clock_asking_frequency", piece_clock_old},
                  {"smoothing_clock_us", piece_clock},
                  {"worker_safe_point", piece_safe_point},
                  {"presenter_feed_nothing_new", piece_feed_empty},
                  {"smoothing_present", piece_present},
                  {"write_36_bytes", piece_write},
                  {"smoothing_server_offset", piece_offset},
                  {"deadline_and_sleep_ms", piece_deadline},
                  {"datagram_entry_and_put", piece_entry_put},
                  {"making_a_block (less from the next)", piece_block_only},
                  {"block_made_and_sampled", piece_sample}};
    for (auto &p : pieces) {
        bool sampling = p.f == piece_sample; // the follower goes on from base_us
        if (sampling)
            following(&warm, rate_asked, base_us);
        printf("piece %s ns=%.1f\n", p.name, time_piece(p.f, count));
        if (sampling)
            following(&warm, rate_asked, base_us);
    }

    bool quiet = argc == 5;
    bare_loop = quiet && strcmp(argv[4], "bare") == 0;
    work_us.reserve((size_t)seconds * rate_asked + 1000);
    if (!worker_start(&live, quiet ? quiet_loop : live_loop)) {
        printf("frame_bench: no worker\n");
        return 1;
    }
    double t0 = bench_now_us();
    for (uint32_t n = 0; bench_now_us() - t0 < seconds * 1e6; n++) {
        uint8_t d[DATAGRAM_SIZE];
        flight_datagram(100 + n, smoothing_clock_us(), d);
        handover_entry e;
        handover_entry_of(d, smoothing_clock_us(), CLOCK_AFTER_PROMPT, &e);
        handover_put(&handover, &e);
        Sleep(PERIOD_US / 1000);
    }
    LONG frames = live_frames;
    live_seconds = (bench_now_us() - t0) / 1e6;
    worker_end(&live);
    double sum = 0;
    for (double w : work_us)
        sum += w;
    printf("loop rate=%u frames_per_s=%.1f work_us_mean=%.2f work_us_p50=%.2f work_us_p90=%.2f\n",
           (unsigned)rate_asked, frames / live_seconds, work_us.empty() ? 0 : sum / work_us.size(),
           bench_percentile(work_us, 0.5), bench_percentile(work_us, 0.9));
    const char *names[6] = {"safe_point_and_feed", "clock", "present", "write", "offset_and_deadline",
                            "clock_and_sleep_ms"};
    for (int i = 0; i < 6; i++)
        printf("loop piece %s us_mean=%.2f\n", names[i], work_us.empty() ? 0 : piece_sum_us[i] / work_us.size());
    printf("loop frames_with_a_datagram=%u their_feed_us_mean=%.2f\n", fed_frames,
           fed_frames ? fed_sum_us / fed_frames : 0);
    fflush(stdout);
    ExitProcess(0);
}
