// The flags shared between the user-interface thread, the sync thread and the
// follow-me threads, with their values at load.
#include "sync/engine_flags.h"

std::atomic<uint32_t> started_flag(0);
std::atomic<uint32_t> run_flag(1);
std::atomic<uint32_t> shutdown_requested_flag(0);
std::atomic<uint32_t> weather_resend_flag(0);
