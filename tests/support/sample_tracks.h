/*
 * A host's sampler file (--sample-file) as two tracks, for measuring how a
 * client follows: the blocks it wrote (on a server, its flight model's: the
 * truth at any instant, interpolated between the writes around it and
 * stepping at a jump), and the blocks it showed (the look of its watcher
 * that stood at an instant).
 */
#ifndef SKYWEAVE_TESTS_SUPPORT_SAMPLE_TRACKS_H
#define SKYWEAVE_TESTS_SUPPORT_SAMPLE_TRACKS_H

#include <string>
#include <vector>

#include "tests/harness/harness.h"

struct track_write {
    double t_ms;
    PosDeg pos;
    unsigned char block[POS_SIZE];
};

struct sample_tracks {
    std::vector<track_write> writes;   /* kind 1, in time order */
    std::vector<HarnessSample> looks;  /* kind 0, in time order, the bytes kept */
};

/* 1/0 (no file). */
int read_sample_tracks(const std::string &path, sample_tracks *out);

/* The written track at t (ms): between two writes the straight line from one
   to the next, unless they are more than jump_m apart (a teleport): then the
   earlier until the later's time. False outside the writes. */
bool written_at(const sample_tracks &s, double t_ms, PosDeg *out, double jump_m = 100.0);

/* The look that stood at t: the latest at or before it; null before the first. */
const HarnessSample *shown_at(const sample_tracks &s, double t_ms);

/* A look's block in degrees. */
PosDeg look_position(const HarnessSample &look);

/* Horizontal and vertical distance, metres, the short way round in longitude. */
double track_distance_m(const PosDeg &a, const PosDeg &b);

#endif
