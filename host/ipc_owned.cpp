// The IPC server's own variables (see ipc_owned.h): a record's range is cut
// at the edges of the owned variables, and each piece goes where it belongs.
#include "host/ipc_owned.h"
#include "host/posblock.h"
#include <string.h>

// Answers reads and writes on a mix of stored, read-only and live bytes. A read fetches the whole
// range from the paged space and then lays the live position over it; a write walks the range and
// picks a destination for each piece. Both loops advance through piece_at, which classifies the
// byte at pos and says where its piece stops. No lock is taken here, so callers must serialise
// access.
const IpcReadOnly ipc_readonly_table[] = {
    {IPC_VAR_SERVER_VERSION, 4, "server version (high word) and build (low word)"},
    {IPC_VAR_SIMULATOR, 4, "0xFADE (high word) and the simulator's number (low word)"},
};
const size_t ipc_readonly_count = sizeof ipc_readonly_table / sizeof ipc_readonly_table[0];

// Variable offsets index the globals block directly (v->globals + pos), which works only while
// both layouts agree.
static_assert(IPC_VAR_POSITION == (uint32_t)POS_OFFSET && IPC_VAR_POSITION_SIZE == (uint32_t)POS_SIZE,
              "the position variables are the globals block's position block");
static_assert(IPC_VAR_SIMULATOR == IPC_VAR_SERVER_VERSION + 4, "the two version words are one 8-byte run");

enum { PIECE_STORED, PIECE_READONLY, PIECE_POSITION, PIECE_HOST };

struct Owned {
    uint64_t lo, hi;
    int kind;
    const IpcHostVar *var;
};

enum { OWNED_MOST = sizeof ipc_readonly_table / sizeof ipc_readonly_table[0] + 1 + 8 };

// The owned variable that holds the byte at pos, or else the stored piece up
// to the next owned variable: its kind, and its end (at most `end`); *var the
// host variable of a PIECE_HOST.
static int piece_at(const IpcVars *v, uint64_t pos, uint64_t end, uint64_t *piece_end,
                    const IpcHostVar **var = nullptr)
{
    Owned owned[OWNED_MOST];
    size_t n = 0;
    for (size_t i = 0; i < ipc_readonly_count; i++)
        owned[n++] = {ipc_readonly_table[i].offset,
                      (uint64_t)ipc_readonly_table[i].offset + ipc_readonly_table[i].size,
                      PIECE_READONLY, nullptr};
    if (v->globals)
        owned[n++] = {IPC_VAR_POSITION, (uint64_t)IPC_VAR_POSITION + IPC_VAR_POSITION_SIZE,
                      PIECE_POSITION, nullptr};
    if (v->host)
        for (size_t i = 0; i < ipc_host_var_count && n < OWNED_MOST; i++)
            owned[n++] = {ipc_host_vars[i].offset,
                          (uint64_t)ipc_host_vars[i].offset + ipc_host_vars[i].size, PIECE_HOST,
                          &ipc_host_vars[i]};
    uint64_t stop = end;
    for (size_t i = 0; i < n; i++) {
        if (pos >= owned[i].lo && pos < owned[i].hi) {
            *piece_end = owned[i].hi < end ? owned[i].hi : end;
            if (var)
                *var = owned[i].var;
            return owned[i].kind;
        }
        if (owned[i].lo > pos && owned[i].lo < stop)
            stop = owned[i].lo;
    }
    *piece_end = stop;
    return PIECE_STORED;
}

int ipc_var_readonly(uint32_t offset)
{
    IpcVars none = {nullptr, nullptr, nullptr};
    uint64_t piece_end;
    return piece_at(&none, offset, (uint64_t)offset + 1, &piece_end) == PIECE_READONLY;
}

int ipc_vars_read(const IpcVars *v, uint32_t offset, uint32_t size, unsigned char *out)
{
    if (!ipc_space_read(v->space, offset, size, out))
        return 0;
    if (!v->globals && !v->host)
        return 1;
    uint64_t pos = offset, end = (uint64_t)offset + size;
    while (pos < end) {
        uint64_t piece_end;
        const IpcHostVar *var = nullptr;
        int kind = piece_at(v, pos, end, &piece_end, &var);
        if (kind == PIECE_POSITION) {
            memcpy(out + (pos - offset), v->globals + pos, (size_t)(piece_end - pos));
        } else if (kind == PIECE_HOST) {
            unsigned char whole[IPC_HOST_VAR_MOST];
            var->get(v->host, whole);
            memcpy(out + (pos - offset), whole + (pos - var->offset), (size_t)(piece_end - pos));
        }
        pos = piece_end;
    }
    return 1;
}

int ipc_vars_write(const IpcVars *v, uint32_t offset, uint32_t size, const unsigned char *in)
{
    if (!ipc_space_range_ok(offset, size))
        return 0;
    uint64_t pos = offset, end = (uint64_t)offset + size;
    while (pos < end) {
        uint64_t piece_end;
        const IpcHostVar *var = nullptr;
        int kind = piece_at(v, pos, end, &piece_end, &var);
        const unsigned char *src = in + (pos - offset);
        uint32_t n = (uint32_t)(piece_end - pos);
        if (kind == PIECE_POSITION) {
            memcpy(v->globals + pos, src, n);
        } else if (kind == PIECE_HOST && var->put) {
            unsigned char whole[IPC_HOST_VAR_MOST];
            var->get(v->host, whole);
            uint32_t from = (uint32_t)(pos - var->offset);
            memcpy(whole + from, src, n);
            var->put(v->host, whole, from, from + n);
        } else if (kind == PIECE_STORED && !ipc_space_write(v->space, (uint32_t)pos, n, src))
            return 0;
        pos = piece_end;
    }
    return 1;
}

uint32_t ipc_version_word(uint32_t version, uint32_t build)
{
    return (version & 0xFFFFu) << 16 | (build & 0xFFFFu);
}

int ipc_vars_set_words(IpcSpace *s, uint32_t version_word, uint32_t simulator_word)
{
    unsigned char b[8];
    memcpy(b, &version_word, 4);
    memcpy(b + 4, &simulator_word, 4);
    // The raw write bypasses piece_at, which would drop these bytes as read-only.
    return ipc_space_write_raw(s, IPC_VAR_SERVER_VERSION, 8, b);
}
