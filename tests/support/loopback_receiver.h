/*
 * A receiver on the sync port for the Win32 tests, as a native program would
 * listen: a UDP socket sharing the port (SO_REUSEADDR), with a receive
 * timeout so that a datagram that never comes fails the test instead of
 * hanging it, and broadcast sends to the loopback broadcast address only.
 */
#ifndef SKYWEAVE_TESTS_SUPPORT_LOOPBACK_RECEIVER_H
#define SKYWEAVE_TESTS_SUPPORT_LOOPBACK_RECEIVER_H

#include <winsock2.h>
#include <windows.h>

struct loopback_receiver {
    SOCKET s;
    explicit loopback_receiver(uint16_t port, DWORD timeout_ms = 10000)
    {
        WSADATA d;
        WSAStartup(0x0202, &d);
        s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        BOOL on = TRUE;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, (const char *)&on, sizeof on);
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, (const char *)&on, sizeof on);
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char *)&timeout_ms, sizeof timeout_ms);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        bind(s, (sockaddr *)&a, sizeof a);
    }
    ~loopback_receiver()
    {
        closesocket(s);
        WSACleanup();
    }
    loopback_receiver(const loopback_receiver &) = delete;
    loopback_receiver &operator=(const loopback_receiver &) = delete;
    int receive(char *buffer, int size) { return recv(s, buffer, size, 0); }
    int send_broadcast(uint16_t port, const char *data, int size)
    {
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = inet_addr("127.255.255.255");
        return sendto(s, data, size, 0, (sockaddr *)&to, sizeof to);
    }
};

#endif
