// ipcserver.dll's exchange: a request block in a named mapping carried out
// against the variable space, and the variables as the host's own
// ipcsrv_read/ipcsrv_write see them. Apart from the windows, which only hand
// the atom over, and from the options, of which it reads the answer and the
// delay.
#include "host/ipcserver.h"
#include "host/ipc_exec.h"
#include "host/ipc_owned.h"

volatile LONG exchanges;

// The host fills in its globals block (id 0x02) and its panels service (id
// 0x0F) after loading the module; a process that loads the server without a
// host leaves them 0, and the position and the host's variables are then
// stored like any other.
extern "C" {
uint32_t ImportTable[6] = {0x02, 0, 0x0F, 0, 0, 0};
}

char title[IPC_VAR_TITLE_SIZE] = "Skyweave stand-in aircraft";
static DWORD attached_at = GetTickCount();

// The host's pause and slew state, from what simhost.exe exports for it
// (bit 0 paused, bit 1 slewed); 0 under another host.
typedef uint32_t(__cdecl *SimFlagsFn)(void);
static uint32_t sim_flags(void)
{
    static SimFlagsFn flags =
        (SimFlagsFn)(void *)GetProcAddress(GetModuleHandleA(NULL), "simhost_sim_flags");
    return flags ? flags() : 0;
}
static uint32_t host_paused(void *) { return sim_flags() & 1; }
static uint32_t host_slewed(void *) { return sim_flags() >> 1 & 1; }
static uint32_t host_ticks(void *) { return ipc_ticks_of_ms(GetTickCount() - attached_at); }

// A key event through the panels service's slot 36, as a module sends one.
typedef void(__stdcall *KeyEventFn)(DWORD event, DWORD param);
static void host_key_event(void *, uint32_t event, uint32_t param)
{
    void **panels = (void **)(uintptr_t)ImportTable[3];
    KeyEventFn key = panels ? (KeyEventFn)panels[36] : NULL;
    if (key)
        key(event, param);
}

// Under the lock.
static IpcVars vars_now(IpcHost *host)
{
    unsigned char *globals = (unsigned char *)(uintptr_t)ImportTable[1];
    *host = {NULL, host_paused, host_slewed, host_key_event, host_ticks, title, globals};
    IpcVars v = {space, globals, globals ? host : NULL};
    return v;
}

int vars_read(void *, uint32_t offset, uint32_t size, unsigned char *out)
{
    IpcHost host;
    IpcVars v = vars_now(&host);
    return ipc_vars_read(&v, offset, size, out);
}

int vars_write(void *, uint32_t offset, uint32_t size, const unsigned char *in)
{
    IpcHost host;
    IpcVars v = vars_now(&host);
    return ipc_vars_write(&v, offset, size, in);
}

// Exact size of the mapping behind a view: the section's size when ntdll
// tells it, else the committed region of the view (whole pages).
typedef LONG(WINAPI *NtQuerySectionFn)(HANDLE, int, PVOID, ULONG, PULONG);
struct SectionBasic {
    PVOID base;
    ULONG attributes;
    LARGE_INTEGER size;
};

static size_t mapping_size(HANDLE mapping, void *view)
{
    static NtQuerySectionFn query =
        (NtQuerySectionFn)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySection");
    MEMORY_BASIC_INFORMATION mbi;
    size_t region = VirtualQuery(view, &mbi, sizeof mbi) ? mbi.RegionSize : 0;
    if (query) {
        SectionBasic sb;
        ULONG got = 0;
        if (query(mapping, 0, &sb, sizeof sb, &got) == 0 && sb.size.QuadPart > 0 &&
            (uint64_t)sb.size.QuadPart <= region)
            return (size_t)sb.size.QuadPart;
    }
    return region;
}

LRESULT exchange(WPARAM wp)
{
    char name[256];
    if (!GlobalGetAtomNameA((ATOM)wp, name, sizeof name))
        return 0;
    HANDLE m = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE | SECTION_QUERY, FALSE, name);
    if (!m)
        return 0;
    unsigned char *view = (unsigned char *)MapViewOfFile(m, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (!view) {
        CloseHandle(m);
        return 0;
    }
    size_t size = mapping_size(m, view);
    IpcVarOps ops = {NULL, vars_read, vars_write};
    EnterCriticalSection(&lock);
    int ok = ipc_exec_block(view, size, &ops);
    LeaveCriticalSection(&lock);
    UnmapViewOfFile(view);
    CloseHandle(m);
    InterlockedIncrement(&exchanges);
    if (opt_late_ms > 0)
        Sleep((DWORD)opt_late_ms);
    return ok ? (LRESULT)opt_answer : 0;
}

extern "C" int __cdecl ipcsrv_read(unsigned offset, unsigned size, void *out)
{
    EnterCriticalSection(&lock);
    int ok = vars_read(NULL, offset, size, (unsigned char *)out);
    LeaveCriticalSection(&lock);
    return ok;
}

extern "C" int __cdecl ipcsrv_write(unsigned offset, unsigned size, const void *in)
{
    EnterCriticalSection(&lock);
    int ok = vars_write(NULL, offset, size, (const unsigned char *)in);
    LeaveCriticalSection(&lock);
    return ok;
}

extern "C" unsigned __cdecl ipcsrv_count(void)
{
    return (unsigned)exchanges;
}
