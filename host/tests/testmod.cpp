// testmod.dll: a small module for the host's own tests. Like a real module it
// exports Linkage and ImportTable; once the host has filled the import table
// it calls the key-event routine from four threads at once (250 events each)
// and slot 24 once, and at unload it asks for a shutdown, which the host must
// record instead of carrying out. One more thread of it lingers until the
// process ends (asleep in the system, so it never runs on in freed code), for
// the host's thread list and its note of threads still running at unload.
#include <windows.h>
#include <stdint.h>

typedef void(__stdcall *KeyEventFn)(DWORD, DWORD);
typedef void(__stdcall *Slot24Fn)(DWORD);

extern "C" {
uint32_t ImportTable[4] = {0x0F, 0, 0x02, 0};
uint32_t Linkage[8] = {0x13, 0, 0, 0, 0, 0x0800, 0, 0};
}

static UINT_PTR timer;
static volatile LONG started;

static DWORD WINAPI hammer(LPVOID p)
{
    KeyEventFn key = (KeyEventFn)((void **)(uintptr_t)ImportTable[1])[36];
    DWORD base = (DWORD)(uintptr_t)p;
    for (int i = 0; i < 250; i++)
        key(i % 2 ? 65795 : 65794, base + (DWORD)i);   // pause on/off, parameter tags the thread
    return 0;
}

static DWORD WINAPI linger(LPVOID)
{
    Sleep(INFINITE);
    return 0;
}

static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD)
{
    KillTimer(NULL, timer);
    if (!ImportTable[1] || !ImportTable[3] || InterlockedExchange(&started, 1))
        return;
    void **panels = (void **)(uintptr_t)ImportTable[1];
    ((Slot24Fn)panels[24])(0x1234);
    HANDLE t[4];
    for (int k = 0; k < 4; k++)
        t[k] = CreateThread(NULL, 0, hammer, (LPVOID)(uintptr_t)(k * 1000), 0, NULL);
    WaitForMultipleObjects(4, t, TRUE, 30000);
    for (HANDLE h : t)
        CloseHandle(h);
    HANDLE lingering = CreateThread(NULL, 0, linger, NULL, 0, NULL);
    if (lingering)
        CloseHandle(lingering);
    // The globals block is the host's: mark it so the test sees the pointer is right.
    ((unsigned char *)(uintptr_t)ImportTable[3])[0x5FF] = 0xA5;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        timer = SetTimer(NULL, 0, 300, tick);
    else if (reason == DLL_PROCESS_DETACH)
        ExitWindowsEx(EWX_SHUTDOWN, 0);
    return TRUE;
}
