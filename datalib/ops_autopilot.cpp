/*
 * readautopilot and writeautopilot: one piece of 88 bytes.
 */
#include "datalib/exports.h"

#include "datalib/exchange.h"

// Moves the 88-byte autopilot group between the caller's buffer and variable offset 0x07BC, in one
// exchange per call.
int SKYWEAVE_OP readautopilot(sw_window window, void *area)
{
    return exchange_group(window, EXCHANGE_READ, autopilot, AUTOPILOT_PIECES, area);
}

int SKYWEAVE_OP writeautopilot(sw_window window, void *area)
{
    return exchange_group(window, EXCHANGE_WRITE, autopilot, AUTOPILOT_PIECES, area);
}
