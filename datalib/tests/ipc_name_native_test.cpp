// The shared memory name: upper-case hexadecimal without leading zeros, and
// never longer than 30 characters.
#include <gtest/gtest.h>

#include <string.h>

#include "datalib/ipc_name.h"

TEST(IpcName, FormatsProcessAndInstance)
{
    struct name_case {
        uint32_t process, instance;
        const char *name;
    };
    const name_case cases[] = {
        {0x1A4, 10, "FsasmLib:IPC:1A4:A"},
        {0, 0, "FsasmLib:IPC:0:0"},
        {0x10, 0xABCDEF, "FsasmLib:IPC:10:ABCDEF"},
        {0x80000000u, 1, "FsasmLib:IPC:80000000:1"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, "FsasmLib:IPC:FFFFFFFF:FFFFFFFF"},
    };
    for (const name_case &c : cases) {
        // Eight spare bytes filled with 'X' lie behind the name's buffer, so a terminator written
        // one byte too far changes out[IPC_NAME_BUFFER].
        char out[IPC_NAME_BUFFER + 8];
        memset(out, 'X', sizeof out);
        unsigned n = ipc_name(out, c.process, c.instance);
        EXPECT_STREQ(out, c.name);
        EXPECT_EQ(n, strlen(c.name));
        EXPECT_LE(n, (unsigned)IPC_NAME_MAX);
        EXPECT_EQ(out[IPC_NAME_BUFFER], 'X') << "nothing written past the name's buffer";
    }
}
