// The date/time datagram in the datagram buffer turned into the host's key
// events (see datetime_apply.h).
#include "sync/datetime_apply.h"

#include "config/date_rules.h"
#include "module/base/host_interface.h"
#include "module/base/process_state.h"

void apply_datetime(void)
{
    struct datetime_event events[3];
    int count = datetime_events(&datagram_buffer[1], events);
    for (int i = 0; i < count; i++)
        host_key_event(events[i].event, events[i].param);
}
