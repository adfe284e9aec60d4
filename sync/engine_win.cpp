// The sync thread: the engine's loop with its safe points (top of an
// iteration, the sleeps, a waiting receive), calling the platform-free rules
// and doing what they leave to the platform: send, receive, the follow-me and
// date/time hooks, and the close request after a shutdown datagram.
#include "sync/engine.h"

#include "module/base/host_interface.h"
#include "module/base/process_state.h"
#include "module/base/sync_log.h"
#include "sync/datetime_apply.h"
#include "sync/engine_rules.h"
#include "sync/exchange_gate.h"
#include "sync/followme.h"
#include "sync/presenter.h"
#include "sync/sender_rules.h"
#include "sync/status.h"
#include "sync/transport.h"

// The weather refresh state: the sync thread's own, made anew at every start
// of the thread (every start-up, Config...'s included), so that the first
// weather after one is always written.
static weather_state sync_weather;

static engine_context current_context(void)
{
    engine_context c;
    c.window = (sw_window)main_window;
    c.globals = host_globals();
    c.gate = &sync_gate;
    c.position_hand_over = presenter_hand_over_now();
    if (settings.WeatherRefresh) {
        c.weather = &sync_weather;
        c.now_ms = GetTickCount();
    }
    return c;
}

// One server iteration; false when the thread must end now.
static bool server_iteration(worker *self)
{
    if (!started_flag) {
        rig_status_server_round();
        // A blocking server has no sleep at its foot: idle without spinning.
        if (!settings.NonBlockingMode)
            return worker_sleep(self, settings.Interval ? settings.Interval : 1);
        return true;
    }
    engine_context c = current_context();
    note_position_copy();
    server_fill_datagram(&c);
    transport_send();
    rig_status_server_round(); // the clients' reports, never more than a round's worth
    // A non-blocking server sleeps Interval here and again at the loop's foot,
    // twice per datagram: one datagram every 2 x Interval ms, each data group
    // once in 20 x Interval (400 ms at the default 20). A polling client with
    // the same Interval sleeps once per receive attempt, so it looks twice for
    // every datagram sent: it takes datagrams faster than they come, and
    // its receive queue does not grow. A stamping server looks at its block
    // while it sleeps.
    return server_sleep(self, settings.Interval, false);
}

static void client_iteration(worker *self)
{
    int64_t began = presenter_receive_begins();
    int received = transport_receive(self);
    presenter_receive_ended(began, transport_found_nothing());
    if (received == RECEIVE_CUT_SHORT || (received < 0 && worker_pending(self)))
        return; // cut short (a hold, an end, a flood from elsewhere): to the safe point
    engine_context c = current_context();
    bool applies = started_flag && received == DATAGRAM_SIZE;
    enum client_action action = client_handle_datagram(&c, received);
    if (applies) {
        sync_log_count(&sync_log, LOG_APPLIED); // the log's count; nothing else
        rig_status_note_applied();
    }
    // The sender of the start datagram, or of the first full datagram while
    // started, becomes this client's server.
    if (sender_learns_from(started_flag, received, action))
        transport_accept_sender();
    switch (action) {
    case CLIENT_FOLLOWME_START:
        followme_start();
        break;
    case CLIENT_WEATHER_RESTART:
        weather_apply_restart();
        break;
    case CLIENT_SHUTDOWN:
        // Delivered without waiting: the close handling ends this very thread.
        PostMessageA(main_window, WM_CLOSE, 0, 0);
        break;
    case CLIENT_APPLY_DATETIME:
        apply_datetime();
        break;
    case CLIENT_NOTHING:
        break;
    }
    rig_status_after_receive(); // once a second, non-blocking, to the server it follows
}

DWORD WINAPI sync_thread_routine(LPVOID)
{
    worker *self = &sync_worker;
    datagram_buffer[DATAGRAM_TYPE] = 0;
    weather_state_reset(&sync_weather);
    exchange_gate_on_platform(&sync_gate);
    exchange_gate_thread_start(&sync_gate);
    for (;;) {
        if (!worker_safe_point(self))
            return 1;
        if (settings.Role != 0) {
            if (!server_iteration(self))
                return 1;
        } else {
            client_iteration(self);
        }
        // The loop's foot, both roles: the server's second sleep, a polling
        // client's only one (scattered while a presenter's mapping settles).
        if (settings.NonBlockingMode &&
            !(settings.Role != 0 ? server_sleep(self, settings.Interval, true)
                                 : worker_sleep(self, presenter_poll_sleep_ms(settings.Interval))))
            return 1;
        if (!run_flag)
            return 1;
    }
}
