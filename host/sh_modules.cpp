// Loads the host's modules: every *.dll of ./modules, in name order, as the
// simulator does. For each it fills the import table (id 0x0F panels service,
// id 0x02 globals block), reads Linkage, and routes the module's import of
// user32!ExitWindowsEx to a recorder: under Wine a real shutdown request would
// end every windowed process of the prefix, the other hosts of a test included.
// At the end it frees them in reverse order, and logs which files of ./modules
// were mapped into the process before and after (a module's own library too).
#include "host/simhost.h"
#include <stdio.h>
#include <algorithm>
#include <string>
#include <vector>

volatile LONG g_shutdowns;

struct LoadedModule {
    std::string name;
    HMODULE handle;
    void *linkage;
    void *import_table;
    int imports_filled;
    int patched;
};

static std::vector<LoadedModule> mods;

static BOOL WINAPI recorded_exit_windows(UINT flags, DWORD reason)
{
    InterlockedIncrement(&g_shutdowns);
    slog("exitwindowsex flags=0x%x reason=0x%lx (recorded, not carried out)", flags,
         (unsigned long)reason);
    return TRUE;
}

// Points every import of user32!ExitWindowsEx in module m at the recorder.
// Returns the number of slots changed.
static int patch_exit_windows(HMODULE m)
{
    unsigned char *base = (unsigned char *)m;
    IMAGE_DOS_HEADER *dos = (IMAGE_DOS_HEADER *)base;
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return 0;
    IMAGE_NT_HEADERS *nt = (IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress)
        return 0;
    FARPROC real = GetProcAddress(GetModuleHandleA("user32.dll"), "ExitWindowsEx");
    int changed = 0;
    for (IMAGE_IMPORT_DESCRIPTOR *d = (IMAGE_IMPORT_DESCRIPTOR *)(base + dir.VirtualAddress);
         d->Name; d++) {
        const char *dll = (const char *)(base + d->Name);
        if (lstrcmpiA(dll, "user32.dll") != 0)
            continue;
        IMAGE_THUNK_DATA *names = (IMAGE_THUNK_DATA *)(base + (d->OriginalFirstThunk
                                                                   ? d->OriginalFirstThunk
                                                                   : d->FirstThunk));
        IMAGE_THUNK_DATA *slots = (IMAGE_THUNK_DATA *)(base + d->FirstThunk);
        for (; slots->u1.Function; names++, slots++) {
            int hit = 0;
            if (d->OriginalFirstThunk && !IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                IMAGE_IMPORT_BY_NAME *n = (IMAGE_IMPORT_BY_NAME *)(base + names->u1.AddressOfData);
                hit = strcmp((const char *)n->Name, "ExitWindowsEx") == 0;
            }
            if (!hit && real && (FARPROC)slots->u1.Function == real)
                hit = 1;
            if (!hit)
                continue;
            DWORD old;
            if (VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) {
                slots->u1.Function = (DWORD_PTR)recorded_exit_windows;
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
                changed++;
            }
        }
    }
    return changed;
}

// Fills the module's import table: entries {32-bit id, 32-bit pointer}, read
// until an id of 0 (at most 8 entries); only entries whose pointer is still 0.
static int fill_imports(void *table)
{
    uint32_t *e = (uint32_t *)table;
    int filled = 0;
    for (int i = 0; i < 8 && e[2 * i] != 0; i++) {
        uint32_t id = e[2 * i];
        if (id > 0xFF)
            break;
        if (e[2 * i + 1] != 0)
            continue;
        if (id == 0x0F) {
            e[2 * i + 1] = (uint32_t)(uintptr_t)panels_table();
            filled++;
        } else if (id == 0x02) {
            e[2 * i + 1] = (uint32_t)(uintptr_t)g_globals;
            filled++;
        }
    }
    return filled;
}

void modules_load(void)
{
    char dir[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
    if (!n || n >= sizeof dir - 20) {
        slog("modules: current directory unusable");
        return;
    }
    std::string pattern = std::string(dir) + "\\modules\\*.dll";
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA(pattern.c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.push_back(fd.cFileName);
        } while (FindNextFileA(f, &fd));
        FindClose(f);
    }
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return lstrcmpiA(a.c_str(), b.c_str()) < 0;
    });
    for (const std::string &name : names) {
        std::string path = std::string(dir) + "\\modules\\" + name;
        HMODULE m = LoadLibraryA(path.c_str());
        if (!m) {
            slog("module %s: load failed, error %lu", name.c_str(), (unsigned long)GetLastError());
            continue;
        }
        LoadedModule lm;
        lm.name = name;
        lm.handle = m;
        lm.patched = patch_exit_windows(m);
        lm.import_table = (void *)GetProcAddress(m, "ImportTable");
        lm.imports_filled = lm.import_table ? fill_imports(lm.import_table) : 0;
        lm.linkage = (void *)GetProcAddress(m, "Linkage");
        if (lm.linkage) {
            uint32_t *l = (uint32_t *)lm.linkage;
            slog("module %s: loaded, linkage id=0x%x version=0x%x, imports filled %d, exitwindowsex slots %d",
                 name.c_str(), l[0], l[5], lm.imports_filled, lm.patched);
        } else {
            slog("module %s: loaded, no linkage, imports filled %d, exitwindowsex slots %d",
                 name.c_str(), lm.imports_filled, lm.patched);
        }
        mods.push_back(lm);
    }
}

// The files of ./modules (any name: a module may load others from there by
// itself) that are mapped into this process now, comma separated, or "none".
static std::string modules_folder_loaded(void)
{
    char dir[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
    if (!n || n >= sizeof dir - 20)
        return "unknown";
    std::string folder = std::string(dir) + "\\modules\\";
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA((folder + "*").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                GetModuleHandleA((folder + fd.cFileName).c_str()))
                names.push_back(fd.cFileName);
        } while (FindNextFileA(f, &fd));
        FindClose(f);
    }
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return lstrcmpiA(a.c_str(), b.c_str()) < 0;
    });
    std::string out;
    for (const std::string &name : names)
        out += (out.empty() ? "" : ",") + name;
    return out.empty() ? "none" : out;
}

void modules_free(void)
{
    slog("modules folder loaded before unload: %s", modules_folder_loaded().c_str());
    for (size_t i = mods.size(); i-- > 0;) {
        slog("module %s: freeing", mods[i].name.c_str());
        // A thread that runs on in a freed module crashes the process sooner
        // or later; say so now, whatever the timing.
        int running = threads_started_in(mods[i].handle);
        if (running)
            slog("module %s: %d of its threads still running", mods[i].name.c_str(), running);
        FreeLibrary(mods[i].handle);
        slog("module %s: freed", mods[i].name.c_str());
    }
    mods.clear();
    slog("modules folder loaded after unload: %s", modules_folder_loaded().c_str());
}

std::string modules_describe(void)
{
    std::string out;
    for (const LoadedModule &m : mods) {
        char b[400];
        snprintf(b, sizeof b, "| name=%s handle=0x%lx linkage=%d imports=%d exitwindowsex_slots=%d\n",
                 m.name.c_str(), (unsigned long)(uintptr_t)m.handle, m.linkage != NULL,
                 m.imports_filled, m.patched);
        out += b;
    }
    return out;
}

void *modules_find(const char *export_name)
{
    for (const LoadedModule &m : mods) {
        void *p = (void *)GetProcAddress(m.handle, export_name);
        if (p)
            return p;
    }
    return NULL;
}
