// The seven commands of the "&Skyweave" menu: the ready and role tests, the
// control datagrams (Start, Stop, Shutdown remotes), Pause / resume, the About
// box, and the hand-over to the two dialog commands.
#include "module/menu.h"

#include "config/dialogs/dialogs.h"
#include "config/reports.h"
#include "config/settings.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "module/threads.h"
#include "sync/transport.h"

// What a control datagram command does around letting the sync thread go.
struct control_steps {
    void (*before_release)(void);
    void (*after_release)(void);
};

static void set_started(void)
{
    set_started_flag(1);
}
static void clear_started(void)
{
    set_started_flag(0);
}
static void set_weather_resend(void)
{
    set_weather_resend_flag(1);
}

// The buffer and the socket are the sync thread's too: the datagram is written
// and sent only while that thread is held. Before the first start-up there is
// no thread to hold and the transport is closed, so the hold and the release
// are skipped and the send does nothing; whether there was a thread is taken
// once, so the release always matches the hold.
static void send_control_datagram(const struct menu_command *command,
                                  const struct control_steps *steps)
{
    bool held = sync_worker.thread != NULL;
    if (held)
        worker_hold(&sync_worker);
    sys.Sleep(100);
    datagram_buffer[DATAGRAM_TYPE] = command->packet_type;
    transport_send();
    sys.Sleep(command->final_wait_ms);
    if (steps->before_release)
        steps->before_release();
    if (held)
        worker_release(&sync_worker);
    if (steps->after_release)
        steps->after_release();
}

static void run_command(HWND window, const struct menu_command *command)
{
    static const struct control_steps start_steps = {set_started, set_weather_resend};
    static const struct control_steps stop_steps = {clear_started, NULL};
    static const struct control_steps no_steps = {NULL, NULL};

    switch (command->id) {
    case MENU_START:
        send_control_datagram(command, &start_steps);
        break;
    case MENU_STOP:
        send_control_datagram(command, &stop_steps);
        break;
    case MENU_PAUSE_RESUME:
        if (paused_state)
            resume_threads(true);
        else
            pause_threads(true);
        break;
    case MENU_UPDATE_DATETIME:
        datetime_command(window);
        break;
    case MENU_CONFIG:
        config_command(window);
        break;
    case MENU_SHUTDOWN_REMOTES:
        if (module_message_box(shutdown_question_text, MB_YESNO | MB_ICONQUESTION) == IDYES)
            send_control_datagram(command, &no_steps);
        break;
    case MENU_ABOUT:
        module_message_box(about_text, MB_OK | MB_ICONQUESTION);
        break;
    }
}

void menu_command(HWND window, WPARAM wparam)
{
    if ((WPARAM)(uint32_t)wparam != wparam)
        return;
    const struct menu_command *command = find_menu_command((uint32_t)wparam);
    if (!command)
        return;
    switch (command_verdict_for(command, ready_flag, settings.Role, inside_module_modal_loop())) {
    case COMMAND_DROPPED:
        break;
    case COMMAND_NOT_STARTED:
        not_started_report();
        break;
    case COMMAND_SERVER_ONLY:
        module_message_box(server_only_text, MB_OK | MB_ICONERROR);
        break;
    case COMMAND_RUNS:
        run_command(window, command);
        break;
    }
}
