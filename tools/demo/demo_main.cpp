/*
 * skyweave_demo: the main job. One server and several clients fly the same
 * flight on this machine, each a stand-in simulator host under Wine with the
 * real skyweavemod.dll and skyweavedata.ext. A person watches it live, and
 * gets a picture at the end. Run it through tools/demo.sh, which builds, makes
 * the Wine prefix and keeps every datagram on loopback.
 *
 *   skyweave_demo [--clients N] [--seconds S] [--interval MS] [--socket-id ID]
 *                 [--multicast | --unicast] [--smoothing] [--rig-status] [--late-client]
 *                 [--weather-refresh S] [--out DIR] [--keep]
 *
 * --multicast: the server sends to a multicast group, which the clients join;
 * --unicast: it sends to each client by address (ClientAddresses), each client
 * bound to a stand-in card of its own (LocalAddress). Both need the
 * loopback-only namespace of tools/with-wine.sh, which routes multicast to
 * loopback and makes the cards; without it the demo refuses them.
 * --smoothing: the server stamps its datagrams and the second half of the
 * clients present smoothly (Smoothing 1); the table shows each client's
 * error in metres and the picture the errors over time, from the hosts'
 * samplers.
 * --rig-status: RigStatus 1 on every host; the table gains each client's
 * state as the server's "Rig status" window shows it (read through the
 * server's control channel), and a third of the way through the last
 * client's host is stopped: the server must show it lost within 5 s.
 * --late-client: the weather changes at 10 s, and one more client, with
 * Autostart 1, is started at 20 s; the summary says whether its weather
 * matches the server's. --weather-refresh S gives every PC WeatherRefresh S
 * (tools/demo.sh --late-client runs the demo without it and with 10).
 */
#include "tools/demo/demo.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>

static volatile sig_atomic_t interrupted = 0;
static void on_signal(int) { interrupted = 1; }

static bool parse(int argc, char **argv, demo_options *o)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--keep") {
            o->keep = true;
            continue;
        }
        if (a == "--smoothing") {
            o->smoothing = true;
            continue;
        }
        if (a == "--rig-status") {
            o->rig_status = true;
            continue;
        }
        if (a == "--late-client") {
            o->late_client = true;
            continue;
        }
        if (a == "--multicast" || a == "--unicast") {
            if (o->way != DEMO_BROADCAST)
                return false; // one way at a time
            o->way = a == "--multicast" ? DEMO_MULTICAST : DEMO_UNICAST;
            continue;
        }
        if (!v)
            return false;
        if (a == "--clients") o->clients = atoi(v);
        else if (a == "--seconds") o->seconds = atoi(v);
        else if (a == "--interval") o->interval = atoi(v);
        else if (a == "--socket-id") o->socket_id = atoi(v);
        else if (a == "--weather-refresh") o->weather_refresh = atoi(v);
        else if (a == "--out") o->out = v;
        else return false;
        i++;
    }
    return o->clients >= (o->rig_status ? 2 : 1) && o->clients <= 16 && o->seconds >= 20 && o->seconds <= 3600 &&
           o->interval >= 0 && o->interval <= 1000 && o->socket_id > 0 && o->socket_id <= 65535 &&
           o->weather_refresh >= 0 && o->weather_refresh <= 600 &&
           /* the late client is one more client, and needs time to be seen */
           (!o->late_client || (o->clients < 16 && o->seconds >= 40 && o->way != DEMO_UNICAST));
}

static bool environment_says(const char *name)
{
    const char *v = getenv(name);
    return v && *v && strcmp(v, "0") != 0;
}

/* A group datagram or a card address outside the loopback-only namespace
   would leave this machine, or go nowhere. */
static bool way_possible(demo_way way)
{
    bool netns = environment_says("SKYWEAVE_NETNS");
    if (way == DEMO_MULTICAST && !(netns && environment_says("SKYWEAVE_MULTICAST"))) {
        fprintf(stderr, "demo: --multicast needs the loopback-only namespace of tools/with-wine.sh "
                        "with multicast routed to loopback; not here, so as not to send a group "
                        "datagram off this machine\n");
        return false;
    }
    if (way == DEMO_UNICAST && !(netns && environment_says("SKYWEAVE_CARDS"))) {
        fprintf(stderr, "demo: --unicast needs the stand-in cards 127.0.1.1-16 that "
                        "tools/with-wine.sh makes in its loopback-only namespace\n");
        return false;
    }
    return true;
}

static std::string stamp(double t, const std::string &what)
{
    char b[32];
    snprintf(b, sizeof b, "[%5.1f s] ", t);
    return b + what;
}

/* Each client's error from the samplers, p50 and p99, smoothed or not. */
static void summary_errors(const std::vector<demo_host> &hosts, const error_series &errors)
{
    for (size_t i = 1; i < hosts.size() && i < errors.size(); i++) {
        std::vector<double> m;
        for (const error_point &p : errors[i])
            m.push_back(p.metres);
        if (m.empty())
            continue;
        std::sort(m.begin(), m.end());
        printf("  %-8s %-10s error against the server, every 20 ms: p50 %.2f m, p99 %.2f m\n",
               hosts[i].name.c_str(), hosts[i].smoothed ? "smoothed" : "unsmoothed", m[m.size() / 2],
               m[(size_t)(0.99 * (double)(m.size() - 1))]);
    }
}

int main(int argc, char **argv)
{
    demo_options o;
    if (!parse(argc, argv, &o)) {
        fprintf(stderr, "usage: skyweave_demo [--clients 1-16] [--seconds 20-3600] "
                        "[--interval 0-1000] [--socket-id ID] [--multicast | --unicast] "
                        "[--smoothing] [--rig-status] [--late-client (not with --unicast; 40 s or more)] "
                        "[--weather-refresh 0-600] [--out DIR] [--keep]\n");
        return 2;
    }
    if (!way_possible(o.way))
        return 2;
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    /* the Win32 tree this demo was built with, unless the caller names another */
    setenv("SKYWEAVE_WIN32_DIR", SKYWEAVE_DEFAULT_WIN32_DIR, 0);

    std::vector<demo_host> hosts;
    std::vector<std::string> events;
    std::vector<demo_sample> log;
    std::string why;
    demo_late late;
    if (!fleet_make(o, &hosts) || (o.late_client && !late_make(o, &late)) || !fleet_start(&hosts)) {
        fleet_close_all(&hosts);
        return 1;
    }
    if (!fleet_wait_ready(&hosts, &why)) {
        fprintf(stderr, "demo: %s\n", why.c_str());
        fleet_close_all(&hosts);
        return 1;
    }

    if (o.keep) {
        printf("The hosts run; drive them by hand through their control channels:\n");
        for (demo_host &h : hosts)
            printf("  %-8s nc 127.0.0.1 %d   (folder %s)\n", h.name.c_str(), h.host->port,
                   h.dir.c_str());
        printf("Skyweave > Start on the server is: command %u. Ctrl-C ends the demo.\n",
               (unsigned)MENU_ID_START);
        while (!interrupted)
            harness_sleep_ms(200);
        fleet_close_all(&hosts);
        return 0;
    }

    /* as a person would: Skyweave > Start on the server's menu */
    double t0 = harness_clock_ms();
    fleet_menu(&hosts[0], MENU_ID_START);
    events.push_back(stamp(0, "server: Skyweave > Start"));
    if (o.rig_status && rig_open_window(&hosts[0]))
        events.push_back(stamp(0, "server: Skyweave > Rig status..."));
    demo_host *stopped = o.rig_status ? &hosts.back() : nullptr;

    bool weather_done = false, time_done = false;
    /* with the late client the weather changes before it starts */
    const int weather_second = o.late_client ? 10 : o.seconds / 2, late_second = 20;
    const double first_cycle_s = 4.0; /* the start's 2 s wait, then a full cycle */
    int remote_hour = 15, remote_minute = 30;
    for (int second = 1; second <= o.seconds && !interrupted; second++) {
        double target = t0 + second * 1000.0;
        while (harness_clock_ms() < target)
            harness_sleep_ms(10);
        double t = (harness_clock_ms() - t0) / 1000.0;
        fleet_sample(&hosts, t, &log);
        if (o.rig_status) {
            if (!stopped->stopped && second >= o.seconds / 3) {
                rig_stop_client(stopped);
                events.push_back(stamp(t, stopped->name + ": its host is stopped"));
            }
            bool was = stopped->lost_after_ms >= 0;
            rig_read_states(&hosts);
            if (!was && stopped->lost_after_ms >= 0) {
                char b[96];
                snprintf(b, sizeof b, "server: shows %s lost, %.1f s after its host stopped",
                         stopped->name.c_str(), stopped->lost_after_ms / 1000.0);
                events.push_back(stamp(t, b));
            }
        }
        for (size_t i = 1; i < hosts.size(); i++) {
            demo_host &c = hosts[i];
            if (t >= first_cycle_s && c.have_pos && !c.exited && !c.stopped) {
                c.samples++;
                if (c.dist_m > c.worst_m)
                    c.worst_m = c.dist_m;
            }
        }
        if (o.late_client) {
            if (second == late_second && late_start(&late, t))
                events.push_back(stamp(t, "late client started (Autostart 1)"));
            late_check(&late, &hosts[0], t);
        }
        if (!weather_done && second >= weather_second) {
            std::string what;
            fleet_weather_change(&hosts[0], &what);
            events.push_back(stamp(t, what));
            weather_done = true;
        } else if (weather_done && !time_done && second >= weather_second + 3) {
            std::string what;
            bool ok = fleet_set_remote_time(&hosts[0], remote_hour, remote_minute, &what);
            events.push_back(stamp(t, what + (ok ? "" : " (failed)")));
            time_done = true;
        }
        view_draw(o, hosts, t, events);
    }

    /* the rain check and the remote clock, as the clients show them now */
    int pause_clients = 0, pause_in_slew = 0, clock_set = 0, running = 0;
    for (size_t i = 1; i < hosts.size(); i++) {
        demo_host &c = hosts[i];
        if (c.stopped)
            continue;
        running++;
        if (c.pause_mode) {
            pause_clients++;
            pause_in_slew += c.slewed && !c.paused;
        }
        clock_set += c.hour == remote_hour && c.minute >= remote_minute;
    }

    double flown_ms = harness_clock_ms(); /* the flight's end, before the shutdown */
    std::string what;
    bool shut = !interrupted && fleet_shutdown_remotes(&hosts, &what);
    events.push_back(stamp((harness_clock_ms() - t0) / 1000.0, what));
    if (o.late_client)
        late_close(&late);
    fleet_close_all(&hosts);
    view_draw(o, hosts, (harness_clock_ms() - t0) / 1000.0, events);

    error_series errors;
    bool have_errors = o.smoothing && errors_from_samplers(hosts, t0 + first_cycle_s * 1000.0, flown_ms, &errors);
    std::string png = plot_write(o, hosts, log, first_cycle_s, have_errors ? &errors : nullptr);

    printf("\nSummary\n");
    bool all = !interrupted;
    for (size_t i = 1; i < hosts.size(); i++) {
        demo_host &c = hosts[i];
        if (c.stopped) {
            // lost at 5 s without a report, counted from when the server
            // took its last one (the report port is drained once a second,
            // and the window shows a client lost at that moment), then the
            // demo's own look once a second
            bool shown = c.lost_after_ms >= 0 && c.lost_after_ms <= 5000 + 1000 + 1000;
            printf("  %-8s %-6s stopped midway; the server showed it lost %.1f s after (%s)\n",
                   c.name.c_str(), shown ? "LOST" : "NOT LOST", c.lost_after_ms / 1000.0,
                   shown ? "within 5 s, the report port's drain and the demo's look" : "too late, or never");
            all = all && shown;
            continue;
        }
        bool followed = c.samples > 0 && c.worst_m <= o.bound_m;
        bool closed = c.exited && c.exit_status == 0 && c.shutdown_recorded;
        printf("  %-8s %-6s worst distance after the first cycle %7.1f m over %d samples; %s%s%s\n",
               c.name.c_str(), followed ? "FOLLOWED" : "LOST", c.worst_m, c.samples,
               closed ? "closed on the shutdown" : "did NOT close on the shutdown",
               o.rig_status ? "; the server's window last showed it " : "",
               o.rig_status ? c.reported.c_str() : "");
        all = all && followed && closed;
    }
    if (have_errors)
        summary_errors(hosts, errors);
    /* without the refresh nothing resends the weather the late client missed */
    bool late_matches = o.late_client && late_summary(o, late);
    if (o.late_client && o.weather_refresh)
        all = all && late_matches;
    printf("  rain: %d of %d pause-mode clients held in slew while it rained\n", pause_in_slew,
           pause_clients);
    printf("  clock: %d of %d clients show the remote time %02d:%02d or later\n", clock_set,
           running, remote_hour, remote_minute);
    printf("  server closed: %s\n", hosts[0].exit_status == 0 ? "yes" : "no");
    if (!png.empty())
        printf("  picture: %s\n", png.c_str());
    else
        printf("  picture: not drawn (see %s/gnuplot.err)\n", o.out.c_str());
    printf("\nVerdict: %s (bound %.0f m, %s)\n",
           all && shut ? "every client followed the server" : "NOT every client followed",
           o.bound_m, demo_way_name(o.way));
    return all && shut ? 0 : 1;
}
