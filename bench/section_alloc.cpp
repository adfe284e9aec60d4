// Heap allocations per datagram on the sync thread, counted: a server and both
// kinds of client (default settings, so the sync thread is the only thread
// the module starts), with the host's heapcount on the module's and the data
// library's heap imports once they run steadily; the datagrams are those on
// the wire in each host's counting window.
#include "bench/bench.h"

#include <stdlib.h>

namespace {

struct counted {
    long sync = 0;      // on the threads that started in the module
    int sync_threads = 0;
    long others = 0;    // on every other thread (the host's user-interface thread, ...)
    double from = 0, to = 0;
};

bool read_counts(fleet_host *h, counted *c, std::string *why)
{
    std::string a;
    if (!harness_host_command(&h->host, "heapcount", &a)) {
        *why = h->name + ": " + harness_status_line(a);
        return false;
    }
    c->to = harness_clock_ms();
    for (const std::string &l : harness_data_lines(a)) {
        long n = (long)bench_output_number(l, "allocs", 0);
        if (l.find("start=skyweavemod.dll+") != std::string::npos) {
            c->sync += n;
            c->sync_threads++;
        } else {
            c->others += n;
        }
    }
    return true;
}

} // namespace

void bench_alloc(const bench_options &o)
{
    const uint16_t id = 0x9E50;
    std::string dir = o.out + "/alloc", why;
    fleet_host hosts[3];
    const char *names[3] = {"server", "polling", "waiting"};
    fleet_settings s[3] = {fleet_server(id), fleet_client(id), fleet_client(id)};
    fleet_set(&s[2], "NonBlockingMode", "0");
    for (int i = 0; i < 3; i++)
        if (!fleet_start(&hosts[i], dir, names[i], fleet_ini(s[i]), HARNESS_MOD_ALL, i == 0, &why)) {
            bench_add("heap allocations", "not measured: " + why);
            return;
        }
    fleet_menu(&hosts[0], FLEET_CMD_START);
    harness_sleep_ms(4000);
    fleet_listener wire;
    fleet_listen_start(&wire, harness_socketid_port(id));
    counted c[3];
    for (int i = 0; i < 3; i++) {
        std::string a;
        if (!harness_host_command(&hosts[i].host, "heapcount start skyweavemod.dll skyweavedata.ext", &a) ||
            harness_field_number(a, "patched", 0) <= 0) {
            bench_add("heap allocations", "not measured: " + hosts[i].name + ": " + harness_status_line(a));
            return;
        }
        c[i].from = harness_clock_ms();
    }
    harness_sleep_ms(o.alloc_s * 1000);
    for (int i = 0; i < 3; i++)
        if (!read_counts(&hosts[i], &c[i], &why)) {
            bench_add("heap allocations", "not measured: " + why);
            return;
        }
    fleet_listen_stop(&wire);
    for (fleet_host &h : hosts)
        harness_host_close(&h.host, 30000);
    std::string per, other, n;
    for (int i = 0; i < 3; i++) {
        size_t datagrams = 0;
        for (const fleet_datagram &d : wire.seen)
            datagrams += d.length == 800 && d.t >= c[i].from && d.t <= c[i].to;
        if (datagrams == 0 || c[i].sync_threads != 1) {
            bench_add("heap allocations", "not measured: " + hosts[i].name + " has " +
                                              std::to_string(c[i].sync_threads) + " module threads, " +
                                              std::to_string(datagrams) + " datagrams");
            return;
        }
        const char *sep = i ? " / " : "";
        per += sep + bench_fmt("%.3g", (double)c[i].sync / (double)datagrams);
        other += sep + std::to_string(c[i].others);
        n += sep + std::to_string(datagrams);
    }
    bench_add("heap allocations per datagram, sync thread: server / polling / waiting", per,
              "over " + n + " datagrams", "", "0");
    bench_add("... on the hosts' other threads, in all (the module's code there, e.g. its window hook)", other);
}
