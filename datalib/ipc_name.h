/*
 * The name that one exchange's global atom and shared memory share:
 * "FsasmLib:IPC:%X:%X" with the process id and the client's instance number,
 * upper-case hexadecimal without leading zeros. Formatted here, bounded, so
 * that the name is built the same way on every platform and tested natively.
 */
#ifndef SKYWEAVE_DATALIB_IPC_NAME_H
#define SKYWEAVE_DATALIB_IPC_NAME_H

#include <stdint.h>

enum {
    IPC_NAME_MAX = 30,                /* "FsasmLib:IPC:" + 8 + ":" + 8 */
    IPC_NAME_BUFFER = IPC_NAME_MAX + 1
};

/* The registered window message the server answers. */
#define IPC_MESSAGE_NAME "FsasmLib:IPC"

/* Writes the name and its terminating NUL into `out`; returns its length. */
unsigned ipc_name(char out[IPC_NAME_BUFFER], uint32_t process_id, uint32_t instance);

#endif
