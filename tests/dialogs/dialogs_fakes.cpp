// The rest of the module as the dialog test program sees it: every call is
// logged, the settings file is a record and a key table in memory.
#include "tests/dialogs/dialogs_fakes.h"

#include <windows.h>
#include <mutex>
#include <string.h>

#include "config/log.h"
#include "config/paths.h"
#include "config/settings.h"
#include "module/base/host_interface.h"
#include "module/base/process_state.h"
#include "module/startup.h"
#include "module/threads.h"
#include "sync/transport.h"

/* The start-up timer, which the start-up (not built into this test) defines. */
UINT_PTR startup_timer;

// Tests seed the file record and key table, run a command, then read back what the fakes recorded.
// State lives in statics and in the module's own globals, so fake_reset has to run before each
// scenario. The recorders share one mutex because a dialog and its driver work on different
// threads, and the readers return copies. Nothing here starts a thread or sends data: the fakes
// only note the call and set the few flags that callers look at.
struct settings_record fake_file_record;
std::map<std::string, uint32_t> fake_file_keys;

// Not recursive: log_call takes it too, so a fake must log first and lock afterwards, or it would
// deadlock on itself.
static std::mutex lock;
static std::vector<std::string> calls;
static std::vector<fake_save> saves;
static std::vector<std::vector<uint8_t>> sent;
static std::vector<fake_event> events;
static uint8_t globals[2048];

static void log_call(const std::string &what)
{
    std::lock_guard<std::mutex> g(lock);
    calls.push_back(what);
}

void fake_reset(void)
{
    std::lock_guard<std::mutex> g(lock);
    calls.clear();
    saves.clear();
    sent.clear();
    events.clear();
    fake_file_keys.clear();
    memset(&fake_file_record, 0, sizeof fake_file_record);
    memset(&settings, 0, sizeof settings);
    memset(globals, 0, sizeof globals);
    memset(datagram_buffer, 0, sizeof datagram_buffer);
    set_ready_flag(1);
    set_paused_state(0);
    set_run_flag(1);
    sync_worker.thread = NULL;
    module_instance = GetModuleHandleA(NULL);
    /* as after the first start-up: the paths are built */
    strcpy(settings_file_path, "C:\\skyweave\\skyweavemod.ini");
}

std::vector<std::string> fake_calls(void)
{
    // The return value is copied before the guard is released, so the caller can walk it while
    // further calls are logged.
    std::lock_guard<std::mutex> g(lock);
    return calls;
}
std::vector<fake_save> fake_saves(void)
{
    std::lock_guard<std::mutex> g(lock);
    return saves;
}
std::vector<std::vector<uint8_t>> fake_sent(void)
{
    std::lock_guard<std::mutex> g(lock);
    return sent;
}
std::vector<fake_event> fake_events(void)
{
    std::lock_guard<std::mutex> g(lock);
    return events;
}
void fake_set_clock(uint8_t hour, uint8_t minute)
{
    globals[GLOBALS_CLOCK_HOUR] = hour;
    globals[GLOBALS_CLOCK_MINUTE] = minute;
}

void load_settings(void)
{
    log_call("load");
    settings = fake_file_record;
}

void save_settings(uint32_t socket_id, uint32_t interval, uint32_t max_queued_packets,
                   int autostart_checked, int show_errors_checked, const char *force_every_text,
                   const char *force_rate_text)
{
    // Only the arguments are recorded. fake_file_record stays as it was, so a later load_settings
    // brings back the seeded values, not the saved ones.
    log_call("save");
    std::lock_guard<std::mutex> g(lock);
    saves.push_back({socket_id, interval, max_queued_packets, autostart_checked,
                     show_errors_checked, force_every_text, force_rate_text});
}

uint32_t read_settings_file_int(const char *section, const char *key, uint32_t def)
{
    std::lock_guard<std::mutex> g(lock);
    // Keys are seeded as "section/key" and matched with regard to case. A stored 0 is returned as
    // 0; the default serves only for an absent key.
    auto it = fake_file_keys.find(std::string(section) + "/" + key);
    return it == fake_file_keys.end() ? def : it->second;
}

void pause_threads(bool show_message)
{
    log_call(show_message ? "pause(message)" : "pause");
    set_paused_state(1);
}
void resume_threads(bool)
{
    log_call("resume");
    set_paused_state(0);
}
void stop_threads(void)
{
    log_call(std::string("stop run_flag=") + (run_flag.load() ? "1" : "0"));
}
bool module_threads_exist(void)
{
    return sync_worker.thread != NULL;
}
bool build_startup_paths(void)
{
    log_call("paths");
    return true;
}
void rearm_startup(void)
{
    log_call(startup_timer ? "rearm (a start-up timer left)" : "rearm");
    set_ready_flag(1);
    set_paused_state(0);
}
void worker_hold(struct worker *w)
{
    log_call(w == &sync_worker ? "hold sync" : "hold other");
}
void worker_release(struct worker *w)
{
    log_call(w == &sync_worker ? "release sync" : "release other");
}
void close_transport(void)
{
    log_call("close");
}
// The log file is not what these tests look at (tests/log does): its
// closing line is taken and dropped.
void log_closing(const char *)
{
}
int transport_send(void)
{
    log_call("send");
    std::lock_guard<std::mutex> g(lock);
    sent.emplace_back(datagram_buffer, datagram_buffer + DATAGRAM_SIZE);
    return DATAGRAM_SIZE;
}
void host_key_event(uint32_t event, uint32_t param)
{
    std::lock_guard<std::mutex> g(lock);
    events.push_back({event, param});
}
uint8_t *host_globals(void)
{
    return globals;
}
