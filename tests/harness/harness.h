// Native test harness for integration tests: makes host folders, starts the
// stand-in host (wine simhost.exe) in them, drives it over its control
// channel, waits for it to exit and kills it on teardown; plus native UDP
// helpers, the SocketID -> port rule and position block decoding.
// The Win32 tree is found through the environment variable SKYWEAVE_WIN32_DIR.
#ifndef SKYWEAVE_TESTS_HARNESS_H
#define SKYWEAVE_TESTS_HARNESS_H
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <string>
#include <vector>
#include "host/ctl_text.h"
#include "host/posblock.h"

// ---- where things are
std::string harness_win32_dir(void);       // $SKYWEAVE_WIN32_DIR
std::string harness_simhost_path(void);    // <win32>/host/simhost.exe
std::string harness_modules_dir(void);     // <win32>/modules
// A fresh, empty directory for one test: $SKYWEAVE_TEST_TMP (else /tmp) /
// skyweave-<pid>/<name>. Removed and made again when it exists.
std::string harness_test_dir(const std::string &name);

// ---- host folders
enum {
    HARNESS_MOD_SKYWEAVE = 1,   // skyweavemod.dll
    HARNESS_MOD_DATA = 2,       // skyweavedata.ext
    HARNESS_MOD_IPC = 4,        // ipcserver.dll
    HARNESS_MOD_ALL = 7
};
// Makes <parent>/<name> with modules/ holding the chosen files from the Win32
// tree's modules folder (a chosen file that is missing there fails; files are
// hard links where possible, so replace or unlink them, never write into
// them in place - harness_write_file replaces), and,
// when ini is not null, skyweavemod.ini with the text (LF turned into CRLF).
// 1/0; *dir gets the folder's path.
int harness_make_folder(const std::string &parent, const std::string &name, unsigned modules,
                        const char *ini, std::string *dir);
// Copies another file into <dir>/modules (e.g. a test module). 1/0.
int harness_add_module(const std::string &dir, const std::string &path);
// Writes a file anew (text as given, no conversion; an existing file is
// unlinked first). 1/0.
int harness_write_file(const std::string &path, const std::string &text);
// Whole file, or "" when it cannot be read.
std::string harness_read_file(const std::string &path);

// ---- processes
// Starts argv[0] (looked up in PATH) with stdin from /dev/null and stdout and
// stderr into `out`, in `dir` unless it is empty. The child dies with the
// calling thread. Its pid, or -1.
pid_t harness_spawn(const std::vector<std::string> &argv, const std::string &dir,
                    const std::string &out);

// ---- hosts
struct HarnessHost {
    std::string dir;
    pid_t pid = -1;          // the wine process; -1 when none
    int sock = -1;           // control connection
    int port = 0;
    int exited = 0;
    int exit_status = -1;    // exit code, or 128+signal
    std::string inbuf;
    HarnessHost() = default;
    HarnessHost(const HarnessHost &) = delete;
    HarnessHost &operator=(const HarnessHost &) = delete;
    ~HarnessHost();          // kills the host if it still runs
};

// Starts `wine simhost.exe --control 0 ARGS...` in dir (stdout and stderr go
// to <dir>/simhost.out; $WINE overrides "wine"). Then waits (up to
// timeout_ms) for simhost.port and connects. 1/0. The host gets SIGKILL when
// the thread that started it ends, so start hosts from the test's own thread.
int harness_host_start(HarnessHost *h, const std::string &dir, const std::vector<std::string> &args,
                       int timeout_ms = 60000);
// Sends one command line; *answer gets every answer line, the final status
// line last, each ending in "\n". 1 when the status line starts with "ok".
// The default timeout is longer than any wait a command asks the host for
// (keep those at 60 s or less); after a timeout the connection is made anew.
int harness_host_command(HarnessHost *h, const std::string &line, std::string *answer,
                         int timeout_ms = 120000);
// The answer text of a command ("" when the connection failed).
std::string harness_cmd(HarnessHost *h, const std::string &line);
// Waits for the process to end. 1 when it ended (*status = exit code, or
// 128+signal), 0 on timeout.
int harness_host_wait_exit(HarnessHost *h, int timeout_ms, int *status);
// Sends "close" and waits for the exit. 1 when it exited with status 0.
int harness_host_close(HarnessHost *h, int timeout_ms = 60000);
// Kills the process if it still runs (SIGKILL) and reaps it.
void harness_host_kill(HarnessHost *h);
// Polls the command until its answer's status line has key=value. 1/0.
int harness_wait_field(HarnessHost *h, const std::string &line, const std::string &key,
                       const std::string &value, int timeout_ms = 30000);

// ---- answers
std::string harness_status_line(const std::string &answer);          // last line, no "\n"
std::vector<std::string> harness_data_lines(const std::string &answer);   // "| " lines, prefix cut
// Field of the status line (key=value, quoted values unquoted). 1/0.
int harness_field(const std::string &answer, const std::string &key, std::string *value);
int64_t harness_field_number(const std::string &answer, const std::string &key, int64_t fallback);
// Bytes of an answer "ok HEX" (globals read, ipc read). 1/0.
int harness_answer_bytes(const std::string &answer, std::vector<unsigned char> *bytes);

// ---- time: the clock the hosts' timestamps use (QueryPerformanceCounter
// under Wine counts CLOCK_MONOTONIC_RAW), in ms with a fraction.
double harness_clock_ms(void);
void harness_sleep_ms(int ms);

// ---- UDP (native sockets, loopback only)
// A receiver bound with SO_REUSEADDR on 0.0.0.0:port (or bind_ip). fd or -1.
int harness_udp_receiver(uint16_t port, const char *bind_ip = "0.0.0.0");
// Receives one datagram within timeout_ms: its length, or -1. from_ip and
// from_port may be null.
int harness_udp_recv(int fd, void *buf, size_t cap, int timeout_ms, std::string *from_ip,
                     uint16_t *from_port);
// Sends one datagram from src_ip (port chosen by the system) to dst_ip:port,
// broadcast allowed. Only 127.x.x.x destinations are accepted, so no test can
// send off this machine. Bytes sent, or -1.
int harness_udp_send(const void *data, size_t size, const char *dst_ip, uint16_t port,
                     const char *src_ip = "127.0.0.1");
void harness_udp_close(int fd);
// The UDP port a SocketID gives: the module stores the id's low byte first
// into the port field without a byte swap, so port = ((id & 0xFF) << 8) | (id >> 8)
// (SocketID 5000 -> 34835).
uint16_t harness_socketid_port(uint16_t socket_id);

// ---- position block (layout in host/posblock.h)
void harness_decode_position(const unsigned char block[POS_SIZE], PosDeg *out);
// The host's position block now, decoded (via "globals read 1376 36"). 1/0.
int harness_host_position(HarnessHost *h, PosDeg *out, std::vector<unsigned char> *raw = nullptr);

// ---- the host's sampler (--sample-file, host/README.md)
enum { HARNESS_SAMPLE_RECORD = 48 };
struct HarnessSample {
    double t_ms;                    // the harness clock
    int kind;                       // 0 the watcher's look (every 1 ms), 1 a write
    unsigned char block[POS_SIZE];
};
// Every whole record of the file (a host still running may have half of the
// last one written). 1/0 (no file).
int harness_read_samples(const std::string &path, std::vector<HarnessSample> *out);

#endif
