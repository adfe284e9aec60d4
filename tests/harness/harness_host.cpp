// Harness: starting wine simhost.exe, its control connection, waiting for it
// to end, and killing it on teardown. Every started host is also remembered
// process-wide and killed at exit, and gets SIGKILL if the test process dies,
// so no test leaves Wine processes behind.
#include "tests/harness/harness.h"
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <mutex>
#include <set>

// Runs a host process from start to exit. harness_host_start spawns it, polls for the port file
// and connects; harness_host_command then sends a line and collects the answer, with bytes past
// the status line kept in inbuf for the next call. The waiting and killing functions share
// check_exit and reap, which record the exit status once. A started host's pid sits in live, under
// live_lock, until reap takes it out, so the exit handler has only hosts not yet reaped to kill.
// The answer helpers near the end work on the returned text alone.
static std::mutex live_lock;
static std::set<pid_t> live;

static void kill_live(void)
{
    std::lock_guard<std::mutex> g(live_lock);
    for (pid_t p : live) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
    live.clear();
}

double harness_clock_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

void harness_sleep_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    // nanosleep writes the unslept rest back into ts, so an interrupted sleep goes on with what is
    // left.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Takes a status that waitpid has already delivered. A host ended by SIGKILL (9) gets exit_status
// 137.
static void reap(HarnessHost *h, int status)
{
    h->exited = 1;
    if (WIFEXITED(status))
        h->exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        h->exit_status = 128 + WTERMSIG(status);
    std::lock_guard<std::mutex> g(live_lock);
    live.erase(h->pid);
}

// 1 when the process has ended (and is reaped).
static int check_exit(HarnessHost *h)
{
    // No process at all also counts as ended, so callers that care must look at pid themselves.
    if (h->pid <= 0 || h->exited)
        return 1;
    int status;
    pid_t r = waitpid(h->pid, &status, WNOHANG);
    if (r == h->pid) {
        reap(h, status);
        return 1;
    }
    return 0;
}

static int connect_port(int port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (sockaddr *)&a, sizeof a) != 0) {
        close(s);
        return -1;
    }
    // Commands are short lines that wait for an answer; without this the system may hold small
    // segments back.
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

pid_t harness_spawn(const std::vector<std::string> &argv, const std::string &dir,
                    const std::string &out)
{
    // execvp wants writable char pointers, hence the copy. It is built before the fork, so the
    // child has no memory to allocate.
    std::vector<std::string> copy = argv;
    std::vector<char *> cargv;
    for (std::string &s : copy)
        cargv.push_back(&s[0]);
    cargv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before prctl took effect, no death signal would come; a changed parent
    // pid shows that case.
    if (getppid() != parent)
        _exit(127);
    if (!dir.empty() && chdir(dir.c_str()) != 0)
        _exit(127);
    int in = open("/dev/null", O_RDONLY);
    // Opened after the chdir, so a relative out path is taken from dir.
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0)
        _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(o, 2);
    execvp(cargv[0], cargv.data());
    // The caller already has a valid pid by now, so a program that could not be run shows up only
    // as exit code 127.
    _exit(127);
}

int harness_host_start(HarnessHost *h, const std::string &dir, const std::vector<std::string> &args,
                       int timeout_ms)
{
    static int registered = 0;
    if (!registered) {
        registered = 1;
        atexit(kill_live);
    }
    // A HarnessHost can be started again: its earlier process and connection are ended before the
    // fields are reset.
    harness_host_kill(h);
    h->dir = dir;
    h->exited = 0;
    h->exit_status = -1;
    h->inbuf.clear();
    std::string portfile = dir + "/simhost.port";
    // Must go before the spawn, or the loop below could read the port of an earlier host in this
    // folder.
    unlink(portfile.c_str());
    std::string exe = harness_simhost_path();
    const char *wine = getenv("WINE");
    std::vector<std::string> argv = {wine && *wine ? wine : "wine", exe, "--control", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = harness_spawn(argv, dir, dir + "/simhost.out");
    if (pid < 0)
        return 0;
    h->pid = pid;
    {
        std::lock_guard<std::mutex> g(live_lock);
        live.insert(pid);
    }
    double end = harness_clock_ms() + timeout_ms;
    while (harness_clock_ms() < end) {
        std::string p = harness_read_file(portfile);
        // The closing newline shows that the number is complete; a file caught half written is
        // read again on the next turn, as is one whose port does not accept yet.
        if (!p.empty() && p.back() == '\n') {
            h->port = atoi(p.c_str());
            h->sock = connect_port(h->port);
            if (h->sock >= 0)
                return 1;
        }
        if (check_exit(h))
            return 0;
        harness_sleep_ms(20);
    }
    // On timeout the process is left running with its pid in h, so harness_host_kill or the
    // destructor still ends it.
    return 0;
}

int harness_host_command(HarnessHost *h, const std::string &line, std::string *answer, int timeout_ms)
{
    answer->clear();
    if (h->sock < 0)
        return 0;
    std::string msg = line + "\n";
    size_t off = 0;
    while (off < msg.size()) {
        // send may take only part of the line. MSG_NOSIGNAL turns a connection closed by the host
        // into an error here instead of a SIGPIPE that would end the test process.
        ssize_t n = send(h->sock, msg.data() + off, msg.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return 0;
        off += (size_t)n;
    }
    double end = harness_clock_ms() + timeout_ms;
    for (;;) {
        size_t nl;
        // One recv may bring half a line or several, so only whole lines are taken out. Data lines
        // are added to the answer until one starting with "ok" or "err" ends it.
        while ((nl = h->inbuf.find('\n')) != std::string::npos) {
            std::string l = h->inbuf.substr(0, nl + 1);
            h->inbuf.erase(0, nl + 1);
            *answer += l;
            if (l.compare(0, 2, "ok") == 0)
                return 1;
            if (l.compare(0, 3, "err") == 0)
                return 0;
        }
        // Worked out anew each turn, so timeout_ms covers the whole answer and not each piece of
        // it.
        int left = (int)(end - harness_clock_ms());
        pollfd p = {h->sock, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            // No whole answer in time: a fresh connection, so that the late
            // rest of this answer is not taken for the next one's.
            close(h->sock);
            h->inbuf.clear();
            h->sock = connect_port(h->port);
            return 0;
        }
        char b[65536];
        ssize_t n = recv(h->sock, b, sizeof b, 0);
        if (n <= 0) {
            close(h->sock);
            // With sock at -1, later commands fail at once and harness_wait_field stops polling.
            h->sock = -1;
            return 0;
        }
        h->inbuf.append(b, (size_t)n);
    }
}

std::string harness_cmd(HarnessHost *h, const std::string &line)
{
    std::string a;
    harness_host_command(h, line, &a);
    return a;
}

int harness_host_wait_exit(HarnessHost *h, int timeout_ms, int *status)
{
    double end = harness_clock_ms() + timeout_ms;
    while (!check_exit(h)) {
        if (harness_clock_ms() > end)
            return 0;
        harness_sleep_ms(20);
    }
    if (status)
        *status = h->exit_status;
    // Without a process this is 0 although check_exit reported an end, and status gets the stored
    // exit_status.
    return h->pid > 0;
}

int harness_host_close(HarnessHost *h, int timeout_ms)
{
    std::string a;
    // The command's result is not looked at; the exit status alone decides.
    harness_host_command(h, "close", &a);
    int status = -1;
    if (!harness_host_wait_exit(h, timeout_ms, &status))
        return 0;
    return status == 0;
}

void harness_host_kill(HarnessHost *h)
{
    if (h->sock >= 0) {
        close(h->sock);
        h->sock = -1;
    }
    // Once the host is reaped, check_exit returns 1 and no signal goes to a pid the system may
    // have given to another process.
    if (h->pid > 0 && !check_exit(h)) {
        kill(h->pid, SIGKILL);
        int status;
        if (waitpid(h->pid, &status, 0) == h->pid)
            reap(h, status);
    }
}

HarnessHost::~HarnessHost()
{
    harness_host_kill(this);
}

int harness_wait_field(HarnessHost *h, const std::string &line, const std::string &key,
                       const std::string &value, int timeout_ms)
{
    // The command is tried at least once, even with a timeout of 0. Each try uses the command's
    // own default timeout, so a host that does not answer can hold this call well past timeout_ms.
    double end = harness_clock_ms() + timeout_ms;
    for (;;) {
        std::string a, v;
        if (harness_host_command(h, line, &a) && harness_field(a, key, &v) && v == value)
            return 1;
        if (harness_clock_ms() > end || h->sock < 0)
            return 0;
        harness_sleep_ms(50);
    }
}

std::string harness_status_line(const std::string &answer)
{
    std::string a = answer;
    if (!a.empty() && a.back() == '\n')
        a.pop_back();
    // With the final newline cut off, the last one left is the one before the status line: "|
    // a\nok x=1\n" gives "ok x=1".
    size_t nl = a.rfind('\n');
    return nl == std::string::npos ? a : a.substr(nl + 1);
}

std::vector<std::string> harness_data_lines(const std::string &answer)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < answer.size()) {
        size_t nl = answer.find('\n', i);
        if (nl == std::string::npos)
            nl = answer.size();
        std::string l = answer.substr(i, nl - i);
        if (l.compare(0, 2, "| ") == 0)
            out.push_back(l.substr(2));
        i = nl + 1;
    }
    return out;
}

int harness_field(const std::string &answer, const std::string &key, std::string *value)
{
    return ctl_field(harness_status_line(answer), key, value);
}

int64_t harness_field_number(const std::string &answer, const std::string &key, int64_t fallback)
{
    int64_t v;
    return ctl_field_number(harness_status_line(answer), key, &v) ? v : fallback;
}

int harness_answer_bytes(const std::string &answer, std::vector<unsigned char> *bytes)
{
    std::vector<std::string> w;
    std::string s = harness_status_line(answer);
    // Exactly two words are accepted, so a bare "ok" or an answer with further fields fails.
    if (!ctl_split(s, &w) || w.size() != 2 || w[0] != "ok")
        return 0;
    return ctl_unhex(w[1], bytes);
}

void harness_decode_position(const unsigned char block[POS_SIZE], PosDeg *out)
{
    PosBlock p;
    pos_unpack(block, &p);
    pos_to_deg(&p, out);
}

int harness_host_position(HarnessHost *h, PosDeg *out, std::vector<unsigned char> *raw)
{
    std::string a;
    std::vector<unsigned char> b;
    // The 36 in the command has to match POS_SIZE; the size check keeps the decoder from reading
    // past a shorter answer.
    if (!harness_host_command(h, "globals read 1376 36", &a) || !harness_answer_bytes(a, &b) ||
        b.size() != POS_SIZE)
        return 0;
    harness_decode_position(b.data(), out);
    if (raw)
        *raw = b;
    return 1;
}
