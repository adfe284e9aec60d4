// Carries out one request block of the IPC protocol on a variable space: the
// server side of the exchange, kept free of the platform so that it is unit
// tested and fuzzed natively. The block lives in memory that the client can
// still touch, so every field is read once per use with memcpy and every
// bound is checked again while executing.
#ifndef SKYWEAVE_HOST_IPC_EXEC_H
#define SKYWEAVE_HOST_IPC_EXEC_H
#include <stddef.h>
#include <stdint.h>

enum { IPC_ID_END = 0, IPC_ID_READ = 1, IPC_ID_WRITE = 2 };

// The variable space as the executor sees it. Both return 1/0.
struct IpcVarOps {
    void *ctx;
    int (*read)(void *ctx, uint32_t offset, uint32_t size, unsigned char *out);
    int (*write)(void *ctx, uint32_t offset, uint32_t size, const unsigned char *in);
};

// 1 when every record and the terminator lie inside [block, block+len), every
// id is 0, 1 or 2 and every record's range lies inside the 32-bit space.
// *records (may be null) receives the number of records.
int ipc_exec_check(const unsigned char *block, size_t len, uint32_t *records);

// Checks the block, then carries out its records in order. 1 when the whole
// block was carried out, else 0. A block that fails the check is not touched
// and nothing is read or written. Never reads or writes outside the block.
int ipc_exec_block(unsigned char *block, size_t len, const IpcVarOps *ops);

#endif
