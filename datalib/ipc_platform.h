/*
 * The Win32 calls an IPC exchange makes, reached through one table so that a
 * test can make a single one of them fail (the atom, the mapping, the view)
 * and watch the client release what it had taken. The library itself never
 * changes the table.
 */
#ifndef SKYWEAVE_DATALIB_IPC_PLATFORM_H
#define SKYWEAVE_DATALIB_IPC_PLATFORM_H

#include <windows.h>

struct ipc_platform {
    UINT(WINAPI *register_message)(LPCSTR name);
    DWORD(WINAPI *current_process_id)(void);
    ATOM(WINAPI *add_atom)(LPCSTR name);
    HANDLE(WINAPI *create_mapping)(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                   DWORD size_high, DWORD size_low, LPCSTR name);
    DWORD(WINAPI *last_error)(void);
    LPVOID(WINAPI *map_view)(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low,
                             SIZE_T length);
    LRESULT(WINAPI *send_timeout)(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                  UINT flags, UINT timeout, PDWORD_PTR result);
    ATOM(WINAPI *delete_atom)(ATOM atom);
    BOOL(WINAPI *unmap_view)(LPCVOID base);
    BOOL(WINAPI *close_handle)(HANDLE handle);
};

/* The table in use; starts out with the real calls. */
extern ipc_platform ipc_os;

/* The real calls, for a test to restore what it replaced. */
extern const ipc_platform ipc_os_default;

#endif
