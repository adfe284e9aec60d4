// The contract with the host: the exported Linkage record with the module
// table and its routines, the ImportTable the host fills with its panels
// service and its globals block, and the two ways the module uses them (key
// events through slot 36, the globals block in place).
#include <windows.h>
#include <stdint.h>

#include "module/base/host_interface.h"
#include "module/base/host_records.h"

namespace {

// The host calls its modules' routines with the __stdcall convention.
void __stdcall routine_nothing(void) {}
void __stdcall routine_one_argument(DWORD) {}
void __stdcall routine_pass_value(void);

typedef void(__stdcall *panels_value_fn)(DWORD value);
typedef void(__stdcall *panels_key_event_fn)(DWORD event, DWORD param);

enum { PANELS_SLOT_VALUE = 24, PANELS_SLOT_KEY_EVENT = 36 };

} // namespace

static module_table_record module_table = {
    {0, 0, 0},
    routine_pass_value, routine_one_argument, routine_nothing, routine_nothing,
    routine_one_argument, routine_nothing, routine_nothing,
    {0, 0, 0, 0}};

linkage_record Linkage = {0x13, routine_nothing, routine_nothing, 0, 0, 0x0800, &module_table, 0};
import_entry ImportTable[IMPORT_ENTRIES] = {{0x0F, 0}, {0x02, 0}, {0, 0}};

static_assert(sizeof(void *) != 4 || sizeof(linkage_record) == 32, "Linkage is eight 32-bit words");
static_assert(sizeof(void *) != 4 || sizeof(import_entry) == 8, "an import entry is two 32-bit words");

static void **panels_service(void)
{
    return (void **)ImportTable[IMPORT_PANELS].pointer;
}

namespace {
// Routine (1): the 32-bit value at the address held in the table's third word,
// handed to the panels service routine in slot 24.
void __stdcall routine_pass_value(void)
{
    void **panels = panels_service();
    const uint32_t *where = (const uint32_t *)(uintptr_t)module_table.words[2];
    if (!panels || !where || !panels[PANELS_SLOT_VALUE])
        return;
    ((panels_value_fn)panels[PANELS_SLOT_VALUE])(*where);
}
} // namespace

void host_key_event(uint32_t event, uint32_t param)
{
    void **panels = panels_service();
    if (!panels || !panels[PANELS_SLOT_KEY_EVENT])
        return;
    ((panels_key_event_fn)panels[PANELS_SLOT_KEY_EVENT])(event, param);
}

uint8_t *host_globals(void)
{
    return (uint8_t *)ImportTable[IMPORT_GLOBALS].pointer;
}
