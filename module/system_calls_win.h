/*
 * The module's system calls that can fail in ways worth testing go through one
 * table, so that a test can make any of them fail on purpose: the Winsock
 * calls of the transport, thread creation, the library load and the platform
 * version query. At attach the table is armed from the environment variable
 * SKYWEAVE_FAULTS, a comma-separated list of call names, each optionally with
 * the error code to report: "CreateThread,socket=10047".
 *
 * ExitWindowsEx is deliberately not here: it is called through the module's
 * ordinary import at the moment of use, where a host can redirect it.
 */
#ifndef SKYWEAVE_MODULE_SYSTEM_CALLS_WIN_H
#define SKYWEAVE_MODULE_SYSTEM_CALLS_WIN_H

#include <winsock2.h>
#include <windows.h>

struct system_call_table {
    int(WSAAPI *WSAStartup)(WORD version, LPWSADATA data);
    int(WSAAPI *WSACleanup)(void);
    SOCKET(WSAAPI *socket)(int family, int type, int protocol);
    int(WSAAPI *ioctlsocket)(SOCKET s, long command, u_long *argument);
    int(WSAAPI *setsockopt)(SOCKET s, int level, int name, const char *value, int length);
    int(WSAAPI *bind)(SOCKET s, const struct sockaddr *address, int length);
    int(WSAAPI *sendto)(SOCKET s, const char *data, int length, int flags,
                        const struct sockaddr *to, int to_length);
    int(WSAAPI *recvfrom)(SOCKET s, char *data, int length, int flags, struct sockaddr *from,
                          int *from_length);
    int(WSAAPI *closesocket)(SOCKET s);
    HANDLE(WINAPI *CreateThread)(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack,
                                 LPTHREAD_START_ROUTINE routine, LPVOID argument, DWORD flags,
                                 LPDWORD id);
    HMODULE(WINAPI *LoadLibraryA)(LPCSTR path);
    BOOL(WINAPI *GetVersionExA)(LPOSVERSIONINFOA info);
};

extern struct system_call_table sys;

/* Makes the named call fail from now on with the given error code (0 picks a
   usual code for that call). False when the name is not one of the table's. */
bool system_call_fail(const char *name, int code);

/* Puts every call back to the real one. */
void system_calls_reset(void);

/* Arms the faults listed in SKYWEAVE_FAULTS, if it is set. */
void system_calls_from_environment(void);

#endif
