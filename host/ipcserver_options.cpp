// ipcserver.dll's options: from the process command line at attach or from
// ipcsrv_option later, and the version words at 0x3304 and 0x3308 that
// follow them. Apart from the windows and the exchange, which only read the
// values set here.
#include "host/ipcserver.h"
#include "host/ipc_owned.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

volatile LONG opt_version = 10085;
volatile LONG opt_build;
volatile LONG opt_simulator = (LONG)IPC_SIMULATOR_WORD;
volatile LONG opt_late_ms;
volatile LONG opt_answer = 1;
volatile LONG opt_uipc = 1;
std::vector<HANDLE> precreated;

// The version words follow the options.
void store_words(void)
{
    EnterCriticalSection(&lock);
    ipc_vars_set_words(space, ipc_version_word((uint32_t)opt_version, (uint32_t)opt_build),
                       (uint32_t)opt_simulator);
    LeaveCriticalSection(&lock);
}

static int precreate(const char *pattern)
{
    // "%X" in the name stands for this process's id, as the client writes it.
    std::string n = pattern;
    char pid[16];
    snprintf(pid, sizeof pid, "%X", (unsigned)GetCurrentProcessId());
    for (size_t at; (at = n.find("%X")) != std::string::npos;)
        n.replace(at, 2, pid);
    const char *name = n.c_str();
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, 0x10000, name);
    if (!h)
        return 0;
    EnterCriticalSection(&lock);
    precreated.push_back(h);
    LeaveCriticalSection(&lock);
    return 1;
}

static int number(const char *s, long long *out)
{
    if (!s || !*s)
        return 0;
    char *end;
    long long v = strtoll(s, &end, 0);
    if (*end)
        return 0;
    *out = v;
    return 1;
}

extern "C" int __cdecl ipcsrv_option(const char *name, const char *value)
{
    long long v;
    std::string n = name ? name : "";
    const char *val = value ? value : "";
    if (n == "version" && number(val, &v)) {
        InterlockedExchange(&opt_version, (LONG)(DWORD)v);
        store_words();
        return 1;
    }
    if (n == "build" && number(val, &v) && v >= 0 && v <= 0xFFFF) {
        InterlockedExchange(&opt_build, (LONG)v);
        store_words();
        return 1;
    }
    if (n == "simulator" && number(val, &v)) {
        InterlockedExchange(&opt_simulator, (LONG)(DWORD)v);
        store_words();
        return 1;
    }
    if (n == "answer" && number(val, &v)) {
        InterlockedExchange(&opt_answer, (LONG)v);
        return 1;
    }
    if (n == "late") {
        if (!*val || !strcmp(val, "on"))
            v = DEFAULT_LATE_MS;
        else if (!strcmp(val, "off"))
            v = 0;
        else if (!number(val, &v) || v < 0)
            return 0;
        InterlockedExchange(&opt_late_ms, (LONG)v);
        return 1;
    }
    if (n == "uipc") {
        int on = !strcmp(val, "1") || !strcmp(val, "on");
        if (!on && strcmp(val, "0") && strcmp(val, "off"))
            return 0;
        InterlockedExchange(&opt_uipc, on);
        if (on && main_window)
            uipc_create();
        else if (!on)
            uipc_destroy();
        return 1;
    }
    if (n == "precreate" && *val)
        return precreate(val);
    if (n == "title") {
        EnterCriticalSection(&lock);
        lstrcpynA(title, val, IPC_VAR_TITLE_SIZE);
        LeaveCriticalSection(&lock);
        return 1;
    }
    return 0;
}

// Command line words, with "..." grouping as the C runtime does it.
static std::vector<std::string> command_words(void)
{
    std::vector<std::string> out;
    const char *p = GetCommandLineA();
    while (*p) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p)
            break;
        std::string w;
        int quoted = 0;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '"')
                quoted = !quoted;
            else
                w += *p;
            p++;
        }
        out.push_back(w);
    }
    return out;
}

void read_command_line(void)
{
    std::vector<std::string> w = command_words();
    for (size_t i = 1; i < w.size(); i++) {
        const std::string &a = w[i];
        const char *next = i + 1 < w.size() ? w[i + 1].c_str() : NULL;
        long long v;
        if (a == "--no-uipc") {
            opt_uipc = 0;
        } else if (a == "--ipc-version" && next) {
            ipcsrv_option("version", next);
            i++;
        } else if (a == "--ipc-build" && next) {
            ipcsrv_option("build", next);
            i++;
        } else if (a == "--ipc-simulator" && next) {
            ipcsrv_option("simulator", next);
            i++;
        } else if (a == "--ipc-answer" && next) {
            ipcsrv_option("answer", next);
            i++;
        } else if (a == "--ipc-late") {
            if (next && number(next, &v)) {
                ipcsrv_option("late", next);
                i++;
            } else {
                ipcsrv_option("late", "on");
            }
        } else if (a == "--title" && next) {
            ipcsrv_option("title", next);
            i++;
        } else if (a == "--ipc-precreate" && next) {
            precreate(next);
            i++;
        }
    }
}
