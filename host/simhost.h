// Shared state and entry points of the stand-in simulator host simhost.exe.
// One instance of everything per process; the files sh_*.cpp each own one job.
#ifndef SKYWEAVE_HOST_SIMHOST_H
#define SKYWEAVE_HOST_SIMHOST_H
#include <windows.h>
#include <stdint.h>
#include <string>
#include <vector>
#include "host/keystate.h"

struct SimOptions {
    int control_port;       // -1: no control channel
    int menu_delay_ms;
    int view_delay_ms;
    int menu_items;
    int flight;             // scripted flight on
    int flight_tour;        // the tour instead of the circuit (`--flight tour`)
    int flight_period_ms;
    int watch_period_ms;    // the position watcher's period; 0: no watcher
    int flight_held;        // the flight model waits for `flight on` (`--flight-held`)
    std::string sample_file;   // the position sampler's file (`--sample-file`), "" for none
    int shared_desktop;     // stay on the default desktop
    std::string auto_answer;   // message box policy at start, e.g. "yes,ok"
    std::string main_class;    // of the main window, "FS98MAIN" unless asked otherwise
    std::string view_class;    // of the view window, "FS98CHILD" unless asked otherwise
};

extern SimOptions g_opt;
extern HINSTANCE g_inst;
extern HWND g_main;          // class g_opt.main_class ("FS98MAIN")
extern HWND g_view;          // class g_opt.view_class ("FS98CHILD"), once created
extern HWND g_ctl;           // hidden window of the UI thread for marshalled work
extern DWORD g_ui_thread;
extern unsigned char g_globals[GLOB_SIZE];
extern volatile LONG g_phase;   // 0 loading, 1 modules loaded, 2 menu, 3 view, 4 closing
extern volatile LONG g_shutdowns;  // recorded ExitWindowsEx calls

// sh_clock.cpp: the machine-wide clock (QueryPerformanceCounter; under Wine
// CLOCK_MONOTONIC_RAW in 100 ns ticks).
int64_t clock_ticks(void);
double clock_ms_of(int64_t ticks);
std::string clock_text(int64_t ticks);   // "12345.678901" ms

// sh_log.cpp: simhost.log in the host folder, one line per event, flushed.
void slog_open(void);
void slog(const char *fmt, ...);
void slog_close(void);

// sh_panels.cpp: panels service, key events and their log, globals.
void panels_init(void);
void **panels_table(void);
void sim_state(SimState *out);
uint32_t keylog_count(void);
// Lines "| seq=.. t=.. tid=.. event=.. param=.. name=.." from seq `from`, at most max.
uint32_t keylog_lines(uint32_t from, uint32_t max, std::string *out);
void keylog_clear(void);
uint32_t slot24_calls(void);
uint32_t slot24_last(void);

// sh_modules.cpp: loading ./modules/*.dll, the ExitWindowsEx recorder.
void modules_load(void);
void modules_free(void);
std::string modules_describe(void);
void *modules_find(const char *export_name);   // first loaded module exporting it

// sh_heapcount.cpp: "heapcount [start MODULE...]", the heap requests of chosen
// modules counted per thread (for the benchmarks).
void heapcount_command(const std::vector<std::string> &w, std::string *a);

// sh_flight.cpp: scripted flight and the position watcher.
void flight_start(void);
void flight_stop(void);
void flight_set(int on);
int flight_on(void);
void poslog_counts(uint32_t *writes, uint32_t *changes);
uint32_t poslog_lines(uint32_t from, uint32_t max, std::string *out);
void poslog_clear(void);
void pos_write_now(const unsigned char block[36]);

// sh_ui.cpp: running work on the UI thread from the control channel.
void ui_init(void);
void ui_shutdown(void);      // from now on ui_run fails at once
// Runs fn(arg) on the UI thread; 1 when it ran, 0 when the UI thread did not
// take it within timeout_ms (then it never runs).
int ui_run(void (*fn)(void *), void *arg, DWORD timeout_ms);
LRESULT ui_ctl_message(HWND w, UINT m, WPARAM wp, LPARAM lp, int *handled);

// sh_boxes.cpp: message boxes and dialogs of the UI thread.
void boxes_install(void);
void boxes_uninstall(void);
int boxes_set_policy(const std::string &list);   // "off" or "yes,ok,..."
std::string boxes_policy(void);
int box_button_id(const std::string &name);      // "ok" -> IDOK, a number -> itself, -1

// sh_control.cpp / sh_commands.cpp: the control channel.
int control_start(void);
void control_stop(void);
// Runs one command line; appends data lines and the final "ok ..."/"err ..." line.
void command_run(const std::string &line, std::string *answer);
// sh_commands_ui.cpp: commands for boxes, dialogs and menus.
int command_ui(const std::string &verb, const std::vector<std::string> &w, std::string *answer);

// sh_threads.cpp: the process's threads and the module each one started in.
void cmd_threads(const std::vector<std::string> &w, std::string *answer); // "threads [name TID]"
struct HostThread {
    DWORD tid;
    void *start;        // the routine it was created with (null when unknown)
    std::string image;  // file name of the image holding it, "-" for none
    uintptr_t base;     // that image's base, 0 for none
};
bool host_threads(std::vector<HostThread> *out);  // every thread of the process; false: no list
std::string thread_image(void *address, uintptr_t *base);
int threads_started_in(HMODULE module);  // threads whose start routine lies in it

// sh_desktop.cpp: a desktop of the host's own (window look-ups stay inside it).
int desktop_create(void);
void desktop_join(void);

// sh_options.cpp: the command line into g_opt; 0 for options it refuses.
int parse_options(int argc, char **argv);

// sh_window.cpp: the main window and the view window, the menu bar, the
// WM_COMMAND words that reached the host. The main window's timers.
enum { TIMER_MENU = 1, TIMER_VIEW = 2 };
void window_init(void);
LRESULT CALLBACK main_proc(HWND w, UINT m, WPARAM wp, LPARAM lp);
LRESULT CALLBACK view_proc(HWND w, UINT m, WPARAM wp, LPARAM lp);
void main_menu_rebuild(int items, int modules_items);
std::string host_cmdlog(uint32_t from, uint32_t *next);
long host_ncpaints(void);

// sh_testhost.cpp: the host's own test box, dialog and busy spell.
void host_test_init(void);
// Runs one of their messages on the UI thread's hidden window; *handled 0
// for any other message.
LRESULT host_test_message(UINT m, WPARAM wp, LPARAM lp, int *handled);
void host_test_box(UINT type, const std::string &title, const std::string &text);
void host_test_dialog(void);
void host_test_busy(int ms);  // the UI thread answers nothing for ms, or until
void host_test_busy_end(void); // this ends it (also one not begun yet)
std::string host_test_results(void);

#endif
