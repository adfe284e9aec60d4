/*
 * What the hardening tests and the benchmarks share on top of the harness:
 * host folders from a table of settings (server or client, with overrides),
 * starting a host and waiting until its start-up sequence has run, the Linux
 * process behind a host for /proc figures (processor time, resident memory,
 * open descriptors, threads), the host's Windows process id, helper child
 * processes (the fault relay, small Win32 programs under Wine), and a
 * receiver thread that timestamps datagrams on the hosts' clock.
 */
#ifndef SKYWEAVE_TESTS_FLEET_FLEET_H
#define SKYWEAVE_TESTS_FLEET_FLEET_H

#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/support/menu_ids.h"

// ---- settings
struct fleet_settings {
    int role = 0;                     // 1 server, 0 client
    uint16_t socket_id = 0;
    bool all_groups = false;          // every DataToHandle switch on (else the file's defaults)
    // [Settings] keys set on top of the base (replacing a key of the same name)
    std::vector<std::pair<std::string, std::string>> keys;
    std::vector<std::pair<std::string, std::string>> groups;   // [DataToHandle] overrides
};
// The INI text: Role, SocketID, BroadcastAddress=127.255.255.255, ShowErrors=0,
// Interval 20, NonBlockingMode 1, then the overrides.
std::string fleet_ini(const fleet_settings &s);
fleet_settings fleet_server(uint16_t socket_id);
fleet_settings fleet_client(uint16_t socket_id);
void fleet_set(fleet_settings *s, const std::string &key, const std::string &value);

// ---- hosts
struct fleet_host {
    std::string name;
    std::string dir;
    HarnessHost host;
    pid_t linux_pid = -1;     // the Wine process that runs simhost.exe
    unsigned long win_pid = 0;
};

// Makes <parent>/<name> with the modules and INI, starts the host (with
// --flight when asked, and extra arguments), waits for the view window and for
// the start-up timer's next ticks, and finds its processes. 1/0 with *why.
int fleet_start(fleet_host *h, const std::string &parent, const std::string &name,
                const std::string &ini, unsigned modules, bool flight, std::string *why,
                const std::vector<std::string> &extra_args = {});
// Every open message box of the host, one line each ("" when none).
std::string fleet_boxes(fleet_host *h);
int fleet_ping(fleet_host *h);
// "command ID" on the main window (a menu command). 1/0.
int fleet_menu(fleet_host *h, int id);
// The 36 bytes of the position block. 1/0.
int fleet_position(fleet_host *h, std::vector<unsigned char> *raw);
int fleet_pos_set(fleet_host *h, double lat, double lon, double alt, double pitch, double bank,
                  double heading);
int fleet_ipc_write(fleet_host *h, uint32_t offset, const std::vector<unsigned char> &bytes);
int fleet_ipc_read(fleet_host *h, uint32_t offset, uint32_t size, std::vector<unsigned char> *out);
int fleet_globals(fleet_host *h, uint32_t offset, uint32_t size, std::vector<unsigned char> *out);
int64_t fleet_state_field(fleet_host *h, const std::string &key, int64_t fallback = -1);

// Menu command ids of the module (the host posts WM_COMMAND with them).
enum {
    FLEET_CMD_PAUSE_RESUME = MENU_ID_PAUSE_RESUME,
    FLEET_CMD_CONFIG = MENU_ID_CONFIG,
    FLEET_CMD_SHUTDOWN = MENU_ID_SHUTDOWN_REMOTES,
    FLEET_CMD_STOP = MENU_ID_STOP,
    FLEET_CMD_START = MENU_ID_START
};

// ---- /proc
struct proc_figures {
    bool ok = false;
    double cpu_s = 0;        // utime + stime
    long rss_kb = 0;
    int fds = 0;
    int threads = 0;
};
// The process that runs simhost.exe for a harness pid: itself when its
// command line names simhost.exe, else the first such descendant. -1 if none.
pid_t fleet_linux_pid(pid_t harness_pid);
proc_figures fleet_proc(pid_t pid);

// ---- child processes
// Starts argv[0] with the arguments, output to `log`. The pid, or -1.
pid_t fleet_spawn(const std::vector<std::string> &argv, const std::string &log);
// Waits up to timeout_ms; 1 with the exit status (or 128+signal), 0 on timeout.
int fleet_wait(pid_t pid, int timeout_ms, int *status);
void fleet_kill(pid_t pid);
// Runs `wine EXE ARGS...` to its end (up to timeout_ms) and gives its output.
// 1 when it exited with status 0.
int fleet_wine_run(const std::string &exe, const std::vector<std::string> &args, int timeout_ms,
                   std::string *output);
// A Win32 helper program of the win32 tree (<win32>/<relative path>).
std::string fleet_win32_file(const std::string &relative);

// ---- the fault relay (tests/relay)
struct fleet_relay {
    pid_t pid = -1;
    std::string log;
    ~fleet_relay();
};
// Starts skyweave_relay from listen_port to send_port with the options
// ("--drop", "0.2", ...). 1/0.
int fleet_relay_start(fleet_relay *r, const std::string &relay_exe, uint16_t listen_port,
                      uint16_t send_port, const std::vector<std::string> &options,
                      const std::string &log);
void fleet_relay_stop(fleet_relay *r);

// ---- a receiver that notes every datagram with its time and a content hash
struct fleet_datagram {
    double t;           // ms, the hosts' clock
    int length;
    uint32_t pos_hash;  // FNV-1a 32 of bytes 1..36 (0 when shorter)
    uint8_t type;
};
struct fleet_listener {
    int fd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::vector<fleet_datagram> seen;   // read after fleet_listen_stop
    ~fleet_listener();
};
int fleet_listen_start(fleet_listener *l, uint16_t port);
void fleet_listen_stop(fleet_listener *l);

uint32_t fleet_fnv1a(const unsigned char *p, size_t n);

// ---- playing the server natively
// An 800-byte datagram of the type whose position block carries `mark` in
// its first four bytes (the latitude's low word), the weather byte as given.
std::vector<unsigned char> fleet_make_datagram(uint8_t type, uint32_t mark, uint8_t weather = 0);
// Waits until the host's position block starts with `mark`. 1/0.
int fleet_wait_mark(fleet_host *h, uint32_t mark, int timeout_ms);
// Starts a client as the server's Start command would, from src_ip: start
// datagrams until their position block shows in the client's globals. 1/0.
int fleet_native_start(fleet_host *client, uint16_t port, uint32_t mark,
                       const char *src_ip = "127.0.0.1");
// The client's key events from `from` on, as (name, tid) pairs in order.
std::vector<std::pair<std::string, std::string>> fleet_keylog(fleet_host *h, uint32_t from = 0);
// Posts a menu command that shows a message box and answers the box with OK:
// 1 when a box with that text came within timeout_ms (then it is answered).
int fleet_command_box(fleet_host *h, int id, const std::string &text, int timeout_ms = 30000);

#endif
