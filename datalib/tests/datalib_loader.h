// Loads skyweavedata.ext from the tree's modules folder and binds its nineteen
// exports by name, the way the module does, into one table.
#ifndef SKYWEAVE_DATALIB_TESTS_DATALIB_LOADER_H
#define SKYWEAVE_DATALIB_TESTS_DATALIB_LOADER_H

#include <windows.h>

#include <string>

#include "shared/skyweave_ops.h"

struct datalib_ops {
#define DATALIB_OPS_ENTRY(name, fn) fn name;
    SKYWEAVE_OPS(DATALIB_OPS_ENTRY)
#undef DATALIB_OPS_ENTRY
};

// The folder of this test program, with a trailing backslash.
std::string program_folder();

// The library, loaded once per process; NULL when it is missing.
HMODULE datalib_module();

// The bound table; entries the library lacks are NULL. Counts them in `missing`.
datalib_ops datalib_bind(int *missing);

#endif
