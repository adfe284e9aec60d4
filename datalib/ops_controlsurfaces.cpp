/*
 * readcontrolsurfaces and writecontrolsurfaces: 75 bytes in two pieces, the
 * 1-byte piece into buffer byte 0 and the 74-byte piece into bytes 1-74.
 */
#include "datalib/exports.h"

#include "datalib/exchange.h"

int SKYWEAVE_OP readcontrolsurfaces(sw_window window, void *area)
{
    return exchange_group(window, EXCHANGE_READ, control_surfaces, CONTROL_SURFACE_PIECES, area);
}

int SKYWEAVE_OP writecontrolsurfaces(sw_window window, void *area)
{
    return exchange_group(window, EXCHANGE_WRITE, control_surfaces, CONTROL_SURFACE_PIECES, area);
}
