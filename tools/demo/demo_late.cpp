// The demo's late client (--late-client): a client PC started 20 s after the
// server's Start, with Autostart 1, once the server's weather has changed.
// Whether it comes to hold the server's weather depends on the server's
// WeatherRefresh; the demo looks at its weather areas once a second.
#include "tools/demo/demo.h"

#include <stdio.h>

#include "tests/support/weather_areas.h"

static bool area_bytes(HarnessHost *h, uint32_t offset, uint32_t size, std::vector<unsigned char> *out)
{
    return harness_answer_bytes(harness_cmd(h, "ipc read " + std::to_string(offset) + " " +
                                                   std::to_string(size)),
                                out) == 1;
}

bool late_make(const demo_options &o, demo_late *l)
{
    l->h.name = "late";
    std::string ini = demo_client_ini(o, o.clients + 1, true, false);
    size_t at = ini.find("Autostart=0");
    if (at != std::string::npos)
        ini.replace(at, 11, "Autostart=1");
    if (!harness_make_folder(o.out, l->h.name, HARNESS_MOD_ALL, ini.c_str(), &l->h.dir)) {
        fprintf(stderr, "demo: cannot make the folder of the late client under %s\n", o.out.c_str());
        return false;
    }
    l->h.host.reset(new HarnessHost);
    return true;
}

bool late_start(demo_late *l, double t)
{
    if (!harness_host_start(l->h.host.get(), l->h.dir, {"--menu-delay", "800", "--view-delay", "1200"})) {
        fprintf(stderr, "demo: the late client did not start (see %s/simhost.out)\n", l->h.dir.c_str());
        return false;
    }
    l->started_s = t;
    return true;
}

void late_check(demo_late *l, demo_host *server, double t)
{
    if (l->started_s < 0 || l->h.exited || server->exited)
        return;
    std::string differs;
    for (const weather_area &a : weather_areas) {
        std::vector<unsigned char> want, got;
        if (!area_bytes(server->host.get(), a.server_read, a.size, &want) ||
            !area_bytes(l->h.host.get(), a.client_write, a.size, &got) || want != got)
            differs += std::string(differs.empty() ? "" : ", ") + a.name;
    }
    l->differs = differs;
    if (differs.empty() && l->matched_s < 0)
        l->matched_s = t;
    if (!differs.empty())
        l->matched_s = -1; // it must hold it, not only have had it
}

void late_close(demo_late *l)
{
    if (!l->h.host || l->h.exited)
        return;
    int status = -1;
    /* the shutdown datagram asks it to close, as every started client */
    l->h.exited = harness_host_wait_exit(l->h.host.get(), 30000, &status) == 1;
    if (!l->h.exited && !harness_host_close(l->h.host.get(), 30000))
        harness_host_kill(l->h.host.get());
    l->h.exited = true;
}

bool late_summary(const demo_options &o, const demo_late &l)
{
    bool matches = l.started_s >= 0 && l.differs.empty() && l.matched_s >= 0;
    printf("  late     started at %.0f s (Autostart 1, after the weather changed), WeatherRefresh %d: ",
           l.started_s, o.weather_refresh);
    if (matches)
        printf("its weather MATCHES the server's, since %.1f s (%.1f s after its start)\n", l.matched_s,
               l.matched_s - l.started_s);
    else
        printf("its weather DIFFERS from the server's (%s)\n",
               l.differs.empty() ? "never looked at" : l.differs.c_str());
    return matches;
}
