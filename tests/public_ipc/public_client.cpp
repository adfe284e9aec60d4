// public_ipc_client.exe: a client of the IPC server written the way outside
// programs talk to it, not the way Skyweave's data library does. It looks
// for the window "UIPCMAIN" (the main window "FS98MAIN" only when there is
// none), keeps one named shared memory for its whole session, opens by
// reading the version variables until they are not 0 (about half a second)
// and by leaving a word at 0x330A, and then reads and writes by records, as
// many as the command line asks for in each exchange. The stand-in server
// must serve it unchanged.
//
//   public_ipc_client [--desktop NAME] [--timeout MS] STEP...
//     open                 find the window, take the shared memory, check the versions
//     read OFF LEN         add a read record
//     write OFF HEX        add a write record
//     send                 hand the records over in one exchange
//     close                send what is left, release the shared memory
//   Records left at the end are sent; an open session is closed.
//   --desktop joins that desktop first (a stand-in host keeps its windows on
//   a desktop of its own); --timeout is the exchange's wait, 2000 ms unless set.
//
// Output, one line each: "window class=..", "open version=0x.. simulator=0x..
// tries=N", "| read OFF LEN HEX" per read record and "sent answer=N" per
// exchange, "closed"; last "result ok" or "result fail WHY". Exit status 0
// only for "result ok".
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

enum : uint32_t {
    VAR_VERSION = 0x3304,     // the server's version, 0x2765xxxx for "2.765"
    VAR_SIMULATOR = 0x3308,   // 0xFADE, then the simulator's number
    VAR_CLIENT_WORD = 0x330A, // where this client leaves its word during the open
    CLIENT_WORD = 0x5357,
    BLOCK_SIZE = 0x8000,
    OPEN_RETRY_MS = 500,
    OPEN_PAUSE_MS = 50
};

struct Session {
    HWND window = NULL;
    UINT message = 0;
    ATOM atom = 0;
    HANDLE mapping = NULL;
    unsigned char *block = NULL;
    size_t used = 0;          // bytes of records added since the last exchange
    DWORD timeout_ms = 2000;
    unsigned serial = 0;      // sessions of this process, for the name
};

struct PendingRead {
    uint32_t offset, size;
    size_t data_at;
};

Session session;
std::vector<PendingRead> reads;
std::string failure;

void put32(unsigned char *p, uint32_t v)
{
    memcpy(p, &v, 4);
}

uint32_t get32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

bool fail(const std::string &why)
{
    if (failure.empty())
        failure = why;
    return false;
}

std::string hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

bool unhex(const std::string &s, std::vector<unsigned char> *out)
{
    if (s.size() % 2)
        return false;
    out->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        char pair[3] = {s[i], s[i + 1], 0};
        char *end;
        unsigned long v = strtoul(pair, &end, 16);
        if (*end)
            return false;
        out->push_back((unsigned char)v);
    }
    return true;
}

bool number(const char *s, uint32_t *v)
{
    char *end;
    unsigned long long n = strtoull(s, &end, 0);
    if (!*s || *end || n > 0xFFFFFFFFull)
        return false;
    *v = (uint32_t)n;
    return true;
}

void release(void)
{
    if (session.block)
        UnmapViewOfFile(session.block);
    if (session.mapping)
        CloseHandle(session.mapping);
    if (session.atom)
        GlobalDeleteAtom(session.atom);
    session.block = NULL;
    session.mapping = NULL;
    session.atom = 0;
    session.window = NULL;
    session.used = 0;
    reads.clear();
}

bool add_read(uint32_t offset, uint32_t size)
{
    if (!session.block)
        return fail("read before open");
    if (session.used + 16 + (size_t)size + 4 > BLOCK_SIZE)
        return fail("the records do not fit in the shared memory");
    unsigned char *r = session.block + session.used;
    put32(r, 1);
    put32(r + 4, offset);
    put32(r + 8, size);
    put32(r + 12, 0);
    reads.push_back({offset, size, session.used + 16});
    session.used += 16 + size;
    return true;
}

bool add_write(uint32_t offset, const std::vector<unsigned char> &data)
{
    if (!session.block)
        return fail("write before open");
    if (session.used + 12 + data.size() + 4 > BLOCK_SIZE)
        return fail("the records do not fit in the shared memory");
    unsigned char *r = session.block + session.used;
    put32(r, 2);
    put32(r + 4, offset);
    put32(r + 8, (uint32_t)data.size());
    if (!data.empty())
        memcpy(r + 12, data.data(), data.size());
    session.used += 12 + data.size();
    return true;
}

// One exchange of the records added so far. Read results stay in the block
// until the next records overwrite them; *answer gets the server's word.
bool exchange(DWORD_PTR *answer, bool quiet)
{
    put32(session.block + session.used, 0);
    DWORD_PTR result = 0;
    LRESULT sent = SendMessageTimeoutA(session.window, session.message, (WPARAM)session.atom, 0,
                                       SMTO_BLOCK, session.timeout_ms, &result);
    session.used = 0;
    if (!sent) {
        reads.clear();
        return fail("no answer within " + std::to_string(session.timeout_ms) + " ms");
    }
    if (!quiet) {
        for (const PendingRead &r : reads)
            printf("| read 0x%x %u %s\n", (unsigned)r.offset, (unsigned)r.size,
                   hex(session.block + r.data_at, r.size).c_str());
        printf("sent answer=%lu\n", (unsigned long)result);
    }
    reads.clear();
    *answer = result;
    if (result != 1)
        return fail("answer " + std::to_string((unsigned long)result));
    return true;
}

bool open_session(void)
{
    if (session.block)
        return fail("open twice");
    const char *found = "UIPCMAIN";
    session.window = FindWindowExA(NULL, NULL, "UIPCMAIN", NULL);
    if (!session.window) {
        found = "FS98MAIN";
        session.window = FindWindowExA(NULL, NULL, "FS98MAIN", NULL);
    }
    if (!session.window)
        return fail("no UIPCMAIN or FS98MAIN window");
    printf("window class=%s\n", found);
    session.message = RegisterWindowMessageA("FsasmLib:IPC");
    char name[64];
    _snprintf(name, sizeof name, "FsasmLib:IPC:%lX:%X", (unsigned long)GetCurrentProcessId(),
              session.serial++);
    name[sizeof name - 1] = 0;
    session.atom = GlobalAddAtomA(name);
    session.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, BLOCK_SIZE, name);
    if (!session.message || !session.atom || !session.mapping || GetLastError() == ERROR_ALREADY_EXISTS) {
        release();
        return fail("cannot take the shared memory " + std::string(name));
    }
    session.block = (unsigned char *)MapViewOfFile(session.mapping, FILE_MAP_WRITE, 0, 0, 0);
    if (!session.block) {
        release();
        return fail("cannot map the shared memory");
    }

    // The server fills its version variables once it runs: ask again for a
    // while before giving up.
    uint32_t version = 0, simulator = 0;
    int tries = 0;
    DWORD start = GetTickCount();
    for (;;) {
        tries++;
        add_read(VAR_VERSION, 4);
        add_read(VAR_SIMULATOR, 4);
        DWORD_PTR answer;
        bool answered = exchange(&answer, true);
        if (answered) {
            version = get32(session.block + 16);
            simulator = get32(session.block + 20 + 16);
        }
        if (answered && version && simulator)
            break;
        if (GetTickCount() - start >= OPEN_RETRY_MS) {
            release();
            return fail(answered ? "the version variables read 0" : failure);
        }
        failure.clear();
        Sleep(OPEN_PAUSE_MS);
    }
    if (simulator >> 16 != 0xFADE) {
        release();
        char why[80];
        _snprintf(why, sizeof why, "not the IPC server: 0x%08lx at 0x3308", (unsigned long)simulator);
        why[sizeof why - 1] = 0;
        return fail(why);
    }
    std::vector<unsigned char> word = {CLIENT_WORD & 0xFF, CLIENT_WORD >> 8};
    add_write(VAR_CLIENT_WORD, word);
    DWORD_PTR answer;
    if (!exchange(&answer, true)) {
        release();
        return false;
    }
    printf("open version=0x%08lx simulator=0x%08lx tries=%d\n", (unsigned long)version,
           (unsigned long)simulator, tries);
    return true;
}

bool run(int argc, char **argv)
{
    int i = 1;
    for (; i < argc && !strncmp(argv[i], "--", 2); i += 2) {
        uint32_t v;
        if (i + 1 >= argc)
            return fail(std::string(argv[i]) + " needs a value");
        if (!strcmp(argv[i], "--desktop")) {
            HDESK d = OpenDesktopA(argv[i + 1], 0, FALSE, GENERIC_ALL);
            if (!d || !SetThreadDesktop(d))
                return fail(std::string("cannot join the desktop ") + argv[i + 1]);
        } else if (!strcmp(argv[i], "--timeout") && number(argv[i + 1], &v)) {
            session.timeout_ms = v;
        } else {
            return fail(std::string("unknown option ") + argv[i]);
        }
    }
    for (; i < argc; i++) {
        std::string step = argv[i];
        uint32_t off, len;
        if (step == "open") {
            if (!open_session())
                return false;
        } else if (step == "read" && i + 2 < argc && number(argv[i + 1], &off) &&
                   number(argv[i + 2], &len)) {
            if (!add_read(off, len))
                return false;
            i += 2;
        } else if (step == "write" && i + 2 < argc && number(argv[i + 1], &off)) {
            std::vector<unsigned char> data;
            if (!unhex(argv[i + 2], &data))
                return fail("bad hex " + std::string(argv[i + 2]));
            if (!add_write(off, data))
                return false;
            i += 2;
        } else if (step == "send") {
            DWORD_PTR answer;
            if (!session.block)
                return fail("send before open");
            if (!exchange(&answer, false))
                return false;
        } else if (step == "close") {
            DWORD_PTR answer;
            if (session.block && session.used && !exchange(&answer, false))
                return false;
            release();
            printf("closed\n");
        } else {
            return fail("bad step " + step);
        }
    }
    if (session.block && session.used) {
        DWORD_PTR answer;
        if (!exchange(&answer, false))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    bool ok = run(argc, argv);
    release();
    if (ok)
        printf("result ok\n");
    else
        printf("result fail %s\n", failure.c_str());
    fflush(stdout);
    return ok ? 0 : 1;
}
