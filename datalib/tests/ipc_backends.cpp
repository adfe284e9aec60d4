// The test responder and ipcserver.dll behind one interface (see ipc_backends.h).
#include "ipc_backends.h"

#include <string.h>

#include "datalib_loader.h"

namespace {

// Puts two servers behind one interface, so that the same test cases can drive either. One backend
// works directly on the memory and settings of a responder object it owns; the other starts a
// thread that makes a window, loads the server library and pumps messages, and then reaches the
// server through exported functions. start has to succeed before the other calls, since the
// library's function pointers are NULL until then. backend_named hands out one static instance of
// each, so a started server and its settings carry over from one test to the next.
class responder_backend : public ipc_backend {
    responder server_;
    bool started_ = false;

public:
    bool start(std::string *why) override
    {
        // Only success is remembered, so a start that failed is tried again at the next call.
        if (!started_)
            started_ = server_.start();
        if (!started_)
            *why = "the test responder's window could not be made";
        return started_;
    }
    HWND window() override { return server_.window(); }
    void put(uint32_t offset, const void *in, uint32_t size) override
    {
        memcpy(&server_.space.at(offset), in, size);
    }
    void get(uint32_t offset, void *out, uint32_t size) override
    {
        memcpy(out, &server_.space.at(offset), size);
    }
    long served() override { return server_.served(); }
    void answer(long value) override { server_.answer = value; }
    void late(DWORD ms) override { server_.delay_ms = ms; }
    bool mirrors_weather() const override { return false; }
    bool precreate(const std::string &pattern) override
    {
        // The mapping needs the final name, so the process id is put in first: with id 4660, each
        // "%X" becomes "1234".
        std::string name = pattern;
        char pid[16];
        wsprintfA(pid, "%X", (unsigned)GetCurrentProcessId());
        // The loop ends because the inserted text is hexadecimal digits only and can't form a new
        // "%X".
        for (size_t at; (at = name.find("%X")) != std::string::npos;)
            name.replace(at, 2, pid);
        // kept open on purpose: the name stays taken for the rest of the run
        return CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 4096,
                                  name.c_str()) != NULL;
    }
    responder *own() override { return &server_; }
};

// GetProcAddress returns an untyped address, so the calling convention and argument order in these
// types must match the library's exports.
typedef int(__cdecl *ipcsrv_read_fn)(unsigned, unsigned, void *);
typedef int(__cdecl *ipcsrv_write_fn)(unsigned, unsigned, const void *);
typedef int(__cdecl *ipcsrv_option_fn)(const char *, const char *);
typedef unsigned(__cdecl *ipcsrv_count_fn)(void);

// The UI thread fills window_, module_ and why_, then signals ready_; start waits for that signal
// before it reads them. The export pointers are looked up afterwards, on the caller's thread.
class ipcserver_backend : public ipc_backend {
    HWND window_ = NULL;
    HMODULE module_ = NULL;
    HANDLE ready_ = NULL;
    bool tried_ = false;
    std::string why_;
    ipcsrv_read_fn read_ = NULL;
    ipcsrv_write_fn write_ = NULL;
    ipcsrv_option_fn option_ = NULL;
    ipcsrv_count_fn count_ = NULL;

    // The host's UI thread, in small: the main window, the server module
    // loaded after it, and the message loop that answers the requests.
    static DWORD WINAPI ui_thread(LPVOID arg)
    {
        ipcserver_backend *self = (ipcserver_backend *)arg;
        WNDCLASSA wc;
        memset(&wc, 0, sizeof wc);
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "FS98MAIN";
        RegisterClassA(&wc);
        // The window is made on this thread because its messages are delivered to the thread that
        // created it. It must also exist before the library is loaded, which looks for it at
        // attach.
        HWND w = CreateWindowA("FS98MAIN", "host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL,
                               NULL, wc.hInstance, NULL);
        if (w == NULL) {
            self->why_ = "no FS98MAIN window";
        } else {
            std::string path = program_folder() + DATALIB_MODULES_RELATIVE "\\ipcserver.dll";
            self->module_ = LoadLibraryA(path.c_str());
            if (self->module_ == NULL)
                self->why_ = "ipcserver.dll not found at " + path;
        }
        self->window_ = w;
        // Signalled on failure too, so that start can report the reason at once and need not sit
        // out its full wait.
        SetEvent(self->ready_);
        MSG msg;
        // GetMessageA gives 0 for WM_QUIT and -1 for an error; comparing with > 0 ends the loop on
        // both.
        while (GetMessageA(&msg, NULL, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return 0;
    }

public:
    bool start(std::string *why) override
    {
        // One attempt per process, whatever its outcome: later calls skip the setup and return the
        // same result and reason.
        if (!tried_) {
            tried_ = true;
            ready_ = CreateEventA(NULL, TRUE, FALSE, NULL);
            HANDLE t = CreateThread(NULL, 0, ui_thread, this, 0, NULL);
            if (t == NULL) {
                why_ = "no UI thread";
            } else {
                CloseHandle(t); // runs until the process ends
                WaitForSingleObject(ready_, 20000);
            }
            if (module_ != NULL) {
                read_ = (ipcsrv_read_fn)(void *)GetProcAddress(module_, "ipcsrv_read");
                write_ = (ipcsrv_write_fn)(void *)GetProcAddress(module_, "ipcsrv_write");
                option_ = (ipcsrv_option_fn)(void *)GetProcAddress(module_, "ipcsrv_option");
                count_ = (ipcsrv_count_fn)(void *)GetProcAddress(module_, "ipcsrv_count");
                if (!read_ || !write_ || !option_ || !count_)
                    why_ = "ipcserver.dll lacks one of ipcsrv_read/write/option/count";
            }
        }
        *why = why_;
        return why_.empty() && window_ != NULL && module_ != NULL;
    }
    HWND window() override { return window_; }
    // The exports take the size before the pointer, the other way round from put and get.
    void put(uint32_t offset, const void *in, uint32_t size) override { write_(offset, size, in); }
    void get(uint32_t offset, void *out, uint32_t size) override { read_(offset, size, out); }
    long served() override { return (long)count_(); }
    void answer(long value) override
    {
        // Options travel as text, so the number is formatted first; -1 goes over as "-1".
        char v[16];
        wsprintfA(v, "%ld", value);
        option_("answer", v);
    }
    void late(DWORD ms) override
    {
        char v[16];
        wsprintfA(v, "%lu", (unsigned long)ms);
        // No delay is passed as the word "off", not as "0".
        option_("late", ms ? v : "off");
    }
    bool mirrors_weather() const override { return true; }
    bool precreate(const std::string &name) override
    {
        return option_("precreate", name.c_str()) == 1;
    }
};

} // namespace

ipc_backend *backend_named(const std::string &name)
{
    // Static, so the objects outlive every test; the UI thread keeps a pointer to stand_in for as
    // long as it runs.
    static responder_backend own;
    static ipcserver_backend stand_in;
    if (name == "responder")
        return &own;
    if (name == "ipcserver")
        return &stand_in;
    return NULL;
}
