/*
 * The weather groups: clouds and visibility, and the pressure, temperature
 * and wind trio. The caller gives buffers and sizes; reads and writes go to
 * different offsets of the variable space (the write areas feed the read
 * areas inside the server).
 */
#include "datalib/exports.h"

#include "datalib/exchange.h"
#include "datalib/group_tables.h"

// Moves weather data in one exchange per call. The four exports fix the direction and pass their
// arguments to one of two helpers, which pair each buffer and size with the offset for that
// direction. For example, clouds are read at 0x540000 but written at 0x560000.
static uint32_t weather_offset(unsigned piece, exchange_kind kind)
{
    return kind == EXCHANGE_READ ? weather[piece].read_offset : weather[piece].write_offset;
}

static int clouds_visibility(sw_window window, exchange_kind kind, void *clouds,
                             void *visibility, uint32_t clouds_size, uint32_t visibility_size)
{
    // Both pieces share one block, so if either is refused nothing is sent. Their sizes must fit
    // the 65,536-byte area together: two reads leave 65,536 - 2 * 16 - 4 = 65,500 bytes for data,
    // two writes 65,508.
    exchange_piece pieces[2] = {
        {weather_offset(WEATHER_CLOUDS, kind), clouds_size, clouds},
        {weather_offset(WEATHER_VISIBILITY, kind), visibility_size, visibility},
    };
    return exchange(window, kind, pieces, 2);
}

static int press_temp_wind(sw_window window, exchange_kind kind, void *press, void *temp,
                           void *wind, uint32_t press_size, uint32_t temp_size,
                           uint32_t wind_size)
{
    // Three headers and the terminator come off the same area, leaving 65,484 bytes of data for
    // reads and 65,496 for writes.
    exchange_piece pieces[3] = {
        {weather_offset(WEATHER_PRESS, kind), press_size, press},
        {weather_offset(WEATHER_TEMP, kind), temp_size, temp},
        {weather_offset(WEATHER_WIND, kind), wind_size, wind},
    };
    return exchange(window, kind, pieces, 3);
}

// Each size belongs to the buffer at the same place in the list and must not exceed it, since the
// copy goes by the size alone.
int SKYWEAVE_OP readcloudsvisibility(sw_window window, void *clouds, void *visibility,
                                     uint32_t clouds_size, uint32_t visibility_size)
{
    return clouds_visibility(window, EXCHANGE_READ, clouds, visibility, clouds_size,
                             visibility_size);
}

int SKYWEAVE_OP writecloudsvisibility(sw_window window, void *clouds, void *visibility,
                                      uint32_t clouds_size, uint32_t visibility_size)
{
    return clouds_visibility(window, EXCHANGE_WRITE, clouds, visibility, clouds_size,
                             visibility_size);
}

int SKYWEAVE_OP readpresstempwind(sw_window window, void *press, void *temp, void *wind,
                                  uint32_t press_size, uint32_t temp_size, uint32_t wind_size)
{
    return press_temp_wind(window, EXCHANGE_READ, press, temp, wind, press_size, temp_size,
                           wind_size);
}

int SKYWEAVE_OP writepresstempwind(sw_window window, void *press, void *temp, void *wind,
                                   uint32_t press_size, uint32_t temp_size, uint32_t wind_size)
{
    return press_temp_wind(window, EXCHANGE_WRITE, press, temp, wind, press_size, temp_size,
                           wind_size);
}
