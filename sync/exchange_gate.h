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
 * to use it (the record: module/base/exchange_gate.h). The clock and the
 * marker are the platform's; no windows.h here.
 */
#ifndef SKYWEAVE_SYNC_EXCHANGE_GATE_H
#define SKYWEAVE_SYNC_EXCHANGE_GATE_H

#include <stdint.h>

#include "module/base/exchange_gate.h"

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
