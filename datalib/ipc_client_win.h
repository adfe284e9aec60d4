/*
 * The IPC request client: the one piece of the library that talks to the IPC
 * server inside the host. A client owns one named shared memory, builds a
 * request block in it (request_block.h), hands the block over with one
 * blocking window message and copies the answered reads to the callers'
 * buffers. Each data group operation uses one client, as a scoped local, for
 * exactly one exchange; destroying the client releases its atom and mapping.
 */
#ifndef SKYWEAVE_DATALIB_IPC_CLIENT_WIN_H
#define SKYWEAVE_DATALIB_IPC_CLIENT_WIN_H

#include <windows.h>
#include <stdint.h>

#include "datalib/request_block.h"

enum {
    IPC_DEFAULT_TIMEOUT = 2000, /* ms */
    IPC_AREA_SIZE = 0x10000     /* what every data group operation maps */
};

class ipc_client {
public:
    uint32_t instance; /* number from the process's instance counter, part of the name */
    HWND window;       /* receives the request message; null when closed */
    uint32_t timeout;  /* ms the hand-over may wait for the server */
    UINT message;      /* id of the registered "FsasmLib:IPC" message; 0 when closed */
    ATOM atom;         /* global atom named like the shared memory; 0 when none */
    HANDLE mapping;    /* the shared memory object; null when none */
    unsigned char *base;   /* start of the mapped area and of the block; null when closed */
    unsigned char *cursor; /* where the next record goes; null when closed */
    rb_space space;        /* end of the area, refusal mark, reads appended */

    ipc_client();
    virtual ~ipc_client();

    int open(HWND window, uint32_t size, uint32_t timeout);
    int rewind();
    int addread(uint32_t offset, uint32_t size, void *destination);
    int addwrite(uint32_t offset, uint32_t size, const void *source);
    int process();
    void close();

private:
    ipc_client(const ipc_client &);
    ipc_client &operator=(const ipc_client &);
};

/* The next instance number open will take (for tests that need to foresee a
   name); the counter itself is advanced only by open. */
uint32_t ipc_next_instance(void);

#endif
