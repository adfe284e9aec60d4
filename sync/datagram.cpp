// The one datagram buffer of the process, all zero at load.
#include "sync/datagram.h"

uint8_t datagram_buffer[DATAGRAM_SIZE];
