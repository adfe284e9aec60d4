/*
 * readengine1..4 and writeengine1..4: one exchange each over the engine's
 * pieces of the engine table, laid one after another in the caller's buffer.
 */
#include "datalib/exports.h"

#include "datalib/exchange.h"
#include "datalib/group_tables.h"

// Turns an engine index and a direction into one exchange. The exported pairs pass index 0 to 3
// for engines 1 to 4. The helper builds that engine's piece list on the stack and hands it on with
// the caller's buffer.
static int engine_exchange(sw_window window, unsigned engine, exchange_kind kind, void *area)
{
    group_piece group[ENGINE_PIECES];
    unsigned count = engine_group(engine, group);
    return exchange_group(window, kind, group, count, area);
}

// Engine 1 has 14 pieces, which add up to 686 bytes that the buffer must hold.
int SKYWEAVE_OP readengine1(sw_window window, void *area)
{
    return engine_exchange(window, 0, EXCHANGE_READ, area);
}

int SKYWEAVE_OP writeengine1(sw_window window, void *area)
{
    return engine_exchange(window, 0, EXCHANGE_WRITE, area);
}

// Ten pieces from here on: the buffer needs 622 bytes, as for engines 3 and 4.
int SKYWEAVE_OP readengine2(sw_window window, void *area)
{
    return engine_exchange(window, 1, EXCHANGE_READ, area);
}

int SKYWEAVE_OP writeengine2(sw_window window, void *area)
{
    return engine_exchange(window, 1, EXCHANGE_WRITE, area);
}

int SKYWEAVE_OP readengine3(sw_window window, void *area)
{
    return engine_exchange(window, 2, EXCHANGE_READ, area);
}

int SKYWEAVE_OP writeengine3(sw_window window, void *area)
{
    return engine_exchange(window, 2, EXCHANGE_WRITE, area);
}

int SKYWEAVE_OP readengine4(sw_window window, void *area)
{
    return engine_exchange(window, 3, EXCHANGE_READ, area);
}

int SKYWEAVE_OP writeengine4(sw_window window, void *area)
{
    return engine_exchange(window, 3, EXCHANGE_WRITE, area);
}
