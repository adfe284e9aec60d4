/*
 * The sync datagram: exactly 800 bytes, byte 0 the packet type, bytes 1-36 the
 * position block, then the data area of the type, byte 798 the weather byte.
 * One buffer per process serves every datagram sent or received
 * (`datagram_buffer`, process_state.h); nothing clears it, so bytes a datagram
 * does not fill keep what an earlier one left.
 */
#ifndef SKYWEAVE_MODULE_BASE_DATAGRAM_H
#define SKYWEAVE_MODULE_BASE_DATAGRAM_H

#include <stdint.h>

enum {
    DATAGRAM_SIZE = 800,
    DATAGRAM_TYPE = 0,
    DATAGRAM_POSITION = 1,  /* 36 bytes */
    DATAGRAM_DATA = 37,     /* data area of types 1 to 10, up to byte 797 */
    DATAGRAM_WEATHER = 798, /* weather byte */
    DATAGRAM_LAST = 799     /* always 0 */
};

enum packet_type {
    PACKET_FIRST_DATA = 1,
    PACKET_LAST_DATA = 10,
    PACKET_SHUTDOWN = 100, /* 'd' */
    PACKET_STOP = 104,     /* 'h' */
    PACKET_START = 105,    /* 'i' */
    PACKET_DATETIME = 112  /* 'p': bytes 1-4 hour, minute, month, day */
};

#endif
