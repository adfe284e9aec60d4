/*
 * The table of Win32 calls behind the IPC client (see ipc_platform.h). The
 * entries point at small forwarders of this file rather than at the imports,
 * so that the table is constant data: loading the library runs no code.
 */
#include "datalib/ipc_platform.h"

// Passes Win32 calls through unchanged: each forwarder gives its arguments to one system function
// and returns that function's result. One list of the forwarders fills two tables, a writable one
// to call through and a constant one to copy back from. Replacing an entry in the writable table
// redirects that call alone.
static UINT WINAPI os_register_message(LPCSTR name)
{
    return RegisterWindowMessageA(name);
}

static DWORD WINAPI os_current_process_id(void)
{
    return GetCurrentProcessId();
}

static ATOM WINAPI os_add_atom(LPCSTR name)
{
    return GlobalAddAtomA(name);
}

static HANDLE WINAPI os_create_mapping(HANDLE file, LPSECURITY_ATTRIBUTES security,
                                       DWORD protect, DWORD size_high, DWORD size_low,
                                       LPCSTR name)
{
    return CreateFileMappingA(file, security, protect, size_high, size_low, name);
}

// To be read right after the mapping is created: a later Win32 call may overwrite the thread's
// error code, and with it the ERROR_ALREADY_EXISTS that comes with a valid handle.
static DWORD WINAPI os_last_error(void)
{
    return GetLastError();
}

static LPVOID WINAPI os_map_view(HANDLE mapping, DWORD access, DWORD offset_high,
                                 DWORD offset_low, SIZE_T length)
{
    return MapViewOfFile(mapping, access, offset_high, offset_low, length);
}

static LRESULT WINAPI os_send_timeout(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                      UINT flags, UINT timeout, PDWORD_PTR result)
{
    return SendMessageTimeoutA(window, message, wparam, lparam, flags, timeout, result);
}

static ATOM WINAPI os_delete_atom(ATOM atom)
{
    return GlobalDeleteAtom(atom);
}

static BOOL WINAPI os_unmap_view(LPCVOID base)
{
    return UnmapViewOfFile(base);
}

static BOOL WINAPI os_close_handle(HANDLE handle)
{
    return CloseHandle(handle);
}

// Filled by position, so the order must match the fields of ipc_platform. The process id and last
// error entries have the same type, so swapping them would still compile.
#define IPC_OS_CALLS                                                                      \
    {                                                                                     \
        os_register_message, os_current_process_id, os_add_atom, os_create_mapping,      \
            os_last_error, os_map_view, os_send_timeout, os_delete_atom, os_unmap_view,   \
            os_close_handle,                                                              \
    }

const ipc_platform ipc_os_default = IPC_OS_CALLS;
ipc_platform ipc_os = IPC_OS_CALLS;
