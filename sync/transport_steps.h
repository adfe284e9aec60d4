// What the opening of the transport and its UDP kinds (transport_udp_win.cpp)
// share: the set-up steps and the reports of a failing one, and the protocol
// test that the datagram side (transport_datagrams_win.cpp) asks as well.
// Private to the transport's own files.
#ifndef SKYWEAVE_SYNC_TRANSPORT_STEPS_H
#define SKYWEAVE_SYNC_TRANSPORT_STEPS_H

#include <stdint.h>

#include "module/base/process_state.h"
#include "sync/transport_state.h"

namespace transport_steps {

inline bool using_ipx(void)
{
    return settings.Protocol == 1;
}

// Opening's steps (transport_open_win.cpp).
int last_error(void);
void step_failed(const char *routine, const char *function, int code);
void set_option_at(int level, int name, const void *value, int length, const char *routine);

// LocalAddress, multicast and the client list (transport_udp_win.cpp).
bool local_card(const char *routine, uint8_t card[4], bool *given, uint8_t mask[4],
                bool *mask_listed);
void broadcast_destination(const uint8_t set[4], const uint8_t *card, const uint8_t *mask,
                           uint8_t out[4]);
void multicast_sender_setup(const uint8_t *card);
void client_list_setup(void);
bool client_group(uint8_t group[4]);
void join_group(const uint8_t group[4], const uint8_t *card);

} // namespace transport_steps

#endif
