// The table of the module's failable system calls and the fault injection
// that tests use on it (see system_calls_win.h).
#include "module/system_calls_win.h"

#include <stdlib.h>
#include <string.h>

struct system_call_table sys = {
    ::WSAStartup, ::WSACleanup, ::socket, ::ioctlsocket, ::setsockopt, ::bind,
    ::sendto, ::recvfrom, ::closesocket, ::CreateThread, ::LoadLibraryA, ::GetVersionExA};

namespace {

// One error code per call: the fault stand-ins report it.
struct fault_codes {
    int WSAStartup, WSACleanup, socket, ioctlsocket, setsockopt, bind, sendto, recvfrom,
        closesocket, CreateThread, LoadLibraryA, GetVersionExA;
};
fault_codes codes;

int WSAAPI fail_WSAStartup(WORD, LPWSADATA) { return codes.WSAStartup; }
int WSAAPI fail_WSACleanup(void) { WSASetLastError(codes.WSACleanup); return SOCKET_ERROR; }
SOCKET WSAAPI fail_socket(int, int, int) { WSASetLastError(codes.socket); return INVALID_SOCKET; }
int WSAAPI fail_ioctlsocket(SOCKET, long, u_long *) { WSASetLastError(codes.ioctlsocket); return SOCKET_ERROR; }
int WSAAPI fail_setsockopt(SOCKET, int, int, const char *, int) { WSASetLastError(codes.setsockopt); return SOCKET_ERROR; }
int WSAAPI fail_bind(SOCKET, const struct sockaddr *, int) { WSASetLastError(codes.bind); return SOCKET_ERROR; }
int WSAAPI fail_sendto(SOCKET, const char *, int, int, const struct sockaddr *, int) { WSASetLastError(codes.sendto); return SOCKET_ERROR; }
int WSAAPI fail_recvfrom(SOCKET, char *, int, int, struct sockaddr *, int *) { WSASetLastError(codes.recvfrom); return SOCKET_ERROR; }
int WSAAPI fail_closesocket(SOCKET) { WSASetLastError(codes.closesocket); return SOCKET_ERROR; }
HANDLE WINAPI fail_CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD)
{
    SetLastError(codes.CreateThread);
    return NULL;
}
// load_library_once returns at once on null, so this code is still the last error when the
// start-up log prints it.
HMODULE WINAPI fail_LoadLibraryA(LPCSTR) { SetLastError(codes.LoadLibraryA); return NULL; }
BOOL WINAPI fail_GetVersionExA(LPOSVERSIONINFOA) { SetLastError(codes.GetVersionExA); return FALSE; }

// name, where the table keeps the call, the stand-in, where its code lives,
// the code used when none is given
struct fault_row {
    const char *name;
    void **slot;
    void *failing;
    int *code;
    // Never 0: from WSAStartup, 0 would mean success.
    int usual_code;
};

const fault_row rows[] = {
    {"WSAStartup", (void **)&sys.WSAStartup, (void *)fail_WSAStartup, &codes.WSAStartup, WSASYSNOTREADY},
    {"WSACleanup", (void **)&sys.WSACleanup, (void *)fail_WSACleanup, &codes.WSACleanup, WSAENETDOWN},
    {"socket", (void **)&sys.socket, (void *)fail_socket, &codes.socket, WSAEAFNOSUPPORT},
    {"ioctlsocket", (void **)&sys.ioctlsocket, (void *)fail_ioctlsocket, &codes.ioctlsocket, WSAEINVAL},
    {"setsockopt", (void **)&sys.setsockopt, (void *)fail_setsockopt, &codes.setsockopt, WSAENOPROTOOPT},
    {"bind", (void **)&sys.bind, (void *)fail_bind, &codes.bind, WSAEADDRINUSE},
    {"sendto", (void **)&sys.sendto, (void *)fail_sendto, &codes.sendto, WSAENETUNREACH},
    {"recvfrom", (void **)&sys.recvfrom, (void *)fail_recvfrom, &codes.recvfrom, WSAENETDOWN},
    {"closesocket", (void **)&sys.closesocket, (void *)fail_closesocket, &codes.closesocket, WSAENOTSOCK},
    {"CreateThread", (void **)&sys.CreateThread, (void *)fail_CreateThread, &codes.CreateThread, ERROR_NOT_ENOUGH_MEMORY},
    {"LoadLibraryA", (void **)&sys.LoadLibraryA, (void *)fail_LoadLibraryA, &codes.LoadLibraryA, ERROR_MOD_NOT_FOUND},
    {"GetVersionExA", (void **)&sys.GetVersionExA, (void *)fail_GetVersionExA, &codes.GetVersionExA, ERROR_INVALID_PARAMETER},
};

const struct system_call_table real_calls = {
    ::WSAStartup, ::WSACleanup, ::socket, ::ioctlsocket, ::setsockopt, ::bind,
    ::sendto, ::recvfrom, ::closesocket, ::CreateThread, ::LoadLibraryA, ::GetVersionExA};

} // namespace

// Arming a call again only replaces its code. Code 0 cannot be requested: "socket" with 0 reports
// WSAEAFNOSUPPORT.
bool system_call_fail(const char *name, int code)
{
    for (const fault_row &r : rows) {
        if (strcmp(r.name, name) == 0) {
            *r.code = code ? code : r.usual_code;
            *r.slot = r.failing;
            return true;
        }
    }
    return false;
}

void system_calls_reset(void)
{
    sys = real_calls;
}

void system_calls_from_environment(void)
{
    char list[512];
    DWORD n = GetEnvironmentVariableA("SKYWEAVE_FAULTS", list, sizeof list);
    // 0 means unset or empty. A list of 512 characters or more does not fit, and is ignored whole
    // rather than cut.
    if (n == 0 || n >= sizeof list)
        return;
    char *item = list;
    while (*item) {
        char *end = strchr(item, ',');
        if (end)
            *end = 0;
        // Without a number the code stays 0: "CreateThread,socket=10047" arms CreateThread with
        // ERROR_NOT_ENOUGH_MEMORY, then socket with 10047.
        int code = 0;
        char *eq = strchr(item, '=');
        if (eq) {
            *eq = 0;
            code = (int)strtol(eq + 1, NULL, 10);
        }
        // Empty items, as in "bind,,socket", are skipped; unknown names arm nothing and the list
        // goes on.
        if (*item)
            system_call_fail(item, code);
        if (!end)
            break;
        item = end + 1;
    }
}
