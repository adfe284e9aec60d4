/*
 * Building and walking request blocks in a plain byte area (see
 * request_block.h). Every length check is done on what is left of the area, in
 * 64-bit arithmetic, so that no size a caller or a server can give wraps.
 */
#include "datalib/request_block.h"

#include <string.h>

// Lays read and write records one after another in an area, closes them with an end mark, and
// later walks the answered block to copy the read data out. The rb_space carries the state between
// calls: the area's end, a refusal mark and the list of reads. Call rb_init first, pass each
// returned cursor to the next append, then call rb_terminate, and rb_walk once the block is
// answered. Numbers are stored low byte first, whatever the machine's own byte order.
uint32_t rb_get32(const unsigned char *at)
{
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 |
           (uint32_t)at[3] << 24;
}

void rb_put32(unsigned char *at, uint32_t value)
{
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
    at[2] = (unsigned char)(value >> 16);
    at[3] = (unsigned char)(value >> 24);
}

/* What goes into the destination field of the read number `ordinal`. */
static uint32_t destination_word(uint32_t ordinal, void *destination)
{
#if UINTPTR_MAX > 0xFFFFFFFFu
    (void)destination;
    // A 64-bit pointer does not fit the 32-bit field, so the read's number stands in for it.
    return ordinal;
#else
    (void)ordinal;
    return (uint32_t)(uintptr_t)destination;
#endif
}

void rb_init(rb_space *space, unsigned char *base, uint32_t size)
{
    space->end = base + size;
    rb_rewind(space);
}

// Old entries of the read list stay in place; with the count at 0 the walk cannot reach them.
void rb_rewind(rb_space *space)
{
    space->refused = 0;
    space->reads = 0;
}

/* Room for `record` bytes and the terminator behind them? */
static int fits(const rb_space *space, const unsigned char *cursor, uint64_t record)
{
    // Past the end the difference would be negative and turn into a huge unsigned room.
    if (cursor > space->end)
        return 0;
    return record + RB_END_SIZE <= (uint64_t)(space->end - cursor);
}

unsigned char *rb_add_read(rb_space *space, unsigned char *cursor, uint32_t offset,
                           uint32_t size, void *destination)
{
    if (space->refused || space->reads >= RB_MAX_READS ||
        !fits(space, cursor, (uint64_t)RB_READ_HEADER + size)) {
        // The mark holds until a rewind, so a smaller record cannot follow the refused one and
        // rb_terminate rejects the incomplete block.
        space->refused = 1;
        return NULL;
    }
    uint32_t ordinal = space->reads++;
    space->read[ordinal].destination = destination;
    space->read[ordinal].size = size;
    rb_put32(cursor, RB_ID_READ);
    rb_put32(cursor + 4, offset);
    rb_put32(cursor + 8, size);
    rb_put32(cursor + 12, destination_word(ordinal, destination));
    return cursor + RB_READ_HEADER + size;
}

unsigned char *rb_add_write(rb_space *space, unsigned char *cursor, uint32_t offset,
                            uint32_t size, const void *source)
{
    if (space->refused || !fits(space, cursor, (uint64_t)RB_WRITE_HEADER + size)) {
        space->refused = 1;
        return NULL;
    }
    rb_put32(cursor, RB_ID_WRITE);
    rb_put32(cursor + 4, offset);
    rb_put32(cursor + 8, size);
    // With size 0 the source may be null, which memcpy must not be given.
    if (size)
        memcpy(cursor + RB_WRITE_HEADER, source, size);
    return cursor + RB_WRITE_HEADER + size;
}

int rb_terminate(rb_space *space, unsigned char *cursor)
{
    if (space->refused || !fits(space, cursor, 0))
        return 0;
    rb_put32(cursor, RB_ID_END);
    return 1;
}

// Reads are copied as they are met, so a result of 0 can come after earlier ones have reached
// their buffers.
int rb_walk(const rb_space *space, unsigned char *base)
{
    unsigned char *at = base;
    uint32_t ordinal = 0;
    for (;;) {
        if (at > space->end || space->end - at < RB_END_SIZE)
            return 0;
        uint64_t left = (uint64_t)(space->end - at);
        uint32_t id = rb_get32(at);
        if (id == RB_ID_END)
            return 1;
        if (id == RB_ID_READ) {
            if (left < RB_READ_HEADER)
                return 0;
            uint32_t size = rb_get32(at + 8);
            if ((uint64_t)RB_READ_HEADER + size > left)
                return 0;
            if (ordinal >= space->reads)
                return 0;
            // The block may have changed since it was built, so size and destination word are
            // compared with the list, and the copy goes to the pointer kept there.
            const rb_read *read = &space->read[ordinal];
            if (size != read->size ||
                rb_get32(at + 12) != destination_word(ordinal, read->destination))
                return 0;
            if (size)
                memcpy(read->destination, at + RB_READ_HEADER, size);
            ordinal++;
            at += RB_READ_HEADER + size;
        } else if (id == RB_ID_WRITE) {
            if (left < RB_WRITE_HEADER)
                return 0;
            uint32_t size = rb_get32(at + 8);
            if ((uint64_t)RB_WRITE_HEADER + size > left)
                return 0;
            at += RB_WRITE_HEADER + size;
        } else {
            return 0;
        }
    }
}
