// The Linux side of a fleet: the process behind a host and its /proc figures,
// child processes (the relay, Win32 helpers under Wine), and the timestamping
// datagram receiver (see fleet.h).
#include "tests/fleet/fleet.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Finds the process behind a host through /proc, reads its resource figures, runs child processes,
// and records datagrams on a separate thread. The relay and the Wine runs share the same spawn,
// wait and kill calls; a successful wait reaps the child, so its pid must not be used afterwards.
// A listener's list is filled by its thread without a lock and may be read only once the listener
// has been stopped.
static std::string cmdline(pid_t pid)
{
    std::string c = harness_read_file("/proc/" + std::to_string(pid) + "/cmdline");
    for (char &ch : c)
        if (ch == 0)
            ch = ' ';
    return c;
}

// Linux lists children per thread, under the thread that created them, so every task directory is
// read. A process that has gone gives an empty list.
static std::vector<pid_t> children(pid_t pid)
{
    std::vector<pid_t> out;
    std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(task.c_str());
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string c = harness_read_file(task + "/" + e->d_name + "/children");
        char *p = &c[0];
        while (*p) {
            char *end;
            long v = strtol(p, &end, 10);
            // After the last number strtol converts nothing and leaves end at p; without this
            // break a trailing space would loop forever.
            if (end == p)
                break;
            out.push_back((pid_t)v);
            p = end;
        }
    }
    closedir(d);
    return out;
}

pid_t fleet_linux_pid(pid_t harness_pid)
{
    if (harness_pid <= 0)
        return -1;
    std::vector<pid_t> todo = {harness_pid};
    // Breadth first, from the harness pid down, with at most 64 processes examined. The list grows
    // inside the loop, so it is walked by index; push_back could invalidate an iterator.
    for (size_t i = 0; i < todo.size() && i < 64; i++) {
        // The stat file gives the process name in parentheses, so "(wine" passes over loader
        // processes whose command line names simhost.exe as well.
        if (cmdline(todo[i]).find("simhost.exe") != std::string::npos &&
            harness_read_file("/proc/" + std::to_string(todo[i]) + "/stat").find("(wine") == std::string::npos)
            return todo[i];
        for (pid_t c : children(todo[i]))
            todo.push_back(c);
    }
    // The preloader process keeps the name "wine-preloader" in some versions:
    // fall back to the harness pid when its command line names the program.
    return cmdline(harness_pid).find("simhost.exe") != std::string::npos ? harness_pid : -1;
}

// ok stays false on the early returns. Once it is true, a figure whose line or directory could not
// be read is still 0.
proc_figures fleet_proc(pid_t pid)
{
    proc_figures f;
    if (pid <= 0)
        return f;
    std::string base = "/proc/" + std::to_string(pid);
    std::string stat = harness_read_file(base + "/stat");
    // The name may itself contain spaces and parentheses, so only the last one reliably ends it.
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos)
        return f;
    // fields after the name: state(3) ... utime(14) stime(15)
    std::vector<std::string> w;
    // Skips the parenthesis and the space, so w[0] is field 3 and field n is w[n - 3]: utime (14)
    // is w[11] and stime (15) is w[12], hence the minimum of 13 entries.
    size_t at = close_paren + 2;
    while (at < stat.size()) {
        size_t sp = stat.find(' ', at);
        if (sp == std::string::npos)
            sp = stat.size();
        w.push_back(stat.substr(at, sp - at));
        at = sp + 1;
    }
    if (w.size() < 13)
        return f;
    // The times are in clock ticks: with 100 ticks a second, 250 ticks are 2.5 s.
    long hz = sysconf(_SC_CLK_TCK);
    f.cpu_s = (double)(strtoull(w[11].c_str(), nullptr, 10) + strtoull(w[12].c_str(), nullptr, 10)) /
              (double)hz;
    std::string status = harness_read_file(base + "/status");
    size_t r = status.find("VmRSS:");
    if (r != std::string::npos)
        f.rss_kb = strtol(status.c_str() + r + 6, nullptr, 10);
    size_t t = status.find("Threads:");
    if (t != std::string::npos)
        f.threads = (int)strtol(status.c_str() + t + 8, nullptr, 10);
    DIR *d = opendir((base + "/fd").c_str());
    if (d) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                f.fds++;
        closedir(d);
    }
    f.ok = true;
    return f;
}

pid_t fleet_spawn(const std::vector<std::string> &argv, const std::string &log)
{
    return harness_spawn(argv, "", log);
}

// Polls at least once, so a timeout of 0 asks whether the child has already ended. The result is
// also 0 when waitpid fails, for example because the child was reaped before. A child ended by
// SIGKILL gives 128 + 9 = 137.
int fleet_wait(pid_t pid, int timeout_ms, int *status)
{
    double end = harness_clock_ms() + timeout_ms;
    for (;;) {
        int st;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (status)
                *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return 1;
        }
        if (r < 0 || harness_clock_ms() > end)
            return 0;
        harness_sleep_ms(10);
    }
}

void fleet_kill(pid_t pid)
{
    // Must stay ahead of kill, for which 0 means the caller's own process group and -1 every
    // process it may signal.
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string fleet_win32_file(const std::string &relative)
{
    return harness_win32_dir() + "/" + relative;
}

int fleet_wine_run(const std::string &exe, const std::vector<std::string> &args, int timeout_ms,
                   std::string *output)
{
    const char *wine = getenv("WINE");
    std::vector<std::string> argv = {wine && *wine ? wine : "wine", exe};
    argv.insert(argv.end(), args.begin(), args.end());
    char log[64];
    // The name is made of this process's id and the output pointer, so runs at the same time need
    // different output strings.
    snprintf(log, sizeof log, "/tmp/skyweave-fleet-%d-%p.out", (int)getpid(), (void *)output);
    pid_t pid = fleet_spawn(argv, log);
    if (pid < 0)
        return 0;
    int status = -1;
    int done = fleet_wait(pid, timeout_ms, &status);
    if (!done)
        fleet_kill(pid);
    // Read after a timeout too, so the caller sees what the program wrote before it was killed.
    if (output)
        *output = harness_read_file(log);
    unlink(log);
    return done && status == 0;
}

fleet_relay::~fleet_relay()
{
    fleet_relay_stop(this);
}

int fleet_relay_start(fleet_relay *r, const std::string &relay_exe, uint16_t listen_port,
                      uint16_t send_port, const std::vector<std::string> &options,
                      const std::string &log)
{
    std::vector<std::string> argv = {relay_exe, "--listen", std::to_string(listen_port), "--send",
                                     std::to_string(send_port), "--seconds", "3600"};
    argv.insert(argv.end(), options.begin(), options.end());
    r->log = log;
    r->pid = fleet_spawn(argv, log);
    if (r->pid < 0)
        return 0;
    // Gives a relay that exits at once time to do so. The check below then reaps it, and clearing
    // the pid keeps a later stop from signalling a process that has since got the same number.
    harness_sleep_ms(200);
    int status;
    if (fleet_wait(r->pid, 0, &status)) {
        r->pid = -1;
        return 0;
    }
    return 1;
}

void fleet_relay_stop(fleet_relay *r)
{
    if (r->pid > 0) {
        // SIGTERM comes first so that the relay can still write its counts to the log; SIGKILL
        // follows after 5 s. The log path is kept, and the pid is cleared so that the destructor's
        // second stop does nothing.
        kill(r->pid, SIGTERM);
        if (!fleet_wait(r->pid, 5000, nullptr))
            fleet_kill(r->pid);
        r->pid = -1;
    }
}

// Destroying a std::thread that is still joinable ends the program, so the stop has to come before
// the members go.
fleet_listener::~fleet_listener()
{
    fleet_listen_stop(this);
}

int fleet_listen_start(fleet_listener *l, uint16_t port)
{
    l->fd = harness_udp_receiver(port);
    if (l->fd < 0)
        return 0;
    // Asks for 8 MiB to ride out bursts. The system may grant less, and the listener works with
    // that too.
    int big = 8 << 20;
    setsockopt(l->fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    l->stop = false;
    l->seen.clear();
    l->seen.reserve(1 << 16);
    l->thread = std::thread([l] {
        unsigned char b[2048];
        while (!l->stop) {
            pollfd p = {l->fd, POLLIN, 0};
            // The 50 ms limit lets the loop notice the stop flag even when no datagrams arrive.
            if (poll(&p, 1, 50) <= 0)
                continue;
            // MSG_TRUNC makes recv return the datagram's real length even beyond the 2048 bytes
            // stored, so overlong ones are recorded with their true size.
            ssize_t n = recv(l->fd, b, sizeof b, MSG_TRUNC);
            double t = harness_clock_ms();
            if (n < 0)
                continue;
            fleet_datagram d;
            d.t = t;
            d.length = (int)n;
            d.type = n > 0 ? b[0] : 0;
            // 37 bytes are the type byte plus the 36 of the position block.
            d.pos_hash = n >= 37 ? fleet_fnv1a(b + 1, 36) : 0;
            l->seen.push_back(d);
        }
    });
    return 1;
}

void fleet_listen_stop(fleet_listener *l)
{
    // The order matters: the thread must have ended before the descriptor is closed, or it could
    // poll a number already reused.
    l->stop = true;
    if (l->thread.joinable())
        l->thread.join();
    if (l->fd >= 0) {
        harness_udp_close(l->fd);
        l->fd = -1;
    }
}
