// The demo's error panel (--smoothing): each client's distance from the
// server at the same instant, from the hosts' samplers. The server's flight
// model writes a block every 20 ms; between two writes the truth is the line
// from one to the next, and a client shows whatever its watcher last saw.
#include "tools/demo/demo.h"

#include <algorithm>

#include "tests/support/sample_tracks.h"

bool errors_from_samplers(const std::vector<demo_host> &hosts, double start_ms, double end_ms,
                          error_series *out)
{
    out->assign(hosts.size(), {});
    sample_tracks server;
    if (hosts.empty() || !read_sample_tracks(hosts[0].dir + "/samples.bin", &server) || server.writes.empty())
        return false;
    for (size_t i = 1; i < hosts.size(); i++) {
        sample_tracks c;
        if (!read_sample_tracks(hosts[i].dir + "/samples.bin", &c) || c.looks.empty())
            continue;
        double end = std::min(end_ms, std::min(server.writes.back().t_ms, c.looks.back().t_ms));
        for (double t = start_ms; t <= end; t += 20.0) {
            PosDeg truth;
            const HarnessSample *l = shown_at(c, t);
            if (l && written_at(server, t, &truth))
                (*out)[i].push_back({(t - start_ms) / 1000.0, track_distance_m(look_position(*l), truth)});
        }
    }
    return true;
}
