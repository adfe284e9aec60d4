/*
 * The layout of the two records the host reads from the module: Linkage (its
 * identity, version and module table) and ImportTable, whose pointers the
 * host fills with its panels service (id 0x0F) and its globals block (id
 * 0x02). The host calls the module table's routines __stdcall.
 */
#ifndef SKYWEAVE_MODULE_BASE_HOST_RECORDS_H
#define SKYWEAVE_MODULE_BASE_HOST_RECORDS_H

#include <windows.h>
#include <stdint.h>

/* Three words that start at 0 (the host may fill the third with an address),
   seven routines, then zero words. */
struct module_table_record {
    uint32_t words[3];
    void(__stdcall *routine1)(void);
    void(__stdcall *routine2)(DWORD);
    void(__stdcall *routine3)(void);
    void(__stdcall *routine4)(void);
    void(__stdcall *routine5)(DWORD);
    void(__stdcall *routine6)(void);
    void(__stdcall *routine7)(void);
    uint32_t zeros[4];
};

struct linkage_record {
    uint32_t module_id; /* 0x13 */
    void(__stdcall *init)(void);
    void(__stdcall *deinit)(void);
    uint32_t reserved1;
    uint32_t reserved2;
    uint32_t version; /* 0x0800 */
    module_table_record *table;
    uint32_t reserved3;
};

/* {module id, pointer}; the pointer is 0 until the host fills it. A zero
   entry ends the table, for hosts that read until an id of 0. */
struct import_entry {
    uint32_t id;
    void *pointer;
};

enum { IMPORT_ENTRIES = 3, IMPORT_PANELS = 0, IMPORT_GLOBALS = 1 };

extern "C" linkage_record Linkage;
extern "C" import_entry ImportTable[IMPORT_ENTRIES];

#endif
