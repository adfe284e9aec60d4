// The two servers the data group tests run against: the test responder of
// this folder, and the stand-in IPC server ipcserver.dll of the host, loaded
// into this process on a thread of its own behind a window of class
// "FS98MAIN" (it subclasses that window at attach). Both are reached through
// one interface so that the same cases run on each; what only the responder
// can tell (the records it saw, broken answers) is behind own().
#ifndef SKYWEAVE_DATALIB_TESTS_IPC_BACKENDS_H
#define SKYWEAVE_DATALIB_TESTS_IPC_BACKENDS_H

#include <windows.h>
#include <stdint.h>

#include <string>

#include "responder.h"

class ipc_backend {
public:
    virtual ~ipc_backend() {}
    virtual bool start(std::string *why) = 0; // once per process; later calls are cheap
    virtual HWND window() = 0;
    virtual void put(uint32_t offset, const void *in, uint32_t size) = 0;
    virtual void get(uint32_t offset, void *out, uint32_t size) = 0;
    virtual long served() = 0;
    virtual void answer(long value) = 0;
    virtual void late(DWORD ms) = 0; // 0: answer at once
    virtual bool mirrors_weather() const = 0; // weather writes also land in the read areas
    // Makes a mapping of this name ("%X" stands for this process's id), kept
    // until the process ends, so that a client that comes to the name fails.
    virtual bool precreate(const std::string &name) = 0;
    virtual responder *own() { return NULL; }

    unsigned char get8(uint32_t offset)
    {
        unsigned char b = 0;
        get(offset, &b, 1);
        return b;
    }
    // Waits until the server's window has finished whatever it was doing (a
    // late answer, say): a message sent behind it is answered only then.
    void settle()
    {
        DWORD_PTR r;
        SendMessageTimeoutA(window(), WM_NULL, 0, 0, SMTO_BLOCK, 20000, &r);
    }
    // Back to prompt answers of 1.
    void reset()
    {
        answer(1);
        late(0);
        if (own())
            own()->corrupt_record = -1;
        settle();
    }
};

// "responder" or "ipcserver"; one instance of each per process.
ipc_backend *backend_named(const std::string &name);

#endif
