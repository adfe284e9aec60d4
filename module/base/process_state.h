/*
 * The module's base process state: the flags, the settings record, the
 * datagram buffer, the library table, the paths, the host's windows, the
 * workers and the system-call table, defined in process_state.cpp. No lock
 * guards any of them: the user-interface thread keeps the workers away from
 * what they share by holding them or by ending them at their safe points
 * (worker.h), and the flags are atomic 32-bit words, each 0 or 1, written
 * only through their setters below (tests/layers checks the sources).
 *
 * Threads: UI, the host's user-interface thread (attach and detach, both
 * timers, the hook, every command and dialog); sync; force-update (clients);
 * weather-apply (clients, short-lived, started by the sync thread);
 * presenter (clients with Smoothing 1).
 *
 * Every global of skyweavemod: where it is declared, its owner, and who
 * writes it (owner first; "held" means while UI holds that thread).
 *   global                        header                    owner  writers
 *   settings                      here                      UI     UI (load, dialog)
 *   datagram_buffer               here                      sync   sync; UI held
 *   library_entries               here                      UI     UI (start-up)
 *   library_handle                here                      UI     UI (start-up, detach)
 *   settings_directory, settings_file_path, library_path
 *                                 here                      UI     UI (start-up paths)
 *   ready_flag, paused_state      here                      UI     UI
 *   started_flag                  here                      UI     UI; sync
 *   run_flag                      here                      UI     UI; sync
 *   shutdown_requested_flag       here                      sync   sync
 *   weather_resend_flag           here                      UI     UI; sync
 *   raining_state                 here                      force-update  force-update; weather-apply
 *   modal_loop_depth              here                      UI     UI
 *   module_instance, main_window  here                      UI     UI (attach)
 *   sync_worker, force_update_worker, presenter_worker
 *                                 here (worker.h)           UI     UI; each worker its own words
 *   weather_apply_worker          here (worker.h)           sync   sync; UI once sync has ended
 *   sys, system_call_fault_codes  here (system_calls_win.h) UI     UI (attach: the faults and, in
 *                                                                  test builds, the timer model); tests
 *   sync_log                      module/base/sync_log.h    sync   sync; UI held; UI resets it
 *   sync_gate, force_update_gate, weather_apply_gate
 *                                 sync/exchange_gate.h      each its own thread
 *   transport                     sync/transport_state.h    UI     UI (open, close); sync; UI held
 *   presenter_handover            sync/position_handover.h  sync   sync (the presenter reads)
 *   server_stamp                  sync/server_stamping.h    sync   sync; UI held
 *   rig_key                       sync/rig_key.h            UI     UI (start-up); sync; UI held
 *   presenting_flag               sync/presenter_win.cpp    UI     UI (private to the presenter)
 *   rig status state, its table's published copy
 *                                 sync/status_win.cpp       UI     UI (open, close); sync (reports, table, copy)
 *   rig status view               module/rig_status_win.cpp UI     UI (private to the window and its timer)
 *   log_file                      config/log_file_win.cpp   UI     UI (private to the log file)
 *   menu_timer, startup_timer     module/startup.h          UI     UI
 *   menu_allowed_flag, menu_installation_guard, modules_popup, skyweave_popup
 *                                 module/menu.h             UI     UI (the menu)
 *   previous_window_procedure     module/menu.h             UI     UI (the hook)
 * Besides these, files keep private words of their own (static), written
 * only there. Not here: the host's records (Linkage, ImportTable: host_records.h), which
 * the host fills and the module only reads.
 *
 * The first part builds without windows.h, for the platform-free rules; the
 * second is the Win32 glue's.
 */
#ifndef SKYWEAVE_MODULE_BASE_PROCESS_STATE_H
#define SKYWEAVE_MODULE_BASE_PROCESS_STATE_H

#include <atomic>
#include <stdint.h>

#include "module/base/datagram.h"
#include "module/base/library_table.h"
#include "module/base/settings_record.h"

/* ---- platform-free ---- */

enum { MODULE_PATH_SIZE = 260 };

/* Owner UI, the only writer: load settings and the configuration dialog,
   only while the sync and force-update threads do not exist. Read by every
   thread. Role 1, MulticastTTL 1 and SmoothingRate 100 before the first
   load, everything else 0. */
extern struct settings_record settings;

/* Owner sync: every datagram is built, sent and received here. UI writes and
   sends a control or date/time datagram only while it holds the sync thread
   (or there is none). All 0 at load; nothing clears it. */
extern uint8_t datagram_buffer[DATAGRAM_SIZE];

/* Owner UI, the only writer: bound by the start-up sequence before the sync
   thread starts. Read by sync, force-update and weather-apply. */
extern struct library_entry_table library_entries;

/* Owner UI, the only writer: the start-up paths (config/paths.h); empty
   until they are built. */
extern char settings_directory[MODULE_PATH_SIZE];
extern char settings_file_path[MODULE_PATH_SIZE];
extern char library_path[MODULE_PATH_SIZE];

/* The flags. Each is read directly and written only through its setter,
   which takes a truth value, so that the word holds 0 or 1 and nothing else. */

/* 1 at load. Writer UI: the start-up steps, load settings and the network
   error reports clear it; the re-arm after Config... sets it. */
extern std::atomic<uint32_t> ready_flag;
/* 0 at load. Writer UI: pause, resume and the re-arm. */
extern std::atomic<uint32_t> paused_state;
/* 0 at load. Writers: UI (Start, Stop, Autostart at load settings) and sync
   (a client's start datagram); the setter also signals the force-update
   thread's wait for it (started_flag_event). */
extern std::atomic<uint32_t> started_flag;
/* 1 at load. Writers: UI (the start-up sequence sets it, Config... clears it)
   and sync (a shutdown datagram clears it). */
extern std::atomic<uint32_t> run_flag;
/* 0 at load. Writer sync: a shutdown datagram sets it; detach reads it. */
extern std::atomic<uint32_t> shutdown_requested_flag;
/* 0 at load. Writers: UI (Start sets it) and sync (the server's next weather
   check clears it). */
extern std::atomic<uint32_t> weather_resend_flag;

/* 0 at load; 1 after the latest rain check found rain. Writers: force-update
   and weather-apply (the rain check, sync/followme_rules.h, which the glue
   hands the word and which stores only 0 or 1 into it). */
extern std::atomic<uint32_t> raining_state;

inline void set_ready_flag(bool value) { ready_flag.store(value ? 1u : 0u); }
inline void set_paused_state(bool value) { paused_state.store(value ? 1u : 0u); }
/* The flag, then, when this call set it (it was 0), the started signal: so
   whoever waits for the flag and finds it 0 is woken by the call that sets it
   next, from whichever thread. Setting a set flag again signals nothing: no
   one waits for it then. */
void set_started_flag(bool value);
inline void set_run_flag(bool value) { run_flag.store(value ? 1u : 0u); }
inline void set_shutdown_requested_flag(bool value) { shutdown_requested_flag.store(value ? 1u : 0u); }
inline void set_weather_resend_flag(bool value) { weather_resend_flag.store(value ? 1u : 0u); }
inline void set_raining_state(bool value) { raining_state.store(value ? 1u : 0u); }

/* 0 at load. Owner UI, the only writer: how many of the module's own message
   boxes and dialogs are open, nested. Each runs a modal loop on UI, in which
   whatever reaches UI meanwhile is dispatched too - a menu command posted to
   the main window, the start-up timer's tick - so what must not run inside
   one (a start-up, a second dialog command) asks. Every box and dialog of
   the module is shown between modal_loop_enter and modal_loop_leave. */
extern std::atomic<int32_t> modal_loop_depth;

inline void modal_loop_enter(void) { modal_loop_depth.fetch_add(1); }
inline void modal_loop_leave(void) { modal_loop_depth.fetch_sub(1); }
inline bool inside_module_modal_loop(void) { return modal_loop_depth.load() > 0; }

/* ---- Win32 ---- */
#if defined(_WIN32)

#include <windows.h>

#include "module/base/worker.h"

/* Owner UI, set at attach: the module's own instance (the dialog templates
   come from it) and the host's main window, found once (null if neither
   class exists; read by every thread). */
extern HINSTANCE module_instance;
extern HWND main_window;

/* Owner UI, the only writer: the data library, loaded once by start-up and
   freed at detach. */
extern HMODULE library_handle;

/* The workers. The sync, force-update and presenter workers are controlled
   by UI and started by the start-up sequence; the weather-apply worker is
   restarted by the sync thread and ended by UI's stop threads once the sync
   thread has ended. Each worker's own words are written by its controller
   and by the worker (worker.h). */
extern struct worker sync_worker;
extern struct worker force_update_worker;
extern struct worker weather_apply_worker;
extern struct worker presenter_worker;

/* The started signal: an auto-reset event, set by set_started_flag whenever it
   sets the flag, waited on by the force-update thread alone (one waiter: an
   auto-reset event wakes one). Made at its first use by either; closed at
   detach (close_started_flag_event). Null only if it cannot be made, and the
   waiter then sleeps instead. */
HANDLE started_flag_event(void);
void close_started_flag_event(void);

/* Owner UI: the real calls at load; in test builds armed from SKYWEAVE_FAULTS
   and SKYWEAVE_TIMER_MODEL (module/base/timer_model_win.h) at attach, and
   changed by tests. Read by every thread. The table's type and its calls:
   system_calls_win.h, which whoever calls through it includes. */
extern struct system_call_table sys;
extern struct system_call_codes system_call_fault_codes;

#endif

#endif
