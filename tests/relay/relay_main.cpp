/*
 * skyweave_relay: stands between a server and its clients on this machine.
 * It receives the server's broadcasts on one port and re-broadcasts them on
 * another, dropping, duplicating, reordering, truncating, lengthening and
 * corrupting datagrams as its seeded fault plan says. It stops by itself
 * after --seconds, and never sends anywhere but the loopback network.
 *
 *   skyweave_relay --listen PORT --send PORT [--to 127.255.255.255] [--seconds 60]
 *                  [--seed N] [--drop P] [--duplicate P] [--reorder P]
 *                  [--truncate P] [--oversize P] [--corrupt P]
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "tests/relay/fault_plan.h"

// The handler only sets this flag, which is all a signal handler needs to do here; the main loop
// sees it, ends, and still flushes and prints the totals.
static volatile sig_atomic_t stopping = 0;
static void on_signal(int) { stopping = 1; }

// The monotonic clock keeps the run's length right when the system's time of day is changed.
static double now_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void usage()
{
    fprintf(stderr, "usage: skyweave_relay --listen PORT --send PORT [--to ADDR] [--seconds N]\n"
                    "       [--seed N] [--drop P] [--duplicate P] [--reorder P] [--truncate P]\n"
                    "       [--oversize P] [--corrupt P]\n");
}

int main(int argc, char **argv)
{
    int listen_port = -1, send_port = -1;
    const char *to = "127.255.255.255";
    double seconds = 60;
    uint64_t seed = 1;
    fault_rates rates;
    // Arguments are taken in pairs, so an option without its value ends in the usage text and exit
    // status 2.
    for (int i = 1; i < argc; i += 2) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v) {
            usage();
            return 2;
        }
        if (!strcmp(a, "--listen")) listen_port = atoi(v);
        else if (!strcmp(a, "--send")) send_port = atoi(v);
        else if (!strcmp(a, "--to")) to = v;
        else if (!strcmp(a, "--seconds")) seconds = atof(v);
        else if (!strcmp(a, "--seed")) seed = strtoull(v, nullptr, 10);
        else if (!strcmp(a, "--drop")) rates.drop = atof(v);
        else if (!strcmp(a, "--duplicate")) rates.duplicate = atof(v);
        else if (!strcmp(a, "--reorder")) rates.reorder = atof(v);
        else if (!strcmp(a, "--truncate")) rates.truncate = atof(v);
        else if (!strcmp(a, "--oversize")) rates.oversize = atof(v);
        else if (!strcmp(a, "--corrupt")) rates.corrupt = atof(v);
        else {
            usage();
            return 2;
        }
    }
    // Ports start at -1 and atoi gives 0 for text that is no number, so a missing or unreadable
    // port is refused here. Equal ports are refused too, since the relay could then receive its
    // own output and send it round again.
    if (listen_port <= 0 || listen_port > 65535 || send_port <= 0 || send_port > 65535 ||
        listen_port == send_port) {
        usage();
        return 2;
    }
    in_addr dest_addr;
    if (inet_pton(AF_INET, to, &dest_addr) != 1 || (ntohl(dest_addr.s_addr) >> 24) != 127) {
        fprintf(stderr, "skyweave_relay: --to must be a loopback address (127.x.x.x)\n");
        return 2;
    }

    int in = socket(AF_INET, SOCK_DGRAM, 0);
    int out = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(in, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Without SO_BROADCAST, sending to a broadcast address such as the default one is refused by
    // the system.
    setsockopt(out, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in bind_addr = {};
    bind_addr.sin_family = AF_INET;
    bind_addr.sin_port = htons((uint16_t)listen_port);
    // Binding to every address lets the socket receive datagrams sent to a broadcast address,
    // which a socket bound to one host address would not get on Linux.
    bind_addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(in, (sockaddr *)&bind_addr, sizeof bind_addr) != 0) {
        perror("skyweave_relay: bind");
        return 1;
    }
    sockaddr_in dest = {};
    dest.sin_family = AF_INET;
    dest.sin_port = htons((uint16_t)send_port);
    dest.sin_addr = dest_addr;

    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);

    fault_plan plan;
    fault_plan_init(&plan, seed, rates);
    unsigned long received = 0, sent = 0;
    double end = now_seconds() + seconds;
    std::vector<std::vector<uint8_t>> outgoing;
    uint8_t buf[2048];
    while (!stopping && now_seconds() < end) {
        pollfd p = {in, POLLIN, 0};
        // The 100 ms limit makes the loop look at the flag and the end time even when nothing
        // arrives. A signal interrupts poll with -1, which takes the same way back.
        if (poll(&p, 1, 100) <= 0)
            continue;
        ssize_t n = recv(in, buf, sizeof buf, 0);
        if (n < 0)
            continue;
        received++;
        // fault_plan_apply appends, so without this the datagrams of earlier rounds would be sent
        // again.
        outgoing.clear();
        fault_plan_apply(&plan, buf, (size_t)n, &outgoing);
        for (auto &d : outgoing)
            if (sendto(out, d.data(), d.size(), 0, (sockaddr *)&dest, sizeof dest) >= 0)
                sent++;
    }
    outgoing.clear();
    // A datagram still held for reordering has no successor to follow now, so it goes out here,
    // also after a signal.
    fault_plan_flush(&plan, &outgoing);
    for (auto &d : outgoing)
        if (sendto(out, d.data(), d.size(), 0, (sockaddr *)&dest, sizeof dest) >= 0)
            sent++;
    // `sent` counts only the sends that succeeded, and drops and duplicates make it differ from
    // `received`.
    printf("skyweave_relay: received %lu, sent %lu\n", received, sent);
    close(in);
    close(out);
    return 0;
}
