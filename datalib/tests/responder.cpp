// The test stand-in IPC server (see responder.h).
#include "responder.h"

#include <string.h>

// Answers one registered message on a window with its own thread, by walking a request block in a
// named file mapping and copying between it and a byte array. start() hands the object to the
// thread, the window procedure picks it up again, and serve() does the work. Log and count are
// filled on that thread; wait_served() tells another thread when an entry is in.
static const char responder_class[] = "SkyweaveTestResponder";

bool responder::start()
{
    message_ = RegisterWindowMessageA("FsasmLib:IPC");
    if (message_ == 0)
        return false;
    // Manual reset and set once: start() waits on it until the thread has tried to make its
    // window.
    ready_ = CreateEventA(NULL, TRUE, FALSE, NULL);
    thread_ = CreateThread(NULL, 0, thread_main, this, 0, NULL);
    if (thread_ == NULL)
        return false;
    WaitForSingleObject(ready_, 10000);
    return window_ != NULL;
}

void responder::stop()
{
    if (thread_ != NULL) {
        // Only its own thread may destroy a window, so the close is posted; it leads to
        // WM_DESTROY, whose quit message ends the loop.
        if (window_ != NULL)
            PostMessageA(window_, WM_CLOSE, 0, 0);
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
        thread_ = NULL;
    }
    if (ready_ != NULL) {
        CloseHandle(ready_);
        ready_ = NULL;
    }
    window_ = NULL;
}

bool responder::wait_served(LONG count, DWORD timeout_ms) const
{
    DWORD start = GetTickCount();
    while (served_ < count) {
        // Unsigned subtraction survives the tick count wrapping: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (GetTickCount() - start > timeout_ms)
            return false;
        Sleep(5);
    }
    return true;
}

DWORD WINAPI responder::thread_main(LPVOID arg)
{
    responder *self = (responder *)arg;
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = responder_class;
    RegisterClassA(&wc); // a second responder finds the class there already
    self->window_ = CreateWindowA(responder_class, "responder", WS_OVERLAPPEDWINDOW, 0, 0, 10,
                                  10, NULL, NULL, wc.hInstance, self);
    // Set even without a window, or start() would sit out its whole timeout.
    SetEvent(self->ready_);
    if (self->window_ == NULL)
        return 1;
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

LRESULT CALLBACK responder::window_proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    // Messages sent before this one find no pointer and get default handling.
    if (m == WM_NCCREATE) {
        CREATESTRUCTA *cs = (CREATESTRUCTA *)lp;
        SetWindowLongPtrA(w, GWLP_USERDATA, (LONG_PTR)cs->lpCreateParams);
    }
    responder *self = (responder *)GetWindowLongPtrA(w, GWLP_USERDATA);
    if (self != NULL && self->message_ != 0 && m == self->message_)
        return self->serve((ATOM)wp);
    if (m == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcA(w, m, wp, lp);
}

static uint32_t get32(const unsigned char *p)
{
    // A record can start at an odd address, after a 3-byte payload for instance, hence the copy.
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

LRESULT responder::serve(ATOM atom)
{
    responder_exchange ex;
    char name[256];
    if (GlobalGetAtomNameA(atom, name, sizeof name) == 0) {
        // Counted but not logged, so served() can exceed log.size().
        InterlockedIncrement(&served_);
        return 0;
    }
    ex.name = name;
    ex.atom_found = GlobalFindAtomA(name) != 0;
    HANDLE m = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    unsigned char *view = m ? (unsigned char *)MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0) : NULL;
    LRESULT result = answer;
    if (view == NULL) {
        result = 0;
    } else {
        MEMORY_BASIC_INFORMATION mbi;
        VirtualQuery(view, &mbi, sizeof mbi);
        // Counted in whole pages, so it can exceed the size the mapping was created with.
        ex.view_size = mbi.RegionSize;
        size_t at = 0;
        std::vector<size_t> starts;
        while (at + 4 <= ex.view_size) {
            uint32_t id = get32(view + at);
            if (id != 1 && id != 2)
                break;
            size_t header = id == 1 ? 16 : 12;
            if (at + header > ex.view_size)
                break;
            responder_record r = {id, get32(view + at + 4), get32(view + at + 8)};
            // Summed in 64 bits, since a large offset plus size would wrap in 32. Records before
            // the refused one stay carried out and logged.
            if ((uint64_t)at + header + r.size > ex.view_size ||
                (uint64_t)r.offset + r.size > space.size()) {
                result = 0;
                break;
            }
            ex.records.push_back(r);
            starts.push_back(at);
            if (r.size && id == 1)
                memcpy(view + at + header, space.data() + r.offset, r.size);
            else if (r.size)
                memcpy(space.data() + r.offset, view + at + header, r.size);
            at += header + r.size;
        }
        // Done after the walk, which would otherwise stop at the changed id.
        if (corrupt_record >= 0 && (size_t)corrupt_record < starts.size())
            memcpy(view + starts[corrupt_record], "\x07\0\0\0", 4);
        UnmapViewOfFile(view);
    }
    if (m)
        CloseHandle(m);
    log.push_back(ex);
    if (delay_ms)
        Sleep(delay_ms);
    // Comes after the log entry and the delay, so a counted exchange is already logged.
    InterlockedIncrement(&served_);
    return result;
}
