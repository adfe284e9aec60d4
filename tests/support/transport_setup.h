/*
 * What the Win32 tests of the transport's newer set-up steps share (the
 * multicast group, the client list, LocalAddress): a fixture that sets the
 * settings record up for a UDP server or client on a port of its own, with a
 * settings file for ShowErrors, and that records the calls the set-up makes
 * through the system-call table (which options, which bind address, which
 * sends) while still making them (the reports shown: setup_reports.h);
 * small sockets of the test's own; and whether
 * the loopback-only namespace of tools/with-wine.sh offers multicast and the
 * stand-in cards 127.0.1.1 to 127.0.1.16.
 */
#ifndef SKYWEAVE_TESTS_SUPPORT_TRANSPORT_SETUP_H
#define SKYWEAVE_TESTS_SUPPORT_TRANSPORT_SETUP_H

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/box_catcher.h"
#include "tests/support/setup_reports.h"

/* One call the transport made through the table. */
struct recorded_call {
    std::string what;      /* "setsockopt", "bind", "sendto", "closesocket" */
    int level, name;       /* setsockopt */
    std::vector<char> value; /* setsockopt's value */
    sockaddr_in address;   /* bind, sendto */
    std::vector<uint8_t> data; /* sendto's bytes */
    int result;
};

class TransportSetup : public ::testing::Test {
  protected:
    uint16_t socket_id = 0;
    void SetUp() override;
    void TearDown() override;
    void as_server(const char *broadcast);
    void as_client(const char *broadcast);
    /* The calls recorded since SetUp (or the last clear). */
    std::vector<recorded_call> calls(const std::string &what) const;
    void clear_calls();
    /* Makes setsockopt fail for one option with the code. */
    void fail_option(int level, int name, int code);
    /* Makes sendto fail for one destination with the code. */
    void fail_send_to(const char *address, int code);
    uint16_t port() const;
};

/* A socket of the test's own on the sync port, bound to ip (SO_REUSEADDR),
   optionally a member of a group; non-blocking. */
struct test_socket {
    SOCKET s = INVALID_SOCKET;
    test_socket(const char *ip, uint16_t port, const char *group = nullptr);
    ~test_socket();
    /* One datagram within ms: its length (-1 none), its sender's address. */
    int receive(char *buffer, int size, DWORD ms, std::string *from = nullptr);
    int send_to(const char *ip, uint16_t port, const char *data, int size);
};

sockaddr_in ipv4_address(const char *ip, uint16_t port);
std::string ip_text(const sockaddr_in &a);

/* The namespace of tools/with-wine.sh: multicast on loopback, the cards. */
bool have_multicast(void);
bool have_cards(void);

#endif
