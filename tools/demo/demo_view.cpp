// The demo's live view: one screen, a row per host, redrawn once a second.
#include "tools/demo/demo.h"

#include <stdio.h>
#include <unistd.h>

/* A row per host: where it is, its lag behind the server, its follow-me state. */
static void view_draw_rows(const std::vector<demo_host> &hosts)
{
    printf("%-8s %-12s %11s %12s %7s %6s %9s %8s %8s %6s %5s\n", "host", "role", "lat", "lon",
           "alt m", "hdg", "lag ms", "lag m", "applied", "pause", "slew");
    for (const demo_host &h : hosts) {
        const char *role = h.server ? "server" : h.pause_mode ? "client/pause" : "client/slew";
        char lag_ms[16] = "-", lag_m[16] = "-";
        if (!h.server && h.have_pos) {
            snprintf(lag_ms, sizeof lag_ms, "%.0f", h.lag_ms);
            snprintf(lag_m, sizeof lag_m, "%.1f", h.dist_m);
        }
        if (h.exited)
            printf("%-8s %-12s %s\n", h.name.c_str(), role,
                   h.shutdown_recorded ? "closed (shutdown request recorded)" : "closed");
        else
            printf("%-8s %-12s %11.6f %12.6f %7.1f %6.1f %9s %8s %8ld %6s %5s  %02d:%02d\n",
                   h.name.c_str(), role, h.pos.lat, h.pos.lon, h.pos.alt, h.pos.heading, lag_ms,
                   lag_m, h.applied, h.paused ? "on" : "off", h.slewed ? "on" : "off", h.hour,
                   h.minute);
    }
}

/* With --smoothing: which clients smooth, and each one's error in metres
   (its distance from the server at the same instant, as the once-a-second
   sample finds it). */
static void view_draw_smoothing(const std::vector<demo_host> &hosts)
{
    printf("%-8s %-12s %-10s %11s %12s %7s %6s %9s %8s %6s %5s\n", "host", "role", "following", "lat",
           "lon", "alt m", "hdg", "error m", "applied", "pause", "slew");
    for (const demo_host &h : hosts) {
        const char *role = h.server ? "server" : h.pause_mode ? "client/pause" : "client/slew";
        const char *how = h.server ? "stamps" : h.smoothed ? "smoothed" : "unsmoothed";
        char error_m[16] = "-";
        if (!h.server && h.have_pos)
            snprintf(error_m, sizeof error_m, "%.2f", h.dist_m);
        if (h.exited)
            printf("%-8s %-12s %-10s %s\n", h.name.c_str(), role, how,
                   h.shutdown_recorded ? "closed (shutdown request recorded)" : "closed");
        else
            printf("%-8s %-12s %-10s %11.6f %12.6f %7.1f %6.1f %9s %8ld %6s %5s  %02d:%02d\n",
                   h.name.c_str(), role, how, h.pos.lat, h.pos.lon, h.pos.alt, h.pos.heading, error_m,
                   h.applied, h.paused ? "on" : "off", h.slewed ? "on" : "off", h.hour, h.minute);
    }
}

void view_draw(const demo_options &o, const std::vector<demo_host> &hosts, double t,
               const std::vector<std::string> &events)
{
    static bool tty = isatty(1);
    if (tty)
        printf("\x1b[H\x1b[2J");
    else if ((int)t % 5 != 0)
        return; /* into a file or a pipe: a block every 5 s is enough */
    printf("Skyweave demo   t=%5.1f s of %d   interval %d ms   %d clients   bound %.0f m\n", t,
           o.seconds, o.interval, (int)hosts.size() - 1, o.bound_m);
    printf("%s to %s\n\n", demo_way_name(o.way), demo_destination(o).c_str());
    if (o.smoothing)
        view_draw_smoothing(hosts);
    else
        view_draw_rows(hosts);
    if (o.rig_status) {
        printf("\nRig status, as the server's window shows each client:\n");
        for (size_t i = 1; i < hosts.size(); i++)
            printf("  %-8s %-14s%s\n", hosts[i].name.c_str(), hosts[i].reported.c_str(),
                   hosts[i].stopped ? "  (its host was stopped)" : "");
    }
    printf("\n");
    size_t from = events.size() > 8 ? events.size() - 8 : 0;
    for (size_t i = from; i < events.size(); i++)
        printf("  %s\n", events[i].c_str());
    fflush(stdout);
}
