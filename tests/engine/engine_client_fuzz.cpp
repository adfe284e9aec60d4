// Fuzz target: a client's handling of a received buffer of any length and
// content. The first two input bytes choose the switches and whether the
// client is started, the third the length the receive reports (its own
// length, or 800, 799, 801 with the data padded by zeros) and whether the
// client compares its weather with its last write (WeatherRefresh on; what it
// wrote stays from one input to the next); the rest is the datagram, as a
// receive would leave it (more than 800 bytes: the first 800 kept and the
// receive failing).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "config/settings.h"
#include "module/base/datagram.h"
#include "module/base/host_interface.h"
#include "module/base/process_state.h"
#include "sync/engine_rules.h"
#include "tests/engine/engine_fakes.h"

static uint8_t globals[2048];
static weather_state weather; // all zero: nothing written yet

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    uint16_t bits = (uint16_t)(data[0] | (data[1] << 8));
    uint8_t length_mode = data[2] & 3;
    bool comparing = (data[2] & 4) != 0;
    data += 3;
    size -= 3;
    static uint8_t padded[DATAGRAM_SIZE + 1];
    if (length_mode != 0) {
        size_t want = length_mode == 1 ? 800 : length_mode == 2 ? 799 : 801;
        memset(padded, 0, sizeof padded);
        memcpy(padded, data, size < want ? size : want);
        data = padded;
        size = want;
    }
    for (unsigned i = 0; i < DATA_SWITCH_COUNT; i++)
        settings.*data_switches[i] = (bits >> i) & 1;
    if (bits & 0x4000)
        bind_fake_library();
    else
        unbind_library();
    bool started = (bits & 0x8000) != 0;
    set_started_flag(started ? 1 : 0);
    set_run_flag(1);
    set_shutdown_requested_flag(0);

    size_t kept = size > DATAGRAM_SIZE ? DATAGRAM_SIZE : size;
    memcpy(datagram_buffer, data, kept);
    int received = size > DATAGRAM_SIZE ? -1 : (int)size;
    memset(globals, 0x77, sizeof globals);

    engine_context c = {globals, globals, nullptr};
    if (comparing)
        c.weather = &weather;
    client_action a = client_handle_datagram(&c, received);
    if (comparing && a == CLIENT_WEATHER_RESTART && (bits & 0x4000)) {
        // written with the stand-in library, which never fails: the same
        // datagram once more is equal to that write, and writes nothing
        fake_calls.clear();
        if (client_handle_datagram(&c, received) != CLIENT_NOTHING || !fake_calls.empty())
            abort();
    }

    bool full = started && received == DATAGRAM_SIZE;
    if (!full && a != CLIENT_NOTHING && a != CLIENT_FOLLOWME_START)
        abort();
    if (a == CLIENT_FOLLOWME_START && datagram_buffer[0] != PACKET_START)
        abort();
    if ((a == CLIENT_SHUTDOWN) != (shutdown_requested_flag == 1))
        abort();
    for (size_t i = 0; i < sizeof globals; i++)
        if ((i < GLOBALS_POSITION || i >= GLOBALS_POSITION + 36) && globals[i] != 0x77)
            abort();
    for (const fake_call &f : fake_calls)
        for (long o : f.areas)
            if (o < DATAGRAM_DATA || o >= DATAGRAM_WEATHER)
                abort();
    return 0;
}
