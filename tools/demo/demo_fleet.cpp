// The demo's fleet of stand-in hosts: their folders and settings, start-up,
// the person's actions on the server's menu, and the once-a-second sample.
#include "tools/demo/demo.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

// Writes one settings folder per host, starts a host in each, and drives them with text commands
// whose answers are read as a status line and named fields. Entry 0 of the host list is the server
// and the entries after it are clients; the demo_host records carry state from one call to the
// next. The calls run in the order fleet_make, fleet_start, fleet_wait_ready, then menu actions
// and samples, and last fleet_close_all, which also cleans up after an earlier step has failed.
// Clients that leave in fleet_shutdown_remotes are marked exited, and sampling and closing then
// skip them.
static const char *data_groups =
    "[DataToHandle]\n"
    "Position=1\nLandingLights=1\nControlSurfaces=1\nFrequencies=1\nAutopilot=1\n"
    "Engine1=1\nEngine2=1\nEngine3=1\nEngine4=1\nClouds=1\nSpeeds=1\nAllMeteo=1\nTime=1\n";

/* The group of --multicast, and the stand-in card of client n (1 to 16) for
   --unicast: both exist in the loopback-only namespace of tools/with-wine.sh. */
static const char *const demo_group = "239.255.83.87";

// Client numbers start at 1, so client 3 gets 127.0.1.3. The server's ClientAddresses and each
// client's LocalAddress both come from here, which keeps the two ends in agreement.
static std::string card_of(int client)
{
    return "127.0.1." + std::to_string(client);
}

const char *demo_way_name(demo_way way)
{
    switch (way) {
    case DEMO_MULTICAST: return "multicast";
    case DEMO_UNICAST: return "unicast";
    default: return "broadcast";
    }
}

std::string demo_destination(const demo_options &o)
{
    if (o.way == DEMO_MULTICAST)
        return demo_group;
    if (o.way != DEMO_UNICAST)
        return "127.255.255.255";
    std::string list;
    for (int i = 1; i <= o.clients; i++)
        list += (i > 1 ? "," : "") + card_of(i);
    return list;
}

/* The keys of the way: where the server sends, how a client listens. */
static std::string way_keys(const demo_options &o, int client)
{
    switch (o.way) {
    case DEMO_MULTICAST:
        return std::string("BroadcastAddress=") + demo_group + "\n";
    case DEMO_UNICAST:
        // Number 0 stands for the server; it lists all the cards, while a client names just its
        // own.
        if (client == 0)
            return "BroadcastAddress=127.255.255.255\nClientAddresses=" + demo_destination(o) + "\n";
        return "BroadcastAddress=127.255.255.255\nLocalAddress=" + card_of(client) + "\n";
    default:
        return "BroadcastAddress=127.255.255.255\n";
    }
}

/* WeatherRefresh, on every PC of the rig alike. */
static std::string refresh_key(const demo_options &o)
{
    return o.weather_refresh ? "WeatherRefresh=" + std::to_string(o.weather_refresh) + "\n" : "";
}

static std::string server_ini(const demo_options &o)
{
    char b[512];
    snprintf(b, sizeof b,
             "[Settings]\nRole=1\nSocketID=%d\nInterval=%d\nMaxQueuedPackets=0\nPriority=2\n"
             "NonBlockingMode=1\nAutostart=0\nShowErrors=0\nProtocol=0\n%s%s",
             o.socket_id, o.interval, o.smoothing ? "Smoothing=1\n" : "",
             o.rig_status ? "RigStatus=1\nLogFile=1\n" : "");
    return std::string(b) + refresh_key(o) + way_keys(o, 0) + data_groups;
}

std::string demo_client_ini(const demo_options &o, int client, bool pause_mode, bool smoothed)
{
    char b[512];
    snprintf(b, sizeof b,
             "[Settings]\nRole=0\nSocketID=%d\nInterval=%d\nMaxQueuedPackets=0\nPriority=2\n"
             "NonBlockingMode=1\nAutostart=0\nShowErrors=0\nProtocol=0\n%s%s%s",
             o.socket_id, o.interval, o.rig_status ? "RigStatus=1\n" : "",
             pause_mode ? "UsePause=1\nUseSlew=0\nForceUpdate=1\nForceRain=1\nForceEvery=3\nForceRate=500\n"
                        : "UsePause=0\nUseSlew=1\nForceUpdate=1\nForceRain=0\nForceEvery=10\nForceRate=300\n",
             smoothed ? "Smoothing=1\n" : "");
    return std::string(b) + refresh_key(o) + way_keys(o, client) + data_groups;
}

bool fleet_make(const demo_options &o, std::vector<demo_host> *hosts)
{
    hosts->clear();
    hosts->resize(1 + o.clients);
    for (int i = 0; i <= o.clients; i++) {
        demo_host &h = (*hosts)[i];
        h.server = i == 0;
        h.pause_mode = !h.server && (i % 2 == 1);
        /* with --smoothing the second half of the clients smooths */
        h.smoothed = !h.server && o.smoothing && i > o.clients - o.clients / 2;
        h.sampled = o.smoothing;
        h.name = h.server ? "server" : "client" + std::to_string(i);
        std::string ini = h.server ? server_ini(o) : demo_client_ini(o, i, h.pause_mode, h.smoothed);
        if (!harness_make_folder(o.out, h.name, HARNESS_MOD_ALL, ini.c_str(), &h.dir)) {
            fprintf(stderr, "demo: cannot make the folder of %s under %s\n", h.name.c_str(),
                    o.out.c_str());
            return false;
        }
        h.host.reset(new HarnessHost);
    }
    return true;
}

bool fleet_start(std::vector<demo_host> *hosts)
{
    for (demo_host &h : *hosts) {
        std::vector<std::string> args = {"--menu-delay", "800", "--view-delay", "1200"};
        if (h.server)
            args.push_back("--flight");
        // The name must stay samples.bin, because errors_from_samplers opens that file in the
        // host's folder.
        if (h.sampled) {
            args.push_back("--sample-file");
            args.push_back("samples.bin");
        }
        // Stops at the first failure; hosts already started keep running until the caller calls
        // fleet_close_all.
        if (!harness_host_start(h.host.get(), h.dir, args)) {
            fprintf(stderr, "demo: %s did not start (see %s/simhost.out)\n", h.name.c_str(),
                    h.dir.c_str());
            return false;
        }
    }
    return true;
}

/* Every host has its view window and its Skyweave menu, and no start-up
   message box is waiting for an answer. */
bool fleet_wait_ready(std::vector<demo_host> *hosts, std::string *why)
{
    for (demo_host &h : *hosts) {
        bool menu = false;
        // At most 300 tries with 100 ms between them, so each host gets about 30 s plus the time
        // its commands take.
        for (int tries = 0; tries < 300 && !menu; tries++) {
            std::string boxes = harness_cmd(h.host.get(), "msgbox list");
            // Looked at before the menu, so that a waiting box is reported at once with its text
            // instead of as a missing menu.
            if (harness_field_number(boxes, "count", 0) > 0) {
                std::vector<std::string> lines = harness_data_lines(boxes);
                *why = h.name + " shows a message box at start-up: " +
                       (lines.empty() ? std::string("?") : lines[0]);
                return false;
            }
            // The ampersand is part of the raw menu text, where it marks the access key; a search
            // for "Start" would not match.
            menu = harness_cmd(h.host.get(), "menu dump").find("Sta&rt") != std::string::npos;
            if (!menu)
                harness_sleep_ms(100);
        }
        if (!menu) {
            *why = h.name + " never showed the Skyweave menu";
            return false;
        }
    }
    /* the start-up sequence runs a second after the view window appears */
    harness_sleep_ms(1500);
    return true;
}

static void sample_one(demo_host &h)
{
    std::string pos = harness_cmd(h.host.get(), "pos");
    std::string v;
    // rfind with position 0 is a prefix test: the status line must begin with "ok". On another
    // answer the last position read stays in place.
    if (harness_status_line(pos).rfind("ok", 0) == 0) {
        h.have_pos = true;
        if (harness_field(pos, "lat", &v)) h.pos.lat = atof(v.c_str());
        if (harness_field(pos, "lon", &v)) h.pos.lon = atof(v.c_str());
        if (harness_field(pos, "alt", &v)) h.pos.alt = atof(v.c_str());
        if (harness_field(pos, "heading", &v)) h.pos.heading = atof(v.c_str());
        if (harness_field(pos, "pitch", &v)) h.pos.pitch = atof(v.c_str());
        if (harness_field(pos, "bank", &v)) h.pos.bank = atof(v.c_str());
    }
    std::string st = harness_cmd(h.host.get(), "state");
    h.paused = (int)harness_field_number(st, "paused", 0);
    h.slewed = (int)harness_field_number(st, "slewed", 0);
    h.hour = (int)harness_field_number(st, "hour", 0);
    h.minute = (int)harness_field_number(st, "minute", 0);
    h.applied = (long)harness_field_number(st, h.server ? "poswrites" : "poschanges", 0);
}

// Only latitude, longitude and altitude are blended; the angles stay those of a. That is enough
// for a distance.
static PosDeg lerp(const PosDeg &a, const PosDeg &b, double f)
{
    PosDeg p = a;
    p.lat = a.lat + (b.lat - a.lat) * f;
    p.lon = a.lon + (b.lon - a.lon) * f;
    p.alt = a.alt + (b.alt - a.alt) * f;
    return p;
}

void fleet_sample(std::vector<demo_host> *hosts, double t, std::vector<demo_sample> *log)
{
    demo_host &server = (*hosts)[0];
    if (server.exited)
        return;
    /* The server moves while the clients are read one after the other, so
       read it before and after them and compare each client with where the
       server was at that client's moment. */
    double t0 = harness_clock_ms();
    sample_one(server);
    PosDeg s0 = server.pos;
    // Runs parallel to hosts and holds the clock time just before each client was read.
    std::vector<double> at(hosts->size(), 0);
    for (size_t i = 1; i < hosts->size(); i++) {
        demo_host &c = (*hosts)[i];
        if (c.exited)
            continue;
        at[i] = harness_clock_ms();
        sample_one(c);
    }
    double t1 = harness_clock_ms();
    sample_one(server);
    PosDeg s1 = server.pos;
    /* the server's ground speed over the last second turns a distance into a lag */
    static PosDeg prev;
    // Kept between calls; -1 marks that there is no earlier reading, so the first sample has speed
    // 0 and lag 0.
    static double prev_t = -1;
    double speed = 0;
    if (prev_t >= 0 && t1 > prev_t)
        speed = distance_m(prev, s1) / ((t1 - prev_t) / 1000.0);
    prev = s1;
    prev_t = t1;
    // The server is logged with its second reading, at distance 0 from itself.
    log->push_back({t, 0, s1, 0, 0});
    for (size_t i = 1; i < hosts->size(); i++) {
        demo_host &c = (*hosts)[i];
        if (c.exited || !c.have_pos)
            continue;
        // The client's moment as a fraction of the span between the server readings: with t0 1000,
        // t1 1040 and the client at 1010, f is 0.25. An empty span gives 0 instead of a division
        // by zero.
        double f = t1 > t0 ? (at[i] - t0) / (t1 - t0) : 0;
        PosDeg s = lerp(s0, s1, f);
        c.dist_m = distance_m(s, c.pos);
        // At 120 m/s a client 6 m away lags 50 ms. At 1 m/s or less the quotient would say little
        // or divide by zero, so the lag is 0.
        c.lag_ms = speed > 1 ? c.dist_m / speed * 1000.0 : 0;
        log->push_back({t, (int)i, c.pos, c.dist_m, c.lag_ms});
    }
}

bool fleet_menu(demo_host *h, int id)
{
    // True means that the host answered "ok" to the command; a dialog or box it opens has to be
    // waited for separately.
    return harness_status_line(harness_cmd(h->host.get(), "command " + std::to_string(id)))
               .rfind("ok", 0) == 0;
}

/* A raining cloud layer above the aircraft, and the host's weather-change byte
   raised, as the simulator does when its weather changes. */
bool fleet_weather_change(demo_host *server, std::string *what)
{
    std::string a = harness_cmd(server->host.get(), "weather clouds 0 3000 1");
    *what = "weather: a raining cloud layer at 3000 m on the server";
    return harness_status_line(a).rfind("ok", 0) == 0;
}

bool fleet_set_remote_time(demo_host *server, int hour, int minute, std::string *what)
{
    HarnessHost *h = server->host.get();
    if (!fleet_menu(server, MENU_ID_UPDATE_DATETIME))
        return false;
    std::string d = harness_cmd(h, "dialog wait 20000");
    if (harness_status_line(d).rfind("ok", 0) != 0) {
        *what = "the date/time dialog did not open";
        return false;
    }
    harness_cmd(h, "dialog settext 2004 " + std::to_string(hour));
    harness_cmd(h, "dialog settext 2005 " + std::to_string(minute));
    // Button 1 is IDOK, so this confirms the dialog after both boxes are filled; the result rests
    // on this click's answer.
    bool ok = harness_status_line(harness_cmd(h, "dialog click 1")).rfind("ok", 0) == 0;
    char b[96];
    snprintf(b, sizeof b, "Update remote date/time: %02d:%02d sent to the clients", hour, minute);
    *what = b;
    return ok;
}

bool fleet_shutdown_remotes(std::vector<demo_host> *hosts, std::string *what)
{
    demo_host &server = (*hosts)[0];
    if (!fleet_menu(&server, MENU_ID_SHUTDOWN_REMOTES))
        return false;
    std::string box = harness_cmd(server.host.get(), "msgbox wait 20000");
    if (box.find("Are you sure") == std::string::npos) {
        *what = "no shutdown question appeared";
        return false;
    }
    harness_cmd(server.host.get(), "msgbox answer yes");
    *what = "Shutdown remotes answered Yes";
    bool all = true;
    for (size_t i = 1; i < hosts->size(); i++) {
        demo_host &c = (*hosts)[i];
        if (c.stopped)
            continue; // its host was stopped midway (--rig-status)
        int status = -1;
        c.exited = harness_host_wait_exit(c.host.get(), 30000, &status) == 1;
        c.exit_status = status;
        std::string log = harness_read_file(c.dir + "/simhost.log");
        c.shutdown_recorded = log.find("exitwindowsex") != std::string::npos;
        all = all && c.exited && c.shutdown_recorded;
    }
    return all;
}

void fleet_close_all(std::vector<demo_host> *hosts)
{
    for (demo_host &h : *hosts) {
        if (h.exited || !h.host)
            continue;
        int ok = harness_host_close(h.host.get(), 30000);
        // Set even when the close failed, so a second call skips this host; exit_status, 0 or -1,
        // tells the two outcomes apart.
        h.exited = true;
        h.exit_status = ok ? 0 : -1;
        if (!ok)
            harness_host_kill(h.host.get());
    }
}
