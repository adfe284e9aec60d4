/*
 * The multi-PC demo: one stand-in host as the server, several as clients, all
 * on this machine, each in its own folder with its own skyweavemod.ini. The
 * fleet is started and driven through the hosts' control channels, watched
 * once a second, and drawn at the end.
 */
#ifndef SKYWEAVE_TOOLS_DEMO_DEMO_H
#define SKYWEAVE_TOOLS_DEMO_DEMO_H

#include <memory>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/smoothing/smoothing_support.h" /* distance_m */
#include "tests/support/menu_ids.h"

/* How the server reaches the clients. */
enum demo_way {
    DEMO_BROADCAST, /* BroadcastAddress 127.255.255.255 */
    DEMO_MULTICAST, /* a group (tools/with-wine.sh routes multicast to loopback) */
    DEMO_UNICAST    /* ClientAddresses, each client on a stand-in card of its own */
};

struct demo_options {
    int clients = 3;
    demo_way way = DEMO_BROADCAST;
    int seconds = 60;
    int interval = 20;
    int socket_id = 5000;
    bool keep = false;       /* leave the hosts running for a person to drive */
    bool smoothing = false;  /* the server stamps, half the clients present smoothly */
    bool late_client = false; /* one more client, started 20 s late with Autostart 1 */
    int weather_refresh = 0;  /* WeatherRefresh on every PC; 0 leaves the key out */
    bool rig_status = false; /* RigStatus 1 on every host; the last client stopped midway */
    std::string out = "demo-out";
    double bound_m = 150.0;  /* a client follows when it stays this close */
};

struct demo_host {
    std::string name;
    bool server = false;
    bool pause_mode = false; /* clients: held in pause (else slew) */
    bool smoothed = false;   /* clients: Smoothing 1 (with --smoothing) */
    bool sampled = false;    /* its sampler writes samples.bin (with --smoothing) */
    std::string dir;
    std::unique_ptr<HarnessHost> host;
    /* the latest sample */
    PosDeg pos = {};
    bool have_pos = false;
    double dist_m = 0, lag_ms = 0;
    long applied = 0; /* position blocks taken (clients) or written (server) */
    int paused = 0, slewed = 0, hour = 0, minute = 0;
    bool exited = false;
    int exit_status = -1;
    bool shutdown_recorded = false;
    double worst_m = 0; /* after the first cycle */
    int samples = 0;
    /* --rig-status */
    unsigned long win_pid = 0;   /* its Windows process id, which its row names */
    std::string reported = "-";  /* its state as the server's window shows it */
    bool stopped = false;        /* its host was stopped midway */
    double stopped_at_ms = 0, lost_after_ms = -1;
};

struct demo_sample {
    double t;
    int host;
    PosDeg pos;
    double dist_m, lag_ms;
};

/* The late client (--late-client): its host, when it was started and since
   when its weather areas hold the server's. */
struct demo_late {
    demo_host h;
    double started_s = -1, matched_s = -1;
    std::string differs; /* the areas that differed at the last look */
};

/* fleet */
std::string demo_client_ini(const demo_options &o, int client, bool pause_mode, bool smoothed);
bool fleet_make(const demo_options &o, std::vector<demo_host> *hosts);
/* The way's name, and where the server sends ("127.255.255.255", ...). */
const char *demo_way_name(demo_way way);
std::string demo_destination(const demo_options &o);
bool fleet_start(std::vector<demo_host> *hosts);
bool fleet_wait_ready(std::vector<demo_host> *hosts, std::string *why);
void fleet_sample(std::vector<demo_host> *hosts, double t, std::vector<demo_sample> *log);
bool fleet_menu(demo_host *h, int id);
bool fleet_weather_change(demo_host *server, std::string *what);
bool fleet_set_remote_time(demo_host *server, int hour, int minute, std::string *what);
bool fleet_shutdown_remotes(std::vector<demo_host> *hosts, std::string *what);
void fleet_close_all(std::vector<demo_host> *hosts);

/* late client (demo_late.cpp) */
bool late_make(const demo_options &o, demo_late *l);
bool late_start(demo_late *l, double t);
/* Compares its weather areas with the server's read areas. */
void late_check(demo_late *l, demo_host *server, double t);
/* After the shutdown datagram: waits for it to exit, or closes it. */
void late_close(demo_late *l);
/* Its summary line; whether its weather matches the server's. */
bool late_summary(const demo_options &o, const demo_late &l);
/* rig status (--rig-status): the server's window opened; each client's
   state read from its rows; the last client's host stopped, and the time
   until the server shows it lost. */
bool rig_open_window(demo_host *server);
void rig_read_states(std::vector<demo_host> *hosts);
void rig_stop_client(demo_host *client);

/* view */
void view_draw(const demo_options &o, const std::vector<demo_host> &hosts, double t,
               const std::vector<std::string> &events);

/* errors (--smoothing): each client's distance from the server at the same
   instant, from the hosts' samplers, every 20 ms from start_ms to end_ms
   (the harness clock; before the shutdown, after which the clients stand
   while the server flies on); one series per host, the server's empty. */
struct error_point {
    double t_s, metres;
};
typedef std::vector<std::vector<error_point>> error_series;
bool errors_from_samplers(const std::vector<demo_host> &hosts, double start_ms, double end_ms,
                          error_series *out);

/* plot: writes the data files and the PNG; returns the PNG's path or "". With
   error series, a third panel shows them. */
std::string plot_write(const demo_options &o, const std::vector<demo_host> &hosts,
                       const std::vector<demo_sample> &log, double first_cycle_s,
                       const error_series *errors = nullptr);


#endif
