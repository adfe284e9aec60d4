/*
 * The request block: the packed read and write records that one exchange hands
 * to the IPC server in shared memory, and the walk over the answered block that
 * copies what the server read to the callers' buffers.
 *
 * This is the part of the IPC client that does not need the platform: it works
 * on any byte area, so the native tree tests and fuzzes it with a plain buffer
 * standing in for the mapping.
 *
 * Layout (all words 32-bit little-endian, records packed, no alignment):
 *   read  (id 1): id, variable offset, size N, destination, then N data bytes
 *                 that the server fills;
 *   write (id 2): id, variable offset, size N, then the N bytes to store;
 *   end   (id 0): one word right behind the last record.
 *
 * Capacity: an append is refused when the record and the terminator behind it
 * would not fit in the area. A refusal marks the block; it cannot be sent until
 * it is started again (rb_rewind). Nothing is ever written outside the area.
 *
 * Destinations: the builder keeps a side list of the reads it appended (caller
 * address and size). On 32-bit builds the destination field holds the caller's
 * address; where pointers are wider it holds the read's ordinal in the block.
 * The walk uses the destination and size found in the answered block, and
 * copies only when they agree with the side list, so a server that broke a
 * record's fields cannot make the walk write anywhere but into the caller's
 * buffers, nor read beyond the area.
 */
#ifndef SKYWEAVE_DATALIB_REQUEST_BLOCK_H
#define SKYWEAVE_DATALIB_REQUEST_BLOCK_H

#include <stddef.h>
#include <stdint.h>

enum {
    RB_ID_END = 0,
    RB_ID_READ = 1,
    RB_ID_WRITE = 2,
    RB_READ_HEADER = 16,  /* id, offset, size, destination */
    RB_WRITE_HEADER = 12, /* id, offset, size */
    RB_END_SIZE = 4,
    /* Reads one block can hold: a 64 KiB area takes at most 4095 records. */
    RB_MAX_READS = 4096
};

/* One read as appended: where its data goes and how much of it. */
struct rb_read {
    void *destination;
    uint32_t size;
};

/* What the builder knows about the area besides its start and the cursor. */
struct rb_space {
    unsigned char *end; /* one past the last byte of the area */
    int refused;        /* an append did not fit: the block must not be sent */
    uint32_t reads;     /* reads appended since the block was started */
    rb_read read[RB_MAX_READS];
};

/* Little-endian 32-bit words at any byte address. */
uint32_t rb_get32(const unsigned char *at);
void rb_put32(unsigned char *at, uint32_t value);

/* Takes an area of `size` bytes at `base` for a new block. */
void rb_init(rb_space *space, unsigned char *base, uint32_t size);

/* Starts the block again: clears the refusal mark and the side list. */
void rb_rewind(rb_space *space);

/* Append at `cursor`; return the cursor behind the record, or NULL when the
   record is refused (the block is then marked and nothing is written). */
unsigned char *rb_add_read(rb_space *space, unsigned char *cursor, uint32_t offset,
                           uint32_t size, void *destination);
unsigned char *rb_add_write(rb_space *space, unsigned char *cursor, uint32_t offset,
                            uint32_t size, const void *source);

/* Writes the terminator at `cursor` (the cursor does not move). Returns 0 when
   the block is marked refused or there is no room, else 1. */
int rb_terminate(rb_space *space, unsigned char *cursor);

/* Walks the answered block from `base` and copies every read's data to its
   destination. Returns 1 when the walk ended on a terminator; 0 when it met an
   unknown id, a record that does not fit in the area, or a read whose
   destination or size is not the one appended (copies of the reads before it
   stay made). */
int rb_walk(const rb_space *space, unsigned char *base);

#endif
