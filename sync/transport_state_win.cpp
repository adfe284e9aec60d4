// The one transport, closed at load (see transport_state.h).
#include "sync/transport_state.h"

struct transport_state transport = {INVALID_SOCKET, false, {}, {}, 0, WSA_INVALID_EVENT, {}, {},
                                    0, {}, false, {}, {}};
