/*
 * Stand-ins for the rest of the module, for the Win32 dialog test program only:
 * a settings "file" held in memory, a log of the calls the two commands make on
 * the threads, the transport and the host, and a globals block.
 */
#ifndef SKYWEAVE_TESTS_DIALOGS_FAKES_H
#define SKYWEAVE_TESTS_DIALOGS_FAKES_H

#include <stdint.h>
#include <map>
#include <string>
#include <vector>

#include "config/settings.h"

struct fake_save {
    uint32_t socket_id, interval, max_queued;
    int autostart, show_errors;
    std::string every, rate;
};

struct fake_event {
    uint32_t event, param;
};

/* What load_settings copies into the record, and the keys read_settings_file_int sees. */
extern struct settings_record fake_file_record;
extern std::map<std::string, uint32_t> fake_file_keys;

void fake_reset(void);
std::vector<std::string> fake_calls(void);          /* "pause", "stop", "close", "hold", ... */
std::vector<fake_save> fake_saves(void);
std::vector<std::vector<uint8_t>> fake_sent(void);  /* every datagram transport_send saw */
std::vector<fake_event> fake_events(void);
void fake_set_clock(uint8_t hour, uint8_t minute);

#endif
