// What the follow-me end-to-end tests share: a client host folder with its
// INI, a native sender that plays the server (start, data and weather
// datagrams to 127.255.255.255), and the host's key-event log read back with
// its timestamps and thread ids.
#ifndef SKYWEAVE_TESTS_FOLLOWME_E2E_H
#define SKYWEAVE_TESTS_FOLLOWME_E2E_H

#include <stdint.h>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/support/menu_ids.h"

enum {
    EV_SLEW_OFF = 65730,
    EV_SLEW_ON = 65731,
    EV_PAUSE_ON = 65794,
    EV_PAUSE_OFF = 65795,
    TEST_ALTITUDE = 1000 // metres, in every datagram's position block
};

struct client_options {
    uint16_t socket_id = 0;
    uint32_t UsePause = 0, UseSlew = 0, ForceUpdate = 0, ForceEvery = 20, ForceRate = 2000, ForceRain = 0;
    uint32_t NonBlockingMode = 0;
    uint32_t Interval = 20;
    uint32_t Clouds = 0, AllMeteo = 0;
    unsigned modules = HARNESS_MOD_ALL;
};

std::string client_ini(const client_options &o);

struct key_entry {
    uint32_t seq = 0;
    double t = 0;          // ms, the hosts' clock
    unsigned long tid = 0; // the module thread that sent it
    uint32_t event = 0;
    std::string name;      // "pause_on", ...
};

// A client host made and started in a fresh folder named after the test. The
// host destructor kills it if a test gives up early.
struct client_host {
    client_options options;
    uint16_t port = 0;
    HarnessHost host;
    std::string dir;
};

// Makes the folder, starts the host and waits for its view window plus the
// start-up timer's next ticks. 1/0 (with a reason in *why).
int client_start(client_host *c, const std::string &name, const client_options &o, std::string *why);

// The datagrams a server would send. The position block carries the latitude
// word `mark` (so a test can see it applied) and TEST_ALTITUDE at 1396.
std::vector<unsigned char> make_datagram(uint8_t type, uint32_t mark, uint8_t weather = 0);
// A cloud area for bytes 37-540 of a type 9 datagram: `layers` layers at
// `level` metres, raining when `rain` is nonzero (count = layers - 1).
void put_clouds(std::vector<unsigned char> *datagram, int layers, uint16_t level, uint16_t rain);
int send_datagram(const client_host &c, const std::vector<unsigned char> &d);

// Starts synchronisation as the server's Start command would, then proves the
// client took it: start datagrams until their position block shows in the
// client's globals block (the first start is taken, later ones only apply
// the position). 1/0.
int start_sync(client_host *c, uint32_t mark);
// Sends a datagram and waits until its position mark shows in the globals
// block (so the client has handled it). 1/0.
int send_and_wait_applied(client_host *c, const std::vector<unsigned char> &d, uint32_t mark);

std::vector<key_entry> keylog(client_host *c, uint32_t from = 0);
// Waits until the log holds at least n entries; returns the log.
std::vector<key_entry> wait_keys(client_host *c, size_t n, int timeout_ms = 30000);
// Event names from index `from`, space separated.
std::string names(const std::vector<key_entry> &log, size_t from = 0, size_t count = (size_t)-1);
size_t key_count(client_host *c);

// Closes the host as a person would (WM_CLOSE) and waits for its exit. 1
// when it exited with status 0.
int close_host(client_host *c, int timeout_ms = 60000);

// Whether the host's menu bar holds the module's command `id` (the menu is
// installed by the menu timer; waits for it a while). 1/0.
int menu_has_command(client_host *c, uint32_t id);

// The host's pause and slew state ("state" answer). 1/0.
int host_state(client_host *c, int *paused, int *slewed);

// A SocketID of this test program's own: base + index, spread by the pid so
// that parallel test programs do not hear each other.
uint16_t test_socket_id(int index);

#endif
