// The variables of the IPC server's space that the server owns instead of
// merely storing them: the read-only ones (its version words, which a
// client's write must not change; the record is still carried out, as the
// real server answers it), the live position, which is the host's globals
// block at 1376..1411 both ways, and the host's state (ipc_hostvars.h). Every read and write record of an exchange,
// and the host's own ipcsrv_read/ipcsrv_write, go through here.
// Platform-free; the server DLL puts its lock around it.
#ifndef SKYWEAVE_HOST_IPC_OWNED_H
#define SKYWEAVE_HOST_IPC_OWNED_H
#include <stddef.h>
#include <stdint.h>
#include "host/ipc_hostvars.h"
#include "host/ipc_space.h"

enum : uint32_t {
    IPC_VAR_POSITION = 0x0560,         // 36 bytes, the globals block's position block
    IPC_VAR_POSITION_SIZE = 36,
    IPC_VAR_SERVER_VERSION = 0x3304,   // 4 bytes: version in the high word, build in the low
    IPC_VAR_SIMULATOR = 0x3308,        // 4 bytes: 0xFADE, then the simulator's number
    IPC_SIMULATOR_WORD = 0xFADE0006u   // this simulator is number 6
};

// One read-only variable: a client's write to these bytes is dropped.
struct IpcReadOnly {
    uint32_t offset, size;
    const char *what;
};
extern const IpcReadOnly ipc_readonly_table[];
extern const size_t ipc_readonly_count;

// What the records work on: the stored space, and the host's globals block
// (its position block is the variables at IPC_VAR_POSITION; null when no host
// handed the block over: then those are stored like any other variable), and
// the host's state (ipc_hostvars.h; null: those bytes are stored too).
struct IpcVars {
    IpcSpace *space;
    unsigned char *globals;
    const IpcHost *host;
};

// A read record: the stored bytes, with the live position and the host's
// variables where the range covers them. 1/0 (0 only for a range outside the 32-bit space).
int ipc_vars_read(const IpcVars *v, uint32_t offset, uint32_t size, unsigned char *out);

// A write record: bytes of read-only variables are dropped, bytes of the
// position go into the globals block, bytes of a host variable to the host
// (or are dropped where it cannot be written), the rest is stored (with the weather
// areas' mirroring). 1 when the record was carried out, dropped bytes
// included; 0 for a range outside the space or a full space.
int ipc_vars_write(const IpcVars *v, uint32_t offset, uint32_t size, const unsigned char *in);

// 1 when the byte at offset belongs to a read-only variable.
int ipc_var_readonly(uint32_t offset);

// The word at IPC_VAR_SERVER_VERSION for a version number (the version
// query's answer, whose low 16 bits read as hex digits give the version:
// 10085 = 0x2765 for "2.765") and a build: 0x27650000 + build.
uint32_t ipc_version_word(uint32_t version, uint32_t build);

// The server's own setting of its version words, past the read-only table. 1/0.
int ipc_vars_set_words(IpcSpace *s, uint32_t version_word, uint32_t simulator_word);

#endif
