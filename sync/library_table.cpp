// The library entry table, all entries empty until start-up binds them.
#include "sync/library_table.h"

struct library_entry_table library_entries;
