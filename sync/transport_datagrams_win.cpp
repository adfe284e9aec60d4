// Moving datagrams over the open transport: send and receive always work on
// the datagram buffer, and a waiting receive is cut short by a hold or an end
// of the calling worker. A client's receive takes datagrams only from its
// server (sender_rules.h): anything else is received aside and dropped, and
// never touches the buffer. With LogFile the sync thread counts what it sends
// and receives and queues the few events worth a line (config/log.h); it
// never writes the log itself.
#include "sync/transport.h"

#include <string.h>

#include <atomic>

#include "config/log.h"
#include "config/settings.h"
#include "module/base/process_state.h"
#include "module/base/sync_log.h"
#include "module/base/system_calls_win.h"
#include "sync/presenter.h"
#include "sync/rig_key.h"
#include "sync/sender_rules.h"
#include "sync/transport_steps.h"

using transport_steps::using_ipx;

namespace {

// The part of a sender's address that names the PC: the IPv4 address, or the
// IPX network and node numbers. Its length.
size_t sender_key(const address_record &from, uint8_t key[SENDER_ADDRESS_MAX])
{
    if (using_ipx()) {
        memcpy(key, from.ipx.sa_netnum, 4);
        memcpy(key + 4, from.ipx.sa_nodenum, 6);
        return 10;
    }
    memcpy(key, &from.in.sin_addr, 4);
    return 4;
}

} // namespace

// The log's view of an address record: IPv4, or the IPX network and node.
static_assert((int)LOG_ADDRESS_MAX >= (int)SENDER_ADDRESS_MAX, "the log holds every sender key");
static_assert(LOG_KEY_CLOCK - LOG_KEY_UNKEYED == KEY_CLOCK - KEY_UNKEYED,
              "a counter for every reason of a refusal, in the same order");
static log_address log_address_of(const address_record &a)
{
    log_address r;
    memset(&r, 0, sizeof r);
    uint8_t key[SENDER_ADDRESS_MAX];
    r.length = (uint8_t)sender_key(a, key);
    memcpy(r.bytes, key, r.length);
    memcpy(&r.port, using_ipx() ? (const void *)&a.ipx.sa_socket : (const void *)&a.in.sin_port, 2);
    return r;
}

// The last network error (the sync thread's, and UI's while it holds it).
static std::atomic<int> last_network_error(0);

int transport_last_error(void)
{
    return last_network_error.load(std::memory_order_relaxed);
}

void transport_note_error(int code)
{
    last_network_error.store(code, std::memory_order_relaxed);
}

// One send, counted for the log.
static int send_to(const struct sockaddr *to, int to_length)
{
    int n = sys.sendto(transport.socket, (const char *)datagram_buffer, DATAGRAM_SIZE, 0, to,
                       to_length);
    if (n == SOCKET_ERROR)
        transport_note_error(WSAGetLastError());
    if (sync_log.on.load(std::memory_order_relaxed)) {
        if (n == SOCKET_ERROR) {
            int code = WSAGetLastError();
            address_record where;
            memset(&where, 0, sizeof where);
            memcpy(&where, to, (size_t)to_length < sizeof where ? (size_t)to_length : sizeof where);
            log_address a = log_address_of(where);
            log_note_write(&sync_log.last_send_error, &a, code);
            sync_log_count(&sync_log, LOG_SEND_ERRORS);
        } else {
            sync_log_count(&sync_log, LOG_SENT);
        }
    }
    return n == SOCKET_ERROR ? -1 : n;
}

int transport_send(void)
{
    if (transport.socket == INVALID_SOCKET)
        return -1;
    // One sequence number a datagram, however many clients it goes to; each
    // send its own time, and with the rig key its own seal, which sits in the
    // stamp.
    stamp_outgoing_datagram(true);
    seal_outgoing_datagram();
    if (transport.client_count == 0)
        return send_to(&transport.destination.generic, transport.address_length);
    // Each client in the list's order; one that fails does not stop the others.
    int best = -1;
    for (unsigned i = 0; i < transport.client_count; i++) {
        if (i > 0) {
            stamp_outgoing_datagram(false);
            seal_outgoing_datagram();
        }
        int n = send_to((const struct sockaddr *)&transport.clients[i], sizeof transport.clients[i]);
        if (n > best)
            best = n;
    }
    return best;
}

// The log's counts of one datagram received (length DATAGRAM_SIZE + 1 for one
// that was longer), and the event of the first one taken from the server.
static void log_received(const address_record &from, bool taken, int length)
{
    if (!sync_log.on.load(std::memory_order_relaxed))
        return;
    sync_log_count(&sync_log, LOG_RECEIVED);
    log_address a = log_address_of(from);
    if (!taken) {
        sync_log_count(&sync_log, LOG_REFUSED);
        log_note_write(&sync_log.last_refused, &a, 0);
        return;
    }
    bool first = sync_log_read(&sync_log, LOG_TAKEN) == 0;
    sync_log_count(&sync_log, LOG_TAKEN);
    if (length < DATAGRAM_SIZE)
        sync_log_count(&sync_log, LOG_TOO_SHORT);
    else if (length > DATAGRAM_SIZE)
        sync_log_count(&sync_log, LOG_TOO_LONG);
    if (first) {
        log_event e;
        memset(&e, 0, sizeof e);
        e.tick = GetTickCount();
        e.kind = LOG_EVENT_FIRST_DATAGRAM;
        e.packet_type = transport.aside[0];
        e.length = length;
        e.from = a;
        log_queue_push(&sync_log.queue, &e);
    }
}

enum { RECEIVED_NOTHING = -2, RECEIVED_ASIDE = -3 };

// A keyed client's refusal of what it received, counted by its reason, with
// the sender of the last one that was not sealed with this key.
static void log_key_refusal(const address_record &from, enum key_verdict v)
{
    if (!sync_log.on.load(std::memory_order_relaxed))
        return;
    sync_log_count(&sync_log, LOG_RECEIVED);
    sync_log_count(&sync_log, (log_counter)(LOG_KEY_UNKEYED + (v - KEY_UNKEYED)));
    if (v == KEY_UNKEYED || v == KEY_FORGED) {
        log_address a = log_address_of(from);
        log_note_write(&sync_log.last_key_failure, &a, (int32_t)v);
    }
}

// The last receive's answer was that nothing was waiting (the sync thread's).
static bool found_nothing;

bool transport_found_nothing(void)
{
    return found_nothing;
}

// One receive, aside first: only a datagram from the server (or from anyone
// while none is known) goes into the datagram buffer, its sender into the
// last sender. A datagram longer than the buffer fails the receive and leaves
// its first 800 bytes in the buffer, as a direct receive would.
static int receive_once(void)
{
    address_record from;
    memset(&from, 0, sizeof from);
    int length = transport.address_length > 0 ? transport.address_length : (int)sizeof from;
    int n = sys.recvfrom(transport.socket, (char *)transport.aside, DATAGRAM_SIZE, 0,
                         &from.generic, &length);
    int error = n == SOCKET_ERROR ? WSAGetLastError() : 0;
    found_nothing = n == SOCKET_ERROR && error == WSAEWOULDBLOCK;
    if (n == SOCKET_ERROR && error != WSAEWOULDBLOCK && error != WSAEMSGSIZE)
        transport_note_error(error);
    if (n == SOCKET_ERROR && error != WSAEMSGSIZE)
        return error == WSAEWOULDBLOCK ? (int)RECEIVED_NOTHING : -1;
    uint8_t key[SENDER_ADDRESS_MAX];
    size_t key_length = sender_key(from, key);
    bool taken = settings.Role != 0 ||
                 sender_filter_accepts(&transport.server_filter, key, key_length);
    // With the rig key, only what it authenticates is taken, whoever sent it.
    if (taken && settings.Role == 0 && rig_key_in_use()) {
        enum key_verdict v = rig_key_judge(transport.aside, n == SOCKET_ERROR ? DATAGRAM_SIZE + 1 : n);
        if (v != KEY_ACCEPTED) {
            log_key_refusal(from, v);
            return RECEIVED_ASIDE;
        }
    }
    log_received(from, taken, n == SOCKET_ERROR ? DATAGRAM_SIZE + 1 : n);
    if (!taken)
        return RECEIVED_ASIDE;
    memcpy(datagram_buffer, transport.aside, n == SOCKET_ERROR ? (size_t)DATAGRAM_SIZE : (size_t)n);
    memcpy(&transport.last_sender, &from, sizeof transport.last_sender);
    return n == SOCKET_ERROR ? -1 : n;
}

void transport_accept_sender(void)
{
    // A keyed client follows what its key authenticates, not an address: a
    // run replayed from elsewhere must not keep the real server out.
    if (rig_key_in_use())
        return;
    uint8_t key[SENDER_ADDRESS_MAX];
    size_t key_length = sender_key(transport.last_sender, key);
    bool known = transport.server_filter.known;
    sender_filter_learn(&transport.server_filter, key, key_length);
    if (!known && transport.server_filter.known && sync_log.on.load(std::memory_order_relaxed)) {
        log_event e;
        memset(&e, 0, sizeof e);
        e.tick = GetTickCount();
        e.kind = LOG_EVENT_SERVER_LEARNED;
        e.from = log_address_of(transport.last_sender);
        log_queue_push(&sync_log.queue, &e);
    }
}

enum readiness { TRY_RECEIVE, NOTHING_YET, HOLD_OR_END, WAIT_IN_ERROR };

// A blocking client, before each receive: waits until the socket may hold a
// datagram (the event taken, or select's answer) or a hold or an end of the
// worker comes (its wake event).
static readiness wait_readable(struct worker *self)
{
    if (transport.readable != WSA_INVALID_EVENT) {
        HANDLE objects[2] = {transport.readable, self ? self->wake : NULL};
        DWORD r = sys.WaitForMultipleObjects(self ? 2 : 1, objects, FALSE, INFINITE);
        return r == WAIT_OBJECT_0 ? TRY_RECEIVE : r == WAIT_OBJECT_0 + 1 ? HOLD_OR_END : WAIT_IN_ERROR;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(transport.socket, &set);
    timeval wait = {0, 50000};
    return sys.select(0, &set, NULL, NULL, &wait) > 0 ? TRY_RECEIVE : NOTHING_YET;
}

int transport_receive(struct worker *self)
{
    if (transport.socket == INVALID_SOCKET) {
        // Nothing to wait on: behave like an empty receive, but do not spin.
        if (!settings.NonBlockingMode && self)
            sys.WaitForSingleObject(self->wake, 50);
        return -1;
    }
    // A hold or an end is looked for before every datagram taken, whoever
    // sent it, so that a flood from elsewhere cannot keep the worker from
    // its safe point; nor does one receive drain more than its share of it.
    // Nor does a run of datagrams that are already waiting keep it from
    // giving the processor up: one that lasts its bound pauses first.
    int foreign = 0;
    for (;;) {
        if (!settings.NonBlockingMode) {
            if (worker_pending(self) || foreign == FOREIGN_DRAIN_MAX)
                return RECEIVE_CUT_SHORT;
            int64_t start = smoothing_clock_us();
            if (busy_run_pause_due(&transport.busy, start,
                                   worker_pace_of(&settings, WORKER_SYNC).longest_busy_ms)) {
                if (!worker_sleep(self, WORKER_SHORTEST_WAIT_MS))
                    return RECEIVE_CUT_SHORT;
                transport.busy.since_us = smoothing_clock_us();
                continue;
            }
            readiness ready = wait_readable(self);
            busy_run_waited(&transport.busy, start, smoothing_clock_us());
            if (ready == HOLD_OR_END)
                return RECEIVE_CUT_SHORT;
            if (ready == WAIT_IN_ERROR)
                return -1;
            if (ready == NOTHING_YET)
                continue;
        }
        int n = receive_once();
        if (n >= 0)
            return n;
        if (n == -1 || settings.NonBlockingMode)
            return -1;
        if (n == RECEIVED_ASIDE)
            foreign++; // someone else's: wait on for the server's next one
        // RECEIVED_NOTHING: the socket is drained (the event was set for a
        // datagram taken since); wait again.
    }
}
