/*
 * The module's process state: every mutable global of skyweavemod, one
 * instance of each, all defined in process_state.cpp. Each says which thread
 * owns it and which threads may write it. No lock guards any of them: the
 * user-interface thread keeps the workers away from what they share by
 * holding them or by ending them at their safe points (worker.h), and the
 * flags are atomic 32-bit words. A flag that more than one place changes is
 * changed through its setter below.
 *
 * Threads: UI, the host's user-interface thread (attach and detach, both
 * timers, the hook, every command and dialog); sync; force-update (clients);
 * weather-apply (clients, short-lived, started by the sync thread);
 * presenter (clients with Smoothing 1).
 *
 * Not here: the host's records (Linkage, ImportTable: host_records.h), which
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
#include "module/base/position_handover.h"
#include "module/base/settings_record.h"
#include "module/base/sync_log.h"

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

/* The flags, each 0 or 1. */

/* 1 at load. Writer UI: the start-up steps, load settings and the network
   error reports clear it; the re-arm after Config... sets it. */
extern std::atomic<uint32_t> ready_flag;
/* 0 at load. Writer UI: pause, resume and the re-arm. */
extern std::atomic<uint32_t> paused_state;
/* 0 at load. Writers: UI (Start, Stop, Autostart at load settings) and sync
   (a client's start datagram), each only through set_started_flag, which
   also signals the force-update thread's wait for it (started_flag_event).
   Nothing else writes it, tests included (tests/layers checks the sources). */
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
   and weather-apply (the rain check). */
extern std::atomic<uint32_t> raining_state;

/* What the sync thread hands the log (sync_log.h): counted and queued by
   sync (and by UI's control datagram sends while it holds sync), read by UI.
   Reset by UI at each start-up, before the transport opens. */
extern struct sync_log_state sync_log;

/* The log file (config/log.h). Owner UI, the only writer and reader: its
   start-up (log_begin), its timer and the closing. */
enum { LOG_PATH_SIZE = MODULE_PATH_SIZE + 8 };
struct log_file_state {
    bool on;                    /* LogFile 1 at the latest start-up, and not given up since */
    bool failure_reported;      /* the one report of a log that cannot be written, per process */
    bool failure_due;           /* that report is still to be shown at the end of start-up */
    unsigned long failure_code; /* ... with this error */
    bool rotation_failed;       /* a new file could not be begun; noted once per start-up */
    bool running;               /* between log_running and log_closing */
    bool hint_given;
    bool in_timer;              /* the timer's work is under way (a box it shows runs a loop) */
    uint32_t running_since;     /* tick of log_running */
    uint32_t counts_since;      /* tick of the latest counts line */
    uint32_t counts_before[LOG_COUNTERS];
    uintptr_t timer;            /* the one-second timer while running; 0 when none */
    char path[LOG_PATH_SIZE];   /* skyweavemod.log next to the settings file */
    char old_path[LOG_PATH_SIZE]; /* skyweavemod.log.1 */
};
extern struct log_file_state log_file;

/* 0 at load. Owner UI, the only writer: how many of the module's own message
   boxes and dialogs are open, nested. Each runs a modal loop on UI, in which
   whatever reaches UI meanwhile is dispatched too - a menu command posted to
   the main window, the start-up timer's tick - so what must not run inside
   one (a start-up, a second dialog command) asks. Every box and dialog of
   the module is shown between modal_loop_enter and modal_loop_leave. */
extern std::atomic<int32_t> modal_loop_depth;

inline void set_ready_flag(uint32_t value) { ready_flag.store(value); }
inline void set_paused_state(uint32_t value) { paused_state.store(value); }
/* The flag, then, when this call set it (it was 0), the started signal: so
   whoever waits for the flag and finds it 0 is woken by the call that sets it
   next, from whichever thread. Setting a set flag again signals nothing: no
   one waits for it then. */
void set_started_flag(uint32_t value);
inline void set_run_flag(uint32_t value) { run_flag.store(value); }
inline void set_weather_resend_flag(uint32_t value) { weather_resend_flag.store(value); }
inline void modal_loop_enter(void) { modal_loop_depth.fetch_add(1); }
inline void modal_loop_leave(void) { modal_loop_depth.fetch_sub(1); }
inline bool inside_module_modal_loop(void) { return modal_loop_depth.load() > 0; }

/* Smooth following (Smoothing 1; sync/presenter.h). */

/* Writer sync, on a client that presents: the block of every full datagram
   while started. Reader the presenter thread. */
extern struct position_handover presenter_handover;
/* 0 at load. Writer UI: 1 once the start-up has started the presenter, 0
   before stop threads ends it. Read by sync: hand the block over, or write
   it into the globals block as without Smoothing. */
extern std::atomic<uint32_t> presenting_flag;
/* Owner sync on a server that stamps; UI while it holds the sync thread (the
   control datagrams). The next stamp's sequence number, and when the
   position block was last copied (server clock, microseconds; `copied` 0
   until the first copy). */
struct server_stamp_state {
    uint32_t sequence;
    uint64_t copied_us;
    uint32_t copied;
};
extern struct server_stamp_state server_stamp;

/* ---- Win32 ---- */
#if defined(_WIN32)

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wsipx.h>

#include "module/base/exchange_gate.h"
#include "module/base/sender_filter.h"
#include "module/base/system_calls_win.h"
#include "module/base/worker.h"

/* Owner UI, set at attach: the module's own instance (the dialog templates
   come from it) and the host's main window, found once (null if neither
   class exists; read by every thread). */
extern HINSTANCE module_instance;
extern HWND main_window;

/* Owner UI, the only writer: the two timers of attach (the start-up timer is
   re-armed after Config...), and the data library, loaded once by start-up
   and freed at detach. */
extern UINT_PTR menu_timer;
extern UINT_PTR startup_timer;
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

/* The gates in front of the threads' exchanges with the IPC server
   (sync/exchange_gate.h), each used only by its thread: the sync thread's,
   the force-update thread's, and the weather-apply threads', which one
   thread hands on to the next (they never run side by side). Each thread
   sets up the gate's platform part when it starts. */
extern struct exchange_gate sync_gate;
extern struct exchange_gate force_update_gate;
extern struct exchange_gate weather_apply_gate;

/* Owner UI, the only writer: the menu and the hook. The allowed flag is set at
   attach and cleared when the main window closes; the guard is set by the menu
   timer and clear while an installation runs; the two popups are found anew by
   each installation; the previous window procedure is the one the hook
   replaced (null before it is installed). */
extern BYTE menu_allowed_flag;
extern BYTE menu_installation_guard;
extern HMENU modules_popup;
extern HMENU skyweave_popup;
extern WNDPROC previous_window_procedure;

union address_record {
    struct sockaddr generic;
    struct sockaddr_in in;
    SOCKADDR_IPX ipx;
};

/* The one datagram socket (sync/transport.h). Owner UI, which opens and
   closes it while no sync thread exists. The sync thread sends (server) and
   receives (client), and UI sends while it holds the sync thread. */
struct transport_state {
    SOCKET socket;                    /* INVALID_SOCKET while closed */
    bool started_up;                  /* Winsock is started */
    union address_record destination; /* server: where every datagram goes (without a list) */
    union address_record last_sender; /* client: the sender of the datagram last taken (sync) */
    int address_length;               /* of either record, for the protocol */
    WSAEVENT readable;                /* blocking client: the socket's FD_READ */
    struct sender_filter server_filter; /* client: whose datagrams are taken (sync learns it) */
    uint8_t aside[DATAGRAM_SIZE];     /* client: where a datagram is received first (sync) */
    /* server with ClientAddresses: every datagram goes to each, in order,
       instead of to the destination */
    unsigned client_count;
    struct sockaddr_in clients[CLIENT_ADDRESSES_MAX];
    /* client: the multicast group joined (left again at close) */
    bool joined;
    struct ip_mreq membership;
};
extern struct transport_state transport;

/* The started signal: an auto-reset event, set by set_started_flag whenever it
   sets the flag, waited on by the force-update thread alone (one waiter: an
   auto-reset event wakes one). Made at its first use by either; closed at
   detach (close_started_flag_event). Null only if it cannot be made, and the
   waiter then sleeps instead. */
HANDLE started_flag_event(void);
void close_started_flag_event(void);

/* Owner UI: the real calls at load; armed from SKYWEAVE_FAULTS at attach, and
   changed by tests. Read by every thread. */
extern struct system_call_table sys;
extern struct system_call_codes system_call_fault_codes;

#endif

#endif
