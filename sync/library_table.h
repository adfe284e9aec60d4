/*
 * The library entry table: the nineteen operations of skyweavedata, bound by
 * name at start-up. An entry is null when the library or that export is
 * missing, and whatever calls through it skips that piece.
 */
#ifndef SKYWEAVE_SYNC_LIBRARY_TABLE_H
#define SKYWEAVE_SYNC_LIBRARY_TABLE_H

#include "shared/skyweave_ops.h"

struct library_entry_table {
#define SKYWEAVE_ENTRY(name, type) type name;
    SKYWEAVE_OPS(SKYWEAVE_ENTRY)
#undef SKYWEAVE_ENTRY
};

extern struct library_entry_table library_entries;

#endif
