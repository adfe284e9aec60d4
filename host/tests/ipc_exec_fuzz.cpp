// Feeds any bytes to the request block executor as a mapping of that size,
// over the server's variables as the server has them (a globals block behind
// the position): it must never read or write outside the block or the
// globals block (ASan) and must agree with its own check.
#include <stdint.h>
#include <stddef.h>
#include <string.h>
#include <vector>
#include "host/ipc_exec.h"
#include "host/ipc_owned.h"

static int r(void *v, uint32_t o, uint32_t n, unsigned char *out)
{
    return ipc_vars_read((const IpcVars *)v, o, n, out);
}

static int w(void *v, uint32_t o, uint32_t n, const unsigned char *in)
{
    return ipc_vars_write((const IpcVars *)v, o, n, in);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<unsigned char> block(data, data + size);   // exact size: ASan sees overruns
    IpcSpace *s = ipc_space_new();
    std::vector<unsigned char> globals(0x800);   // exact size, as the host's
    IpcVars vars = {s, globals.data(), nullptr};
    IpcVarOps ops = {&vars, r, w};
    int checked = ipc_exec_check(block.data(), block.size(), nullptr);
    int done = ipc_exec_block(block.data(), block.size(), &ops);
    if (done && !checked)
        __builtin_trap();
    if (!checked && size && memcmp(block.data(), data, size) != 0)
        __builtin_trap();   // a rejected block is never touched
    ipc_space_free(s);
    return 0;
}
