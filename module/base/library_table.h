/*
 * The library entry table: the nineteen operations of skyweavedata, bound by
 * name at start-up into `library_entries` (process_state.h). An entry is null
 * when the library or that export is missing, and whatever calls through it
 * skips that piece.
 */
#ifndef SKYWEAVE_MODULE_BASE_LIBRARY_TABLE_H
#define SKYWEAVE_MODULE_BASE_LIBRARY_TABLE_H

#include "shared/skyweave_ops.h"

struct library_entry_table {
#define SKYWEAVE_ENTRY(name, type) type name;
    SKYWEAVE_OPS(SKYWEAVE_ENTRY)
#undef SKYWEAVE_ENTRY
};

#endif
