// The server's stamping on the platform: the copy's time, the stamp of each
// send, and the sync thread's sleeps that look at the position block
// (see server_stamping.h and presenter.h).
#include "sync/presenter.h"

#include "module/base/host_interface.h"
#include "module/base/process_state.h"
#include "sync/rig_key.h"
#include "sync/server_stamping.h"

// A server stamps with Smoothing 1, and always with the rig key, whose seal
// sits in the stamp.
static bool stamping(void)
{
    return server_stamps(&settings) || (settings.Role != 0 && rig_key_in_use());
}

void note_position_copy(void)
{
    if (stamping())
        server_stamp_note_copy((uint64_t)smoothing_clock_us());
}

void stamp_outgoing_datagram(bool first)
{
    if (stamping())
        server_stamp_datagram(datagram_buffer, (uint64_t)smoothing_clock_us(), first);
}

void seal_outgoing_datagram(void)
{
    if (settings.Role != 0 && rig_key_in_use())
        rig_key_seal(datagram_buffer); // after the stamp, which the seal sits in
}

// A look at the position block in the globals block: a compare of its 36
// bytes with the last ones seen.
static void look(uint64_t now_us)
{
    const uint8_t *globals = host_globals();
    if (globals)
        server_stamp_look(globals + GLOBALS_POSITION, now_us);
}

bool server_sleep(struct worker *self, unsigned long ms, bool before_copy)
{
    if (ms == 0 || !started_flag || !server_looks(&settings))
        return worker_sleep(self, ms);
    // The sleep in pieces, each a worker's sleep (a wait on the request word,
    // so that a hold or an end is seen at once), ending at a look, until the
    // whole sleep is done by the clock. Before a copy, where the sleeps are
    // fine enough and the host writes faster than its grid serves, the last
    // moments are looked at closely: the copied block's own time is then
    // known within a fraction of a millisecond.
    const int64_t end = smoothing_clock_us() + (int64_t)ms * 1000;
    int64_t fine = before_copy && worker_sleeps_finely(self) ? server_stamp_fine_before_copy_us() : 0;
    const int64_t fine_from = fine > 0 ? end - fine : end;
    for (;;) {
        int64_t now = smoothing_clock_us();
        bool closely = now >= fine_from;
        if (end - now < (closely ? (int64_t)LOOKS_FINE_US / 2 : 500))
            return true;
        int64_t next = (int64_t)server_stamp_next_look((uint64_t)now);
        if (closely && next > now + LOOKS_FINE_US)
            next = now + LOOKS_FINE_US;
        if (!closely && next > fine_from)
            next = fine_from;
        bool looks = next < end;
        int64_t until = looks ? next : end;
        bool slept;
        if (closely || until == fine_from) {
            slept = worker_sleep_us(self, (unsigned long)(until > now ? until - now : 0));
        } else {
            unsigned long piece = (unsigned long)((until - now + 500) / 1000);
            slept = worker_sleep(self, piece ? piece : 1);
        }
        if (!slept)
            return false;
        if (looks)
            look((uint64_t)smoothing_clock_us());
    }
}
