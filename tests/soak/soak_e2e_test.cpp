// Soak: one server and three clients with every data group on fly together,
// with a weather change at a fixed period, for as long as asked (60 s in the
// suite; tools/soak.sh runs it longer). Afterwards no exchange has left its
// global atom or file mapping behind, the hosts' descriptors (the Wine
// process's /proc/<pid>/fd: its sockets, events and mappings), threads and
// resident memory are flat, and every host still answers.
//   SKYWEAVE_SOAK_SECONDS (60), SKYWEAVE_SOAK_WEATHER_EVERY (20 s)
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include "tests/fleet/fleet.h"

namespace {

int env_int(const char *name, int fallback)
{
    const char *v = getenv(name);
    return v && *v ? atoi(v) : fallback;
}

struct fleet4 {
    fleet_host hosts[4];   // server first
    ~fleet4()
    {
        for (fleet_host &h : hosts)
            harness_host_kill(&h.host);
    }
};

struct sample {
    proc_figures f[4];
};

sample take(fleet4 *f)
{
    sample s;
    for (int i = 0; i < 4; i++)
        s.f[i] = fleet_proc(f->hosts[i].linux_pid);
    return s;
}

const uint16_t soak_socket_id = 0x9C20;

TEST(Soak, FleetStaysFlatAndLeavesNoNames)
{
    int seconds = env_int("SKYWEAVE_SOAK_SECONDS", 60);
    int weather_every = env_int("SKYWEAVE_SOAK_WEATHER_EVERY", 20);
    if (weather_every < 1)
        weather_every = 1;
    std::string names_exe = fleet_win32_file("tests/soak/ipc_names.exe");
    std::string out;
    ASSERT_TRUE(fleet_wine_run(names_exe, {"--selftest"}, 60000, &out))
        << "the name finder should find a name it made and not after it is freed: " << out;

    std::string dir = harness_test_dir("soak");
    fleet4 f;
    std::string why;
    const char *names[4] = {"server", "client1", "client2", "client3"};
    for (int i = 0; i < 4; i++) {
        fleet_settings s = i == 0 ? fleet_server(soak_socket_id) : fleet_client(soak_socket_id);
        s.all_groups = true;
        if (i == 1) {   // waits in its receive, held in pause, rain-aware
            fleet_set(&s, "NonBlockingMode", "0");
            for (auto kv : {std::make_pair("UsePause", "1"), {"ForceUpdate", "1"}, {"ForceRain", "1"},
                            {"ForceEvery", "3"}, {"ForceRate", "300"}})
                fleet_set(&s, kv.first, kv.second);
        } else if (i == 2) {   // polls, held in slew with forced refreshes
            for (auto kv : {std::make_pair("UseSlew", "1"), {"ForceUpdate", "1"}, {"ForceEvery", "5"},
                            {"ForceRate", "200"}})
                fleet_set(&s, kv.first, kv.second);
        } else if (i == 3) {   // polls, held in pause, weather pulses
            for (auto kv : {std::make_pair("UsePause", "1"), {"ForceUpdate", "1"}, {"ForceEvery", "4"},
                            {"ForceRate", "250"}})
                fleet_set(&s, kv.first, kv.second);
        }
        ASSERT_TRUE(fleet_start(&f.hosts[i], dir, names[i], fleet_ini(s), HARNESS_MOD_ALL, i == 0, &why))
            << why;
        EXPECT_EQ(fleet_boxes(&f.hosts[i]), "") << names[i] << " should start without a report";
        ASSERT_GT(f.hosts[i].linux_pid, 0) << "the Linux process of " << names[i];
        ASSERT_NE(f.hosts[i].win_pid, 0u) << "the Windows process id of " << names[i];
    }
    ASSERT_TRUE(fleet_menu(&f.hosts[0], FLEET_CMD_START));
    for (int i = 1; i < 4; i++) {
        double end = harness_clock_ms() + 30000;
        while (fleet_state_field(&f.hosts[i], "poschanges", 0) == 0 && harness_clock_ms() < end)
            harness_sleep_ms(200);
        ASSERT_GT(fleet_state_field(&f.hosts[i], "poschanges", 0), 0) << names[i] << " should follow";
    }

    // Warm-up: the first cycles make the pages, sockets and threads that
    // stay; the figures are taken against the state after it.
    int warm = seconds >= 60 ? 10 : seconds / 6;
    harness_sleep_ms(warm * 1000);
    sample first = take(&f);
    double start = harness_clock_ms();
    double next_weather = start;
    int weather_changes = 0, rounds = 0;
    sample peak = first;
    while (harness_clock_ms() - start < (seconds - warm) * 1000.0) {
        if (harness_clock_ms() >= next_weather) {
            // alternately a raining and a dry layer above the aircraft
            std::string cmd = weather_changes % 2 == 0 ? "weather clouds 0 3000 1" : "weather clouds 0 3000 0";
            EXPECT_EQ(harness_status_line(harness_cmd(&f.hosts[0].host, cmd)).rfind("ok", 0), 0u);
            weather_changes++;
            next_weather += weather_every * 1000.0;
        }
        harness_sleep_ms(1000);
        if (++rounds % 5 == 0) {
            sample s = take(&f);
            for (int i = 0; i < 4; i++) {
                EXPECT_TRUE(s.f[i].ok) << names[i] << " should still run";
                peak.f[i].rss_kb = std::max(peak.f[i].rss_kb, s.f[i].rss_kb);
                peak.f[i].fds = std::max(peak.f[i].fds, s.f[i].fds);
                peak.f[i].threads = std::max(peak.f[i].threads, s.f[i].threads);
                EXPECT_TRUE(fleet_ping(&f.hosts[i])) << names[i] << " should answer";
            }
        }
    }
    sample last = take(&f);

    // The look finds the names of an exchange that is under way: the
    // server's IPC server answers late for a while, so that its sync
    // thread's exchange (and its atom and mapping) lasts 1.5 s at a time.
    {
        fleet_host &s = f.hosts[0];
        ASSERT_TRUE(harness_host_command(&s.host, "ipc option late 1500", &out)) << out;
        harness_sleep_ms(500);
        int64_t n = harness_field_number(harness_cmd(&s.host, "ipc count"), "count", 0);
        char pid[32], to[32];
        snprintf(pid, sizeof pid, "0x%lX", s.win_pid);
        snprintf(to, sizeof to, "%lld", (long long)(n * 2 + 2000));
        std::string found;
        EXPECT_TRUE(fleet_wine_run(names_exe, {pid, "0", to}, 600000, &found)) << found;
        EXPECT_EQ(found.find("atoms=0"), std::string::npos)
            << "the atom of an exchange under way should be found: " << found;
        EXPECT_EQ(found.find("mappings=0"), std::string::npos)
            << "the mapping of an exchange under way should be found: " << found;
        ASSERT_TRUE(harness_host_command(&s.host, "ipc option late off", &out)) << out;
        harness_sleep_ms(2000);
    }

    // Hold every host: no exchange is under way while the names are looked for.
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(fleet_command_box(&f.hosts[i], FLEET_CMD_PAUSE_RESUME, "Skyweave paused."))
            << names[i] << " should pause";
    harness_sleep_ms(1500);   // a weather-apply pass ends within ForceRate ms
    FILE *report = nullptr;
    if (const char *p = getenv("SKYWEAVE_SOAK_REPORT"))
        report = fopen(p, "w");
    for (int i = 0; i < 4; i++) {
        fleet_host &h = f.hosts[i];
        int64_t exchanges = harness_field_number(harness_cmd(&h.host, "ipc count"), "count", -1);
        EXPECT_GT(exchanges, 0) << names[i] << " should have made exchanges";
        // every exchange took one instance number; failed ones too, so look wider
        char pid[32], to[32];
        snprintf(pid, sizeof pid, "0x%lX", h.win_pid);
        snprintf(to, sizeof to, "%lld", (long long)(exchanges * 2 + 2000));
        std::string found;
        EXPECT_TRUE(fleet_wine_run(names_exe, {pid, "0", to}, 600000, &found)) << found;
        EXPECT_NE(found.find("atoms=0 mappings=0"), std::string::npos)
            << names[i] << ": names of exchanges left behind (pid " << pid << ", " << to
            << " instances): " << found;
        long rss_growth = last.f[i].rss_kb - first.f[i].rss_kb;
        int fd_growth = last.f[i].fds - first.f[i].fds;
        int thread_growth = last.f[i].threads - first.f[i].threads;
        char line[512];
        snprintf(line, sizeof line,
                 "%-8s exchanges=%lld fds %d->%d (peak %d) threads %d->%d (peak %d) rss %ld->%ld kB "
                 "(peak %ld) weather_changes=%d seconds=%d",
                 names[i], (long long)exchanges, first.f[i].fds, last.f[i].fds, peak.f[i].fds,
                 first.f[i].threads, last.f[i].threads, peak.f[i].threads, first.f[i].rss_kb,
                 last.f[i].rss_kb, peak.f[i].rss_kb, weather_changes, seconds);
        RecordProperty(names[i], line);
        printf("soak: %s\n", line);
        if (report)
            fprintf(report, "%s\n", line);
        // Flat: a short-lived weather-apply thread or socket may be there at
        // one look and not at the other; nothing may pile up.
        EXPECT_LE(fd_growth, 2) << names[i] << ": descriptors grew: " << line;
        EXPECT_LE(thread_growth, 1) << names[i] << ": threads grew: " << line;
        EXPECT_LE(rss_growth, 4096 + first.f[i].rss_kb / 20) << names[i] << ": memory grew: " << line;
    }
    if (report)
        fclose(report);
    for (int i = 0; i < 4; i++) {
        EXPECT_TRUE(fleet_command_box(&f.hosts[i], FLEET_CMD_PAUSE_RESUME, "Skyweave is running."));
        EXPECT_TRUE(fleet_ping(&f.hosts[i])) << names[i] << " should still answer";
        EXPECT_EQ(fleet_boxes(&f.hosts[i]), "");
    }
    for (int i = 3; i >= 0; i--)
        EXPECT_TRUE(harness_host_close(&f.hosts[i].host, 60000)) << names[i] << " should close cleanly";
}

} // namespace
