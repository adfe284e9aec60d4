// A stand-in IPC server for the Win32 tests of the data library: a window of
// its own, on a thread of its own (as the host's UI thread is for the real
// caller, the sync thread), that answers "FsasmLib:IPC" by carrying out the
// request block on a flat variable space. Beyond a real server it logs every
// record and name it saw and can answer late, answer other than 1, or break
// the answered block, which a test needs to reach the client's failure paths.
#ifndef SKYWEAVE_DATALIB_TESTS_RESPONDER_H
#define SKYWEAVE_DATALIB_TESTS_RESPONDER_H

#include <windows.h>
#include <stdint.h>

#include <string>
#include <vector>

struct responder_record {
    uint32_t id, offset, size;
};

struct responder_exchange {
    std::string name;       // the atom's name
    bool atom_found;        // GlobalFindAtomA found the name while serving
    SIZE_T view_size;       // size of the mapped region
    std::vector<responder_record> records;
};

class responder {
public:
    enum { SPACE = 0x600000 }; // every offset the groups use lies below

    // what the next exchanges get; set between calls
    LRESULT answer = 1;
    DWORD delay_ms = 0;      // sleep after carrying out the block, before answering
    int corrupt_record = -1; // after carrying out: the id of this record becomes 7

    std::vector<unsigned char> space = std::vector<unsigned char>(SPACE, 0);
    std::vector<responder_exchange> log;

    bool start();  // window on a new thread; false if it could not be made
    void stop();   // ends the thread and the window
    HWND window() const { return window_; }
    LONG served() const { return served_; }
    // waits until `count` exchanges have been served (generous timeout)
    bool wait_served(LONG count, DWORD timeout_ms = 10000) const;

    ~responder() { stop(); }

private:
    static DWORD WINAPI thread_main(LPVOID self);
    static LRESULT CALLBACK window_proc(HWND w, UINT m, WPARAM wp, LPARAM lp);
    LRESULT serve(ATOM atom);

    HWND window_ = NULL;
    HANDLE thread_ = NULL;
    HANDLE ready_ = NULL;
    UINT message_ = 0;
    volatile LONG served_ = 0;
};

#endif
