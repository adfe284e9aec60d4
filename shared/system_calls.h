/*
 * The system calls of both DLLs that can fail in ways worth testing, listed
 * once, the way skyweave_ops.h lists the operations. Each DLL builds from this
 * list its table of calls (which a test can make fail one call at a time), the
 * names that SKYWEAVE_FAULTS takes, and the error code a failure reports when
 * none is given: skyweavemod the MODULE rows (module/base/system_calls_win.h),
 * skyweavedata the LIBRARY rows (datalib/ipc_platform_win.h).
 *
 * One row: X(result type, name, parameters, arguments, failure result, how the
 * failure reports its code, usual code). How:
 *   RETURNED - the call returns the code itself;
 *   WSA      - WSASetLastError(code), then the failure result;
 *   LAST     - SetLastError(code), then the failure result.
 * The failure result may use the parameters.
 *
 * A call both DLLs make is a row of each (SendMessageTimeoutA): each DLL's
 * table has it, and SKYWEAVE_FAULTS naming it fails it in both.
 *
 * The module's timed waits are rows too (Sleep, the waits on objects, select),
 * so that a test build can put the model of the Windows system timer under
 * them (module/base/timer_model_win.h); so are the timer period's calls.
 *
 * Calls a DLL makes only at the moment of use through its ordinary import
 * (such as the module's ExitWindowsEx, which a host may redirect) are not here.
 * The macros expand to Win32 code: include this after windows.h (and, for the
 * MODULE rows, iphlpapi.h, mmsystem.h and wincrypt.h).
 */
#ifndef SKYWEAVE_SHARED_SYSTEM_CALLS_H
#define SKYWEAVE_SHARED_SYSTEM_CALLS_H

/* A row of both DLLs: the module's version query to the IPC server and the
   library's exchanges with it. */
#define SKYWEAVE_CALL_SEND_MESSAGE_TIMEOUT(X)                                                     \
    X(LRESULT, SendMessageTimeoutA,                                                               \
      (HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags, UINT timeout,         \
       PDWORD_PTR result),                                                                        \
      (window, message, wparam, lparam, flags, timeout, result), 0, LAST, ERROR_TIMEOUT)

#define SKYWEAVE_SYSTEM_CALLS(MODULE, LIBRARY)                                                    \
    MODULE(int, WSAStartup, (WORD version, LPWSADATA data), (version, data), 0, RETURNED,         \
           WSASYSNOTREADY)                                                                        \
    MODULE(int, WSACleanup, (void), (), SOCKET_ERROR, WSA, WSAENETDOWN)                           \
    MODULE(SOCKET, socket, (int family, int type, int protocol), (family, type, protocol),        \
           INVALID_SOCKET, WSA, WSAEAFNOSUPPORT)                                                  \
    MODULE(int, ioctlsocket, (SOCKET s, long command, u_long *argument), (s, command, argument),  \
           SOCKET_ERROR, WSA, WSAEINVAL)                                                          \
    MODULE(int, setsockopt, (SOCKET s, int level, int name, const char *value, int length),       \
           (s, level, name, value, length), SOCKET_ERROR, WSA, WSAENOPROTOOPT)                    \
    MODULE(int, bind, (SOCKET s, const struct sockaddr *address, int length),                     \
           (s, address, length), SOCKET_ERROR, WSA, WSAEADDRINUSE)                                \
    MODULE(int, sendto,                                                                           \
           (SOCKET s, const char *data, int length, int flags, const struct sockaddr *to,         \
            int to_length),                                                                       \
           (s, data, length, flags, to, to_length), SOCKET_ERROR, WSA, WSAENETUNREACH)            \
    MODULE(int, recvfrom,                                                                         \
           (SOCKET s, char *data, int length, int flags, struct sockaddr *from,                   \
            int *from_length),                                                                    \
           (s, data, length, flags, from, from_length), SOCKET_ERROR, WSA, WSAENETDOWN)           \
    MODULE(int, closesocket, (SOCKET s), (s), SOCKET_ERROR, WSA, WSAENOTSOCK)                     \
    MODULE(HANDLE, CreateThread,                                                                  \
           (LPSECURITY_ATTRIBUTES attributes, SIZE_T stack, LPTHREAD_START_ROUTINE routine,       \
            LPVOID argument, DWORD flags, LPDWORD id),                                            \
           (attributes, stack, routine, argument, flags, id), NULL, LAST,                         \
           ERROR_NOT_ENOUGH_MEMORY)                                                               \
    MODULE(HMODULE, LoadLibraryA, (LPCSTR path), (path), NULL, LAST, ERROR_MOD_NOT_FOUND)         \
    MODULE(HMODULE, GetModuleHandleA, (LPCSTR name), (name), NULL, LAST, ERROR_MOD_NOT_FOUND)     \
    MODULE(BOOL, GetVersionExA, (LPOSVERSIONINFOA info), (info), FALSE, LAST,                     \
           ERROR_INVALID_PARAMETER)                                                               \
    MODULE(DWORD, GetIpAddrTable, (PMIB_IPADDRTABLE table, PULONG size, BOOL order),              \
           (table, size, order), 0, RETURNED, ERROR_NOT_SUPPORTED)                                \
    MODULE(BOOL, OpenProcessToken, (HANDLE process, DWORD access, PHANDLE token),                 \
           (process, access, token), FALSE, LAST, ERROR_ACCESS_DENIED)                            \
    MODULE(BOOL, GetTokenInformation,                                                             \
           (HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID out, DWORD size, PDWORD length),  \
           (token, kind, out, size, length), FALSE, LAST, ERROR_INVALID_PARAMETER)                \
    MODULE(BOOL, WritePrivateProfileStringA,                                                      \
           (LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR path), (section, key, value, path),  \
           FALSE, LAST, ERROR_ACCESS_DENIED)                                                      \
    MODULE(HANDLE, CreateFileA,                                                                   \
           (LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,               \
            DWORD disposition, DWORD flags, HANDLE template_file),                                \
           (path, access, share, security, disposition, flags, template_file),                    \
           INVALID_HANDLE_VALUE, LAST, ERROR_ACCESS_DENIED)                                       \
    MODULE(BOOL, MoveFileA, (LPCSTR from, LPCSTR to), (from, to), FALSE, LAST,                    \
           ERROR_ACCESS_DENIED)                                                                   \
    MODULE(BOOL, MoveFileExA, (LPCSTR from, LPCSTR to, DWORD flags), (from, to, flags), FALSE,    \
           LAST, ERROR_SHARING_VIOLATION)                                                         \
    MODULE(MMRESULT, timeBeginPeriod, (UINT period), (period), 0, RETURNED, TIMERR_NOCANDO)       \
    MODULE(MMRESULT, timeEndPeriod, (UINT period), (period), 0, RETURNED, TIMERR_NOCANDO)         \
    MODULE(void, Sleep, (DWORD ms), (ms), 0, LAST, ERROR_INVALID_PARAMETER)                       \
    MODULE(DWORD, WaitForSingleObject, (HANDLE object, DWORD ms), (object, ms), WAIT_FAILED,      \
           LAST, ERROR_INVALID_HANDLE)                                                            \
    MODULE(DWORD, WaitForMultipleObjects,                                                         \
           (DWORD count, const HANDLE *objects, BOOL all, DWORD ms), (count, objects, all, ms),   \
           WAIT_FAILED, LAST, ERROR_INVALID_HANDLE)                                               \
    MODULE(DWORD, MsgWaitForMultipleObjects,                                                      \
           (DWORD count, const HANDLE *objects, BOOL all, DWORD ms, DWORD wake),                  \
           (count, objects, all, ms, wake), WAIT_FAILED, LAST, ERROR_INVALID_HANDLE)              \
    MODULE(int, select,                                                                           \
           (int count, fd_set *reads, fd_set *writes, fd_set *errors, const struct timeval *wait), \
           (count, reads, writes, errors, (PTIMEVAL)wait), SOCKET_ERROR, WSA, WSAENETDOWN)        \
    MODULE(BOOL, CryptAcquireContextA,                                                            \
           (HCRYPTPROV * provider, LPCSTR container, LPCSTR name, DWORD type, DWORD flags),       \
           (provider, container, name, type, flags), FALSE, LAST, (int)NTE_PROV_TYPE_NOT_DEF)     \
    MODULE(BOOL, CryptReleaseContext, (HCRYPTPROV provider, DWORD flags), (provider, flags),      \
           FALSE, LAST, (int)NTE_BAD_UID)                                                         \
    MODULE(BOOL, CryptGenRandom, (HCRYPTPROV provider, DWORD length, BYTE *out),                  \
           (provider, length, out), FALSE, LAST, (int)NTE_FAIL)                                   \
    MODULE(BOOL, CryptImportKey,                                                                  \
           (HCRYPTPROV provider, const BYTE *blob, DWORD length, HCRYPTKEY unwrap, DWORD flags,   \
            HCRYPTKEY *key),                                                                      \
           (provider, blob, length, unwrap, flags, key), FALSE, LAST, (int)NTE_BAD_DATA)          \
    MODULE(BOOL, CryptDestroyKey, (HCRYPTKEY key), (key), FALSE, LAST, (int)NTE_BAD_KEY)          \
    MODULE(BOOL, CryptCreateHash,                                                                 \
           (HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH *hash), \
           (provider, algorithm, key, flags, hash), FALSE, LAST, (int)NTE_BAD_ALGID)              \
    MODULE(BOOL, CryptSetHashParam, (HCRYPTHASH hash, DWORD which, const BYTE *data, DWORD flags), \
           (hash, which, data, flags), FALSE, LAST, (int)NTE_BAD_TYPE)                            \
    MODULE(BOOL, CryptHashData, (HCRYPTHASH hash, const BYTE *data, DWORD length, DWORD flags),   \
           (hash, data, length, flags), FALSE, LAST, (int)NTE_BAD_HASH)                           \
    MODULE(BOOL, CryptGetHashParam,                                                               \
           (HCRYPTHASH hash, DWORD which, BYTE *data, DWORD *length, DWORD flags),                \
           (hash, which, data, length, flags), FALSE, LAST, (int)NTE_BAD_HASH)                    \
    MODULE(BOOL, CryptDestroyHash, (HCRYPTHASH hash), (hash), FALSE, LAST, (int)NTE_BAD_HASH)     \
    MODULE(BOOL, CryptDuplicateHash,                                                              \
           (HCRYPTHASH hash, DWORD *reserved, DWORD flags, HCRYPTHASH *copy),                     \
           (hash, reserved, flags, copy), FALSE, LAST, (int)NTE_BAD_HASH)                         \
    SKYWEAVE_CALL_SEND_MESSAGE_TIMEOUT(MODULE)                                                    \
    LIBRARY(UINT, RegisterWindowMessageA, (LPCSTR name), (name), 0, LAST,                         \
            ERROR_NOT_ENOUGH_MEMORY)                                                              \
    LIBRARY(ATOM, GlobalAddAtomA, (LPCSTR name), (name), 0, LAST, ERROR_NOT_ENOUGH_MEMORY)        \
    LIBRARY(HANDLE, CreateFileMappingA,                                                           \
            (HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD size_high,         \
             DWORD size_low, LPCSTR name),                                                        \
            (file, security, protect, size_high, size_low, name), NULL, LAST,                     \
            ERROR_NOT_ENOUGH_MEMORY)                                                              \
    LIBRARY(LPVOID, MapViewOfFile,                                                                \
            (HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low, SIZE_T length),   \
            (mapping, access, offset_high, offset_low, length), NULL, LAST,                       \
            ERROR_NOT_ENOUGH_MEMORY)                                                              \
    SKYWEAVE_CALL_SEND_MESSAGE_TIMEOUT(LIBRARY)                                                   \
    LIBRARY(ATOM, GlobalDeleteAtom, (ATOM atom), (atom), atom, LAST, ERROR_INVALID_HANDLE)        \
    LIBRARY(BOOL, UnmapViewOfFile, (LPCVOID base), (base), FALSE, LAST, ERROR_INVALID_ADDRESS)    \
    LIBRARY(BOOL, CloseHandle, (HANDLE handle), (handle), FALSE, LAST, ERROR_INVALID_HANDLE)

/* What a DLL's table is made of, row by row. */
#define SKYWEAVE_CALL_SKIP(...)
/* a field of the table: the call as the DLL makes it */
#define SKYWEAVE_CALL_FIELD(type, name, params, args, failure, how, usual) type(WINAPI *name) params;
/* a field of the record of fault codes */
#define SKYWEAVE_CALL_CODE(type, name, params, args, failure, how, usual) int name;
/* the real call: a forwarder of the DLL's own, so that a table of them is
   constant data (loading a DLL runs no code to fill it) */
#define SKYWEAVE_CALL_REAL(type, name, params, args, failure, how, usual)                         \
    inline type WINAPI system_call_real_##name params { return ::name args; }
#define SKYWEAVE_CALL_REAL_ENTRY(type, name, params, args, failure, how, usual)                   \
    system_call_real_##name,
/* the failing stand-in: reports the code kept in `codes` */
#define SKYWEAVE_CALL_FAILING(codes, type, name, params, args, failure, how, usual)               \
    type WINAPI system_call_failing_##name params                                                 \
    {                                                                                             \
        return SKYWEAVE_FAULT_##how(type, failure, (codes).name);                                 \
    }
#define SKYWEAVE_FAULT_RETURNED(type, failure, code) (type)(code)
#define SKYWEAVE_FAULT_WSA(type, failure, code) (WSASetLastError(code), (type)(failure))
#define SKYWEAVE_FAULT_LAST(type, failure, code) (SetLastError(code), (type)(failure))
/* the row of the fault machinery (shared/system_call_faults_win.h) */
#define SKYWEAVE_CALL_ROW(table, codes, type, name, params, args, failure, how, usual)            \
    {#name, (void **)&(table).name, (void *)system_call_real_##name,                              \
     (void *)system_call_failing_##name, &(codes).name, usual},

#endif
