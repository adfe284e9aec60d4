// A host's sampler file as its written and shown tracks (see sample_tracks.h).
#include "tests/support/sample_tracks.h"

#include <string.h>

#include <algorithm>

#include "tests/smoothing/smoothing_support.h"

// Splits a sampler file into written blocks and shown blocks, sorts both by time, and answers what
// held at an instant by binary search. The lookups need that order, so tracks come from
// read_sample_tracks first. Written positions are interpolated between neighbours, while a shown
// block simply stands until the next one.
int read_sample_tracks(const std::string &path, sample_tracks *out)
{
    // Cleared before reading, so a failed read leaves empty tracks, not those of an earlier file.
    out->writes.clear();
    out->looks.clear();
    std::vector<HarnessSample> all;
    if (!harness_read_samples(path, &all))
        return 0;
    for (const HarnessSample &s : all) {
        if (s.kind == 1) {
            track_write w;
            w.t_ms = s.t_ms;
            w.pos = look_position(s);
            memcpy(w.block, s.block, POS_SIZE);
            out->writes.push_back(w);
        } else
            out->looks.push_back(s);
    }
    // the flight model and `pos set` write from two threads
    std::stable_sort(out->writes.begin(), out->writes.end(),
                     [](const track_write &a, const track_write &b) { return a.t_ms < b.t_ms; });
    // Stability keeps file order among equal times, so a lookup lands on the last of them.
    std::stable_sort(out->looks.begin(), out->looks.end(),
                     [](const HarnessSample &a, const HarnessSample &b) { return a.t_ms < b.t_ms; });
    return 1;
}

PosDeg look_position(const HarnessSample &look)
{
    PosDeg d;
    harness_decode_position(look.block, &d);
    return d;
}

double track_distance_m(const PosDeg &a, const PosDeg &b)
{
    return distance_m(a, b);
}

bool written_at(const sample_tracks &s, double t_ms, PosDeg *out, double jump_m)
{
    const std::vector<track_write> &w = s.writes;
    if (w.empty() || t_ms < w.front().t_ms || t_ms > w.back().t_ms)
        return false;
    // Finds the first write strictly later than t_ms. The range check above ensures that it is not
    // the first element, so the one before it exists.
    auto after = std::upper_bound(w.begin(), w.end(), t_ms,
                                  [](double t, const track_write &x) { return t < x.t_ms; });
    // Reached only when t_ms equals the last write's time.
    if (after == w.end()) {
        *out = w.back().pos;
        return true;
    }
    const track_write &b = *after, &a = *(after - 1);
    *out = a.pos;
    double span = b.t_ms - a.t_ms;
    // Across a jump the earlier position, already in *out, stands until the later write's time.
    if (span <= 0 || distance_m(a.pos, b.pos) > jump_m)
        return true;
    double f = (t_ms - a.t_ms) / span;
    out->lat = a.pos.lat + (b.pos.lat - a.pos.lat) * f;
    // Goes the short way across the date line: from 179.8 to -179.6 the difference is 0.6, so
    // halfway gives 180.1, which is folded to -179.9 below.
    out->lon = a.pos.lon + angle_diff(b.pos.lon, a.pos.lon) * f;
    if (out->lon >= 180.0)
        out->lon -= 360.0;
    if (out->lon < -180.0)
        out->lon += 360.0;
    out->alt = a.pos.alt + (b.pos.alt - a.pos.alt) * f;
    out->pitch = a.pos.pitch + angle_diff(b.pos.pitch, a.pos.pitch) * f;
    out->bank = a.pos.bank + angle_diff(b.pos.bank, a.pos.bank) * f;
    out->heading = a.pos.heading + angle_diff(b.pos.heading, a.pos.heading) * f;
    return true;
}

const HarnessSample *shown_at(const sample_tracks &s, double t_ms)
{
    auto after = std::upper_bound(s.looks.begin(), s.looks.end(), t_ms,
                                  [](double t, const HarnessSample &x) { return t < x.t_ms; });
    if (after == s.looks.begin())
        return nullptr;
    // The pointer refers into s.looks and is valid only while that vector is unchanged.
    return &*(after - 1);
}
