// Request block executor of the stand-in IPC server (see ipc_exec.h).
#include "host/ipc_exec.h"
#include "host/ipc_space.h"
#include <string.h>

static uint32_t get32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// One record at pos: its id, offset, size and total length. 1 when it is a
// well-formed record (or the terminator) lying inside the block.
struct Rec {
    uint32_t id, offset, size;
    uint64_t length;   // bytes taken by the record (4 for the terminator)
};

static int rec_at(const unsigned char *block, size_t len, uint64_t pos, Rec *r)
{
    if (pos + 4 > len)
        return 0;
    r->id = get32(block + pos);
    if (r->id == IPC_ID_END) {
        r->length = 4;
        r->offset = r->size = 0;
        return 1;
    }
    uint64_t head;
    if (r->id == IPC_ID_READ)
        head = 16;
    else if (r->id == IPC_ID_WRITE)
        head = 12;
    else
        return 0;
    if (pos + head > len)
        return 0;
    r->offset = get32(block + pos + 4);
    r->size = get32(block + pos + 8);
    r->length = head + r->size;
    if (pos + r->length > len)
        return 0;
    return ipc_space_range_ok(r->offset, r->size);
}

int ipc_exec_check(const unsigned char *block, size_t len, uint32_t *records)
{
    uint64_t pos = 0;
    uint32_t n = 0;
    for (;;) {
        Rec r;
        if (!rec_at(block, len, pos, &r))
            return 0;
        if (r.id == IPC_ID_END)
            break;
        pos += r.length;
        n++;
    }
    if (records)
        *records = n;
    return 1;
}

int ipc_exec_block(unsigned char *block, size_t len, const IpcVarOps *ops)
{
    if (!ipc_exec_check(block, len, nullptr))
        return 0;
    uint64_t pos = 0;
    for (;;) {
        Rec r;
        if (!rec_at(block, len, pos, &r))   // the client changed the block meanwhile
            return 0;
        if (r.id == IPC_ID_END)
            return 1;
        if (r.id == IPC_ID_READ) {
            if (!ops->read(ops->ctx, r.offset, r.size, block + pos + 16))
                return 0;
        } else {
            if (!ops->write(ops->ctx, r.offset, r.size, block + pos + 12))
                return 0;
        }
        pos += r.length;
    }
}
