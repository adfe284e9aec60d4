/*
 * A tiny INI reader and writer over text in memory, for the settings tests and
 * the settings fuzz target: it feeds the settings rules' reader callbacks the
 * way the Win32 profile functions do (sections and keys without regard to
 * case, values trimmed, numbers read as a leading decimal or 0x-hex number,
 * an empty value giving the default) and records the writes in order.
 */
#ifndef SKYWEAVE_TESTS_SETTINGS_INI_TEXT_H
#define SKYWEAVE_TESTS_SETTINGS_INI_TEXT_H

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

#include "config/settings_rules.h"

struct ini_entry {
    std::string section, key, value;
};

struct ini_text {
    std::vector<ini_entry> entries; /* in file order */
    std::vector<ini_entry> writes;  /* every write, in order */

    void parse(const char *text, size_t length);
    const ini_entry *find(const std::string &section, const std::string &key) const;
    settings_io io();
};

#endif
