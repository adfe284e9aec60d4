/*
 * The flags shared between the user-interface thread, the sync thread and the
 * follow-me threads. Each is one atomic 32-bit word holding 0 or 1; no lock
 * guards anything else they share.
 */
#ifndef SKYWEAVE_SYNC_ENGINE_FLAGS_H
#define SKYWEAVE_SYNC_ENGINE_FLAGS_H

#include <atomic>
#include <stdint.h>

extern std::atomic<uint32_t> started_flag;            /* 0 at load */
extern std::atomic<uint32_t> run_flag;                /* 1 at load */
extern std::atomic<uint32_t> shutdown_requested_flag; /* 0 at load */
extern std::atomic<uint32_t> weather_resend_flag;     /* 0 at load */

#endif
