/*
 * A stand-in data library for the engine tests and the client fuzz target:
 * every entry of the library table records its calls (which operation, the
 * buffer offsets of its areas, the sizes and variable offsets it was given)
 * and a read fills its areas with a byte of its own, so that tests can tell
 * which operation wrote where; and the thirteen data switches, which the
 * tests and the fuzz target set together.
 */
#ifndef SKYWEAVE_TESTS_ENGINE_ENGINE_FAKES_H
#define SKYWEAVE_TESTS_ENGINE_ENGINE_FAKES_H

#include <stdint.h>
#include <string>
#include <vector>

#include "config/settings.h"

struct fake_call {
    std::string op;
    std::vector<long> areas; /* offsets into the datagram buffer */
    std::vector<uint32_t> numbers; /* variable offset and size, or the sizes */
    void *window;
};

extern std::vector<fake_call> fake_calls;

/* Binds every entry of the library table to the recorders (or empties it). */
void bind_fake_library(void);
void unbind_library(void);

/* The fill byte a read operation writes: distinct per operation. */
uint8_t fill_byte(const std::string &op);

/* " op@offset" for each call, for compact comparisons. */
std::string call_summary(void);

/* The thirteen DataToHandle switches of the settings record, in file order. */
enum { DATA_SWITCH_COUNT = 13 };
extern uint32_t settings_record::*const data_switches[DATA_SWITCH_COUNT];

#endif
