// The sync engine's platform-free decisions (see engine_rules.h): which
// pieces each packet type carries, how the server fills a datagram and how a
// client applies one.
#include "sync/engine_rules.h"

#include <string.h>

#include "module/base/host_interface.h"
#include "module/base/process_state.h"
#include "module/base/sync_log.h"
#include "sync/exchange_gate.h"
#include "sync/weather_rules.h"

// Fills the shared datagram buffer from the simulator on a server and writes a received one back
// on a client. Types 1 to 8 are driven by this table, which both directions walk through
// run_pieces, so a row's offsets and size define the layout at both ends. Types 9 and 10 carry
// weather and depend on the buffer's weather byte. Byte 0 holds the server's place in the cycle
// between calls. Library calls go through the context's gate, and whatever needs the platform is
// returned to the caller as an action.
const struct piece engine_pieces[] = {
    {1, &settings_record::Engine3, PIECE_GROUP, &library_entry_table::readengine3, &library_entry_table::writeengine3, 52, 0, SW_ENGINE_SIZE},
    {2, &settings_record::LandingLights, PIECE_BLOCK, nullptr, nullptr, 37, 0x0D0C, 2},
    {2, &settings_record::Engine4, PIECE_GROUP, &library_entry_table::readengine4, &library_entry_table::writeengine4, 38, 0, SW_ENGINE_SIZE},
    {3, &settings_record::Frequencies, PIECE_BLOCK, nullptr, nullptr, 37, 0x034C, 63},
    {3, &settings_record::Frequencies, PIECE_BLOCK, nullptr, nullptr, 100, 0x0C4E, 2},
    {4, &settings_record::Autopilot, PIECE_GROUP, &library_entry_table::readautopilot, &library_entry_table::writeautopilot, 37, 0, SW_AUTOPILOT_SIZE},
    {5, &settings_record::Speeds, PIECE_BLOCK, nullptr, nullptr, 37, 0x029C, 1},
    {5, &settings_record::Speeds, PIECE_BLOCK, nullptr, nullptr, 38, 0x02B4, 28},
    {5, &settings_record::Speeds, PIECE_BLOCK, nullptr, nullptr, 66, 0x0330, 2},
    {6, &settings_record::Engine1, PIECE_GROUP, &library_entry_table::readengine1, &library_entry_table::writeengine1, 37, 0, SW_ENGINE1_SIZE},
    {7, &settings_record::ControlSurfaces, PIECE_GROUP, &library_entry_table::readcontrolsurfaces, &library_entry_table::writecontrolsurfaces, 37, 0, SW_CONTROLSURFACES_SIZE},
    {8, &settings_record::Engine2, PIECE_GROUP, &library_entry_table::readengine2, &library_entry_table::writeengine2, 37, 0, SW_ENGINE_SIZE},
};
const unsigned engine_piece_count = sizeof engine_pieces / sizeof engine_pieces[0];

// The two weather groups and where their areas lie in the buffer.
enum {
    // The groups share the space from byte 37 because they travel in different datagrams: type 9
    // runs 37 to 540 and 541 to 750, type 10 runs 37 to 44, 45 to 344 and 345 to 744.
    CLOUDS_AREA = 37, CLOUDS_SIZE = 504, VISIBILITY_AREA = 541, VISIBILITY_SIZE = 210,
    PRESS_AREA = 37, PRESS_SIZE = 8, TEMP_AREA = 45, TEMP_SIZE = 300, WIND_AREA = 345, WIND_SIZE = 400
};

uint8_t next_packet_type(uint8_t current)
{
    // Widened before adding, so 255 gives 256 and restarts at 1 instead of wrapping to 0; 10 gives
    // 11 and restarts too.
    unsigned next = (unsigned)current + 1;
    return next > PACKET_LAST_DATA ? (uint8_t)PACKET_FIRST_DATA : (uint8_t)next;
}

// One library call, one exchange with the IPC server, through the thread's
// gate: while a late server keeps it closed the call is skipped, as an empty
// entry would be.
template <typename Call> static void exchange_through_gate(const engine_context *c, Call call)
{
    uint32_t started;
    // A skipped read leaves the area's earlier bytes in the buffer, and the caller is not told.
    if (!exchange_gate_open(c->gate, &started))
        return;
    call();
    exchange_gate_done(c->gate, started);
}

// The pieces of one data type, read (server) or written (client), in table order.
static void run_pieces(const engine_context *c, uint8_t type, bool reading)
{
    for (unsigned i = 0; i < engine_piece_count; i++) {
        const piece &p = engine_pieces[i];
        if (p.type != type || !(settings.*(p.data_switch)))
            continue;
        // Pieces of one type sit side by side: the three Speeds blocks take byte 37, bytes 38 to
        // 65 and bytes 66 to 67.
        uint8_t *area = datagram_buffer + p.buffer_offset;
        if (p.kind == PIECE_BLOCK) {
            block_op_fn op = reading ? library_entries.readblock : library_entries.writeblock;
            if (op)
                exchange_through_gate(c, [&] { op(c->window, p.variable_offset, p.size, area); });
        } else {
            group_op_fn op = library_entries.*(reading ? p.read : p.write);
            if (op)
                exchange_through_gate(c, [&] { op(c->window, area); });
        }
    }
}

// The weather groups' operations; true when the call was made and succeeded.
static bool clouds_op(const engine_context *c, clouds_op_fn op)
{
    int result = 0;
    if (op)
        exchange_through_gate(c, [&] {
            result = op(c->window, datagram_buffer + CLOUDS_AREA, datagram_buffer + VISIBILITY_AREA,
                        CLOUDS_SIZE, VISIBILITY_SIZE);
        });
    return result == 1;
}

static bool ptw_op(const engine_context *c, ptw_op_fn op)
{
    int result = 0;
    if (op)
        exchange_through_gate(c, [&] {
            result = op(c->window, datagram_buffer + PRESS_AREA, datagram_buffer + TEMP_AREA,
                        datagram_buffer + WIND_AREA, PRESS_SIZE, TEMP_SIZE, WIND_SIZE);
        });
    return result == 1;
}

// A client's write of one weather group the datagram carries: skipped when
// this client compares and the group equals its last write; otherwise written,
// and the weather-apply restart follows even if the write failed.
static enum client_action client_weather_write(const engine_context *c, enum weather_group g)
{
    if (c->weather && !weather_write_due(c->weather, g, datagram_buffer)) {
        sync_log_count(&sync_log, LOG_WEATHER_SKIPPED);
        return CLIENT_NOTHING;
    }
    bool written = g == WEATHER_GROUP_CLOUDS ? clouds_op(c, library_entries.writecloudsvisibility)
                                             : ptw_op(c, library_entries.writepresstempwind);
    if (c->weather)
        weather_note_written(c->weather, g, datagram_buffer, written);
    sync_log_count(&sync_log, LOG_WEATHER_APPLIED);
    return CLIENT_WEATHER_RESTART;
}

void server_weather_check(uint8_t *globals)
{
    if (weather_resend_flag) {
        // A resend poses as a change without touching the globals block, so a change already noted
        // there waits for the next check.
        datagram_buffer[DATAGRAM_WEATHER] = 1;
        set_weather_resend_flag(0);
        return;
    }
    datagram_buffer[DATAGRAM_WEATHER] = 0x3F;
    datagram_buffer[DATAGRAM_LAST] = 0;
    if (!globals) {
        // No globals block to ask: no weather change is known.
        datagram_buffer[DATAGRAM_WEATHER] = 0;
        return;
    }
    globals[GLOBALS_WEATHER_MARK] = datagram_buffer[DATAGRAM_WEATHER];
    // Fetch first, then clear: the change byte is copied out before the zero held in DATAGRAM_LAST
    // overwrites it, so one change is reported once.
    datagram_buffer[DATAGRAM_WEATHER] = globals[GLOBALS_WEATHER_CHANGE];
    globals[GLOBALS_WEATHER_CHANGE] = datagram_buffer[DATAGRAM_LAST];
}

void server_fill_datagram(const engine_context *c)
{
    uint8_t type = next_packet_type(datagram_buffer[DATAGRAM_TYPE]);
    datagram_buffer[DATAGRAM_TYPE] = type;
    if (settings.Position && c->globals)
        memcpy(datagram_buffer + DATAGRAM_POSITION, c->globals + GLOBALS_POSITION,
               POSITION_BLOCK_SIZE);
    if (type <= 8) {
        run_pieces(c, type, true);
    } else if (type == 9) {
        if (settings.Clouds || settings.AllMeteo) {
            server_weather_check(c->globals);
            if (c->weather && weather_refresh_after_check(c->weather, settings.WeatherRefresh,
                                                          c->now_ms,
                                                          &datagram_buffer[DATAGRAM_WEATHER]))
                sync_log_count(&sync_log, LOG_WEATHER_REFRESHES);
        }
        if (settings.Clouds && datagram_buffer[DATAGRAM_WEATHER])
            clouds_op(c, library_entries.readcloudsvisibility);
    } else {
        if (settings.AllMeteo && datagram_buffer[DATAGRAM_WEATHER])
            ptw_op(c, library_entries.readpresstempwind);
    }
}

enum client_action client_handle_datagram(const engine_context *c, int received)
{
    if (!started_flag || received != DATAGRAM_SIZE) {
        // The start branch: byte 0 is whatever the receive (or an earlier one) left.
        if (datagram_buffer[DATAGRAM_TYPE] == PACKET_START) {
            set_started_flag(1);
            return CLIENT_FOLLOWME_START;
        }
        return CLIENT_NOTHING;
    }
    if (settings.Position && c->globals) {
        if (c->position_hand_over)
            c->position_hand_over(datagram_buffer);
        else
            memcpy(c->globals + GLOBALS_POSITION, datagram_buffer + DATAGRAM_POSITION,
                   POSITION_BLOCK_SIZE);
    }
    int8_t type = (int8_t)datagram_buffer[DATAGRAM_TYPE];
    if (type >= 1 && type <= 8) {
        run_pieces(c, (uint8_t)type, false);
        return CLIENT_NOTHING;
    }
    switch (type) {
    case 9:
        if (settings.Clouds && datagram_buffer[DATAGRAM_WEATHER])
            return client_weather_write(c, WEATHER_GROUP_CLOUDS);
        return CLIENT_NOTHING;
    case 10:
        if (settings.AllMeteo && datagram_buffer[DATAGRAM_WEATHER])
            return client_weather_write(c, WEATHER_GROUP_METEO);
        return CLIENT_NOTHING;
    case PACKET_SHUTDOWN:
        set_shutdown_requested_flag(1);
        set_run_flag(0);
        return CLIENT_SHUTDOWN;
    case PACKET_DATETIME:
        return settings.Time ? CLIENT_APPLY_DATETIME : CLIENT_NOTHING;
    default:
        return CLIENT_NOTHING;
    }
}
