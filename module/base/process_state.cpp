// Every mutable global of the module, with its value at load (see
// process_state.h for who owns and writes each). Builds in both trees; the
// Win32 part only in the Win32 one.
#include "module/base/process_state.h"

#if defined(_WIN32)
#include "module/base/system_calls_win.h"
#endif

static constexpr struct settings_record initial_settings(void)
{
    struct settings_record r = {};
    r.Role = 1;
    r.MulticastTTL = MULTICAST_TTL_DEFAULT; /* a save before any load writes its default */
    r.SmoothingRate = SMOOTHING_RATE_DEFAULT;
    return r;
}
/* Role 1, MulticastTTL 1 and SmoothingRate 100, everything else 0 */
struct settings_record settings = initial_settings();
uint8_t datagram_buffer[DATAGRAM_SIZE];
struct library_entry_table library_entries;
char settings_directory[MODULE_PATH_SIZE];
char settings_file_path[MODULE_PATH_SIZE];
char library_path[MODULE_PATH_SIZE];

std::atomic<uint32_t> ready_flag(1);
std::atomic<uint32_t> paused_state(0);
std::atomic<uint32_t> started_flag(0);
std::atomic<uint32_t> run_flag(1);
std::atomic<uint32_t> shutdown_requested_flag(0);
std::atomic<uint32_t> weather_resend_flag(0);
std::atomic<uint32_t> raining_state(0);
std::atomic<int32_t> modal_loop_depth(0);

#if defined(_WIN32)
static void signal_started(void)
{
    HANDLE event = started_flag_event();
    if (event)
        SetEvent(event);
}
#else
static void signal_started(void) {} /* no thread waits for it in this tree */
#endif

void set_started_flag(bool value)
{
    if (started_flag.exchange(value ? 1u : 0u) == 0 && value)
        signal_started();
}

#if defined(_WIN32)

HINSTANCE module_instance;
HWND main_window;
HMODULE library_handle;

struct worker sync_worker;
struct worker force_update_worker;
struct worker weather_apply_worker;
struct worker presenter_worker;

static std::atomic<HANDLE> started_event(NULL);

HANDLE started_flag_event(void)
{
    HANDLE event = started_event.load();
    if (event)
        return event;
    // Two threads may get here at once: one event is kept, the other closed.
    HANDLE made = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (!made)
        return NULL;
    if (!started_event.compare_exchange_strong(event, made)) {
        CloseHandle(made);
        return event;
    }
    return made;
}

void close_started_flag_event(void)
{
    HANDLE event = started_event.exchange(NULL);
    if (event)
        CloseHandle(event);
}

struct system_call_table sys = SYSTEM_CALL_TABLE_REAL;
struct system_call_codes system_call_fault_codes;

#endif
