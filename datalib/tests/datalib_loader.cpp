// Loading and binding skyweavedata.ext for the tests (see datalib_loader.h).
#include "datalib_loader.h"

#ifndef DATALIB_MODULES_RELATIVE
#error "DATALIB_MODULES_RELATIVE: the modules folder relative to the test program"
#endif

// Builds the path of the extension library from the test program's own folder, loads it and fills
// one table with its exports. datalib_bind takes the handle from datalib_module, which in turn
// builds on program_folder, so the current directory plays no part.
std::string program_folder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
    std::string s(path, n);
    size_t slash = s.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

HMODULE datalib_module()
{
    static HMODULE module = LoadLibraryA(
        (program_folder() + DATALIB_MODULES_RELATIVE "\\skyweavedata.ext").c_str());
    return module;
}

datalib_ops datalib_bind(int *missing)
{
    datalib_ops ops;
    HMODULE m = datalib_module();
    *missing = 0;
// A missing module takes the same path as a missing export: the entry becomes NULL and is counted,
// and GetProcAddress is not called with a null handle.
#define DATALIB_BIND(name, fn)                                                  \
    ops.name = m ? (fn)(void *)GetProcAddress(m, #name) : (fn)NULL;             \
    if (ops.name == NULL)                                                       \
        (*missing)++;
    SKYWEAVE_OPS(DATALIB_BIND)
#undef DATALIB_BIND
    return ops;
}
