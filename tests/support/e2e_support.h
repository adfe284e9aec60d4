/*
 * Shared pieces of the end-to-end tests against stand-in hosts: a
 * SocketID of each test's own, settings files, datagrams with a position
 * block of their own, and the waits and answers of the control channel.
 */
#ifndef SKYWEAVE_TESTS_SUPPORT_E2E_SUPPORT_H
#define SKYWEAVE_TESTS_SUPPORT_E2E_SUPPORT_H

#include <stdint.h>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

enum { E2E_TIMEOUT = 60000 }; /* generous: the machine may be loaded */

/* A SocketID of this test program (group 0..15) and case k, whose UDP port
   is high enough to need no privilege and apart from other programs'. */
uint16_t e2e_socket_id(int group, int k);

/* skyweavemod.ini text: the Settings lines given (SocketID and the loopback
   broadcast address added), then the DataToHandle lines. */
std::string e2e_ini(uint16_t socket_id, const std::string &settings_lines,
                    const std::string &data_lines = "");

/* Makes a host folder (modules chosen, ini or none) and starts the host with
   short menu/view delays and the extra arguments. 1/0. */
int e2e_start(HarnessHost *h, const std::string &test, const std::string &name, unsigned modules,
              const char *ini, const std::vector<std::string> &extra = {});

/* An 800-byte (or any size) datagram: byte 0 the type, bytes 1-36 the
   position block of pattern k, the rest zero. */
std::vector<uint8_t> e2e_datagram(uint8_t type, int k, size_t size = 800);
std::vector<uint8_t> e2e_position(int k);

/* Sends to the loopback broadcast address on the SocketID's port. */
int e2e_send(uint16_t socket_id, const std::vector<uint8_t> &datagram);

/* The host's position block now. */
std::vector<uint8_t> e2e_globals_position(HarnessHost *h);

/* Polls until the host's position block equals `block`. */
bool e2e_wait_position(HarnessHost *h, const std::vector<uint8_t> &block, int timeout_ms = 20000);

/* Number of key-log entries with this name (slew_on, pause_off, ...). */
int e2e_key_count(HarnessHost *h, const std::string &name);

/* The latest open box within timeout_ms: fields of its line into text/icon/
   owner/title; 1 when one was open. */
int e2e_wait_box(HarnessHost *h, std::string *text, std::string *icon = nullptr,
                 std::string *title = nullptr, std::string *owner = nullptr,
                 int timeout_ms = E2E_TIMEOUT);

/* Texts of every box seen so far, in order. */
std::vector<std::string> e2e_box_texts(HarnessHost *h);

/* Polls until at least n boxes were seen. */
bool e2e_wait_box_count(HarnessHost *h, size_t n, int timeout_ms = E2E_TIMEOUT);

/* "Network error %d on %s() in routine %s()." of a box text, as "routine/function/code". */
std::string e2e_report_of(const std::string &text);

#endif
