// Harness: native UDP sockets for tests that play a PC on the network. Sends
// are refused unless they go to a 127.x.x.x address, so nothing a test sends
// can leave this machine.
#include "tests/harness/harness.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// Gives tests plain IPv4 datagram sockets to play another PC with. A receiver stays open between
// calls and belongs to the caller until harness_udp_close, while each send opens, binds and closes
// a socket of its own, so its source port can change from one datagram to the next. Failures come
// back as -1.
int harness_udp_receiver(uint16_t port, const char *bind_ip)
{
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, bind_ip ? bind_ip : "0.0.0.0", &a.sin_addr) != 1 ||
        bind(s, (sockaddr *)&a, sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

int harness_udp_recv(int fd, void *buf, size_t cap, int timeout_ms, std::string *from_ip,
                     uint16_t *from_port)
{
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0)
        return -1;
    sockaddr_in from = {};
    socklen_t len = sizeof from;
    // An empty datagram returns 0, which is not a failure; one longer than cap is cut to cap
    // bytes.
    ssize_t n = recvfrom(fd, buf, cap, 0, (sockaddr *)&from, &len);
    if (n < 0)
        return -1;
    if (from_ip) {
        char b[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, b, sizeof b);
        *from_ip = b;
    }
    if (from_port)
        *from_port = ntohs(from.sin_port);
    return (int)n;
}

int harness_udp_send(const void *data, size_t size, const char *dst_ip, uint16_t port, const char *src_ip)
{
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (inet_pton(AF_INET, dst_ip, &to.sin_addr) != 1 || (ntohl(to.sin_addr.s_addr) >> 24) != 127)
        return -1;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in from = {};
    from.sin_family = AF_INET;
    // Binding sets the sender address the receiver sees; port 0 in from lets the system choose
    // one.
    if (inet_pton(AF_INET, src_ip ? src_ip : "127.0.0.1", &from.sin_addr) != 1 ||
        bind(s, (sockaddr *)&from, sizeof from) != 0) {
        close(s);
        return -1;
    }
    ssize_t n = sendto(s, data, size, 0, (sockaddr *)&to, sizeof to);
    close(s);
    return (int)n;
}

void harness_udp_close(int fd)
{
    if (fd >= 0)
        close(fd);
}

uint16_t harness_socketid_port(uint16_t id)
{
    // 5000 is 0x1388: the low byte 0x88 moves up and 0x13 comes down, giving 0x8813, which is
    // 34835.
    return (uint16_t)(((id & 0xFF) << 8) | (id >> 8));
}
