/*
 * The sync engine's decisions, without threads, sockets or windows: the piece
 * table of the data datagrams, the server's packet-type advance, read step and
 * weather check, and the client's handling of whatever a receive left in the
 * datagram buffer. What needs the platform (sending, sleeping, the follow-me
 * hooks, the close request) is left to the caller, which the client's handling
 * tells what to do next.
 */
#ifndef SKYWEAVE_SYNC_ENGINE_RULES_H
#define SKYWEAVE_SYNC_ENGINE_RULES_H

#include <stdint.h>

#include "sync/exchange_gate.h"
#include "module/base/library_table.h"
#include "module/base/settings_record.h"
#include "shared/skyweave_ops.h"
#include "sync/weather_rules.h"

/* Takes a full datagram's position block (bytes 1-36 of the datagram) in
   place of the copy into the globals block: a client that smooths hands it
   to its presenter (sync/presenter.h). */
typedef void (*position_hand_over_fn)(const uint8_t *datagram);

struct engine_context {
    sw_window window; /* the host main window, first argument of every operation */
    uint8_t *globals; /* the host's globals block; null while the host has not given it */
    /* the sync thread's gate in front of its exchanges (sync/exchange_gate.h); a
       piece it keeps closed is skipped as for an empty entry. Null: always open */
    struct exchange_gate *gate = nullptr;
    /* null: the block goes into the globals block */
    position_hand_over_fn position_hand_over = nullptr;
    /* the sync thread's weather refresh state (sync/weather_rules.h) while
       WeatherRefresh is on: a server refreshes, a client writes only weather
       that differs from its last write. Null: neither */
    struct weather_state *weather = nullptr;
    uint32_t now_ms = 0; /* the platform's millisecond tick, for the refresh */
};

enum piece_kind { PIECE_GROUP, PIECE_BLOCK };

/* One piece of a data datagram of types 1 to 8. */
struct piece {
    uint8_t type;
    uint32_t settings_record::*data_switch;
    enum piece_kind kind;
    group_op_fn library_entry_table::*read; /* groups only */
    group_op_fn library_entry_table::*write;
    uint32_t buffer_offset;
    uint32_t variable_offset; /* blocks only */
    uint32_t size;
};

extern const struct piece engine_pieces[];
extern const unsigned engine_piece_count;

/* Byte 0 plus 1, and 1 instead when that is above 10. */
uint8_t next_packet_type(uint8_t current);

/* The server's weather check on the datagram buffer and the globals block. */
void server_weather_check(uint8_t *globals);

/* What a started server puts into the datagram buffer before each send:
   advances the packet type, copies the position block in (with Position on)
   and runs the type's read step - the data groups of types 1 to 8 whose
   switches are on, the weather check and the weather groups at 9 and 10. The
   caller checks the started flag first, and sends. With c->weather, a weather
   check that found no change still sets the weather byte once the refresh
   period has run. */
void server_fill_datagram(const struct engine_context *c);

enum client_action {
    CLIENT_NOTHING,
    CLIENT_FOLLOWME_START,  /* the start branch was taken: call follow-me start */
    CLIENT_WEATHER_RESTART, /* a weather write was made: call weather-apply restart */
    CLIENT_SHUTDOWN,        /* flags set: deliver WM_CLOSE without waiting */
    CLIENT_APPLY_DATETIME   /* a date/time datagram with Time on: apply it */
};

/* What a client does with a receive that returned `received` (the length,
   or a negative value for an error or nothing waiting). While started, a
   datagram of exactly 800 bytes has its position block applied (or handed
   over), then its packet type acted on: the pieces of types 1 to 8, the
   weather groups of 9 and 10, the flags of a shutdown datagram. Anything else
   (not started, or another length) only has its byte 0 tested for a start
   datagram. With c->weather, a weather group equal to this client's last
   write of it is not written again, and no weather-apply restart is due for
   it. The result tells the caller which hook is due. */
enum client_action client_handle_datagram(const struct engine_context *c, int received);

#endif
