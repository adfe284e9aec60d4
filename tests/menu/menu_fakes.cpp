// The rest of the module as the menu test program sees it: every call is
// logged with the state it found, nothing touches a thread or a socket.
#include "tests/menu/menu_fakes.h"

#include <string.h>

#include "config/dialogs/dialogs.h"
#include "config/log.h"
#include "config/reports.h"
#include "config/settings.h"
#include "module/base/process_state.h"
#include "module/menu.h"
#include "module/threads.h"
#include "sync/status.h"
#include "sync/transport.h"

static std::vector<std::string> calls;
static std::vector<fake_box> boxes;
static bool transport_open;
static int box_answer = IDOK;
static std::function<void(void)> while_box_open;

void fake_log_call(const std::string &what)
{
    calls.push_back(what);
}

void fake_reset(void)
{
    calls.clear();
    boxes.clear();
    transport_open = false;
    box_answer = IDOK;
    while_box_open = nullptr;
    memset(&settings, 0, sizeof settings);
    fake_worker_reset();
    memset(datagram_buffer, 0, sizeof datagram_buffer);
    set_ready_flag(1);
    set_paused_state(0);
    set_started_flag(0);
    set_weather_resend_flag(0);
}

std::vector<std::string> fake_calls(void)
{
    return calls;
}
std::vector<fake_box> fake_boxes(void)
{
    return boxes;
}
void fake_set_transport_open(bool open)
{
    transport_open = open;
}
void fake_set_box_answer(int answer)
{
    box_answer = answer;
}
void fake_set_while_box_open(std::function<void(void)> action)
{
    while_box_open = action;
}

std::string fake_flags_text(void)
{
    return std::string("started=") + (started_flag ? "1" : "0") +
           " resend=" + (weather_resend_flag ? "1" : "0");
}

void pause_threads(bool show_message)
{
    fake_log_call(show_message ? "pause(message)" : "pause");
    set_paused_state(1);
}
void resume_threads(bool show_message)
{
    fake_log_call(show_message ? "resume(message)" : "resume");
    set_paused_state(0);
}
void stop_threads(void)
{
    fake_log_call("stop_threads");
}
bool module_threads_exist(void)
{
    return sync_worker.thread != NULL;
}
void close_transport(void)
{
    fake_log_call("close_transport");
    transport_open = false;
}
// The log file is not what these tests look at (tests/log does): its
// closing line is taken and dropped.
void log_line(const char *, ...)
{
}

bool log_is_on(void)
{
    return false;
}

bool rig_status_read(struct rig_table *)
{
    return false;
}

void log_closing(const char *)
{
}
int transport_send(void)
{
    fake_log_call("send " + std::to_string(datagram_buffer[DATAGRAM_TYPE]) +
             (transport_open ? " open" : " closed") + (fake_sync_held() ? " held" : " unheld"));
    return transport_open ? DATAGRAM_SIZE : -1;
}
void not_started_report(void)
{
    fake_log_call("not_started_report");
}
void config_command(HWND window)
{
    fake_log_call(window == main_window ? "config_command(main)" : "config_command(other)");
}
void datetime_command(HWND window)
{
    fake_log_call(window == main_window ? "datetime_command(main)" : "datetime_command(other)");
}
/* Inside the modal loop of a box, as the real one is (modal_loops.h). */
int module_message_box(const char *text, UINT type)
{
    boxes.push_back({text, type});
    fake_log_call("box");
    if (while_box_open) {
        std::function<void(void)> action = while_box_open;
        while_box_open = nullptr;
        modal_loop_enter();
        action();
        modal_loop_leave();
    }
    return box_answer;
}
