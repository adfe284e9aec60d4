// heapmod.dll: a module that asks for heap memory, for the test of the host's
// heapcount. A thread of its own allocates through msvcrt's malloc and
// kernel32's HeapAlloc every 20 ms, for as long as the process lives (the
// module pins itself, so that the host's FreeLibrary at close never pulls
// the code from under the thread); the user-interface thread allocates
// nothing through this module.
#include <windows.h>
#include <stdlib.h>

static void *volatile kept;

static DWORD WINAPI allocator(LPVOID)
{
    for (;;) {
        void *p = malloc(100);
        kept = p;
        free(p);
        p = HeapAlloc(GetProcessHeap(), 0, 64);
        kept = p;
        HeapFree(GetProcessHeap(), 0, p);
        Sleep(20);
    }
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        HMODULE pinned;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           (LPCSTR)self, &pinned);
        HANDLE t = CreateThread(NULL, 0, allocator, NULL, 0, NULL);
        if (t)
            CloseHandle(t);
    }
    return TRUE;
}
