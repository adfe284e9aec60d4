// udp_blast.exe: the bare send loop that the datagram rate at Interval 0 is
// measured against. It sends 800-byte datagrams to 127.255.255.255:PORT as
// fast as Winsock under Wine takes them, for the given seconds, through the
// same kind of socket the module's server uses (UDP, SO_BROADCAST, bound to
// any address), and prints how many it sent.
//   udp_blast PORT SECONDS
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        printf("usage: udp_blast PORT SECONDS\n");
        return 2;
    }
    int port = atoi(argv[1]);
    double seconds = atof(argv[2]);
    WSADATA details;
    if (WSAStartup(0x0101, &details) != 0)
        return 1;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    BOOL one = TRUE;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, (const char *)&one, sizeof one);
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    bind(s, (sockaddr *)&any, sizeof any);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons((u_short)port);
    to.sin_addr.s_addr = inet_addr("127.255.255.255");   // loopback only
    char datagram[800];
    memset(datagram, 0, sizeof datagram);
    LARGE_INTEGER freq, start, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    long long end = start.QuadPart + (long long)(seconds * (double)freq.QuadPart);
    unsigned long sent = 0, failed = 0;
    do {
        datagram[0] = (char)(1 + sent % 10);
        if (sendto(s, datagram, sizeof datagram, 0, (sockaddr *)&to, sizeof to) == sizeof datagram)
            sent++;
        else
            failed++;
        QueryPerformanceCounter(&now);
    } while (now.QuadPart < end);
    double took = (double)(now.QuadPart - start.QuadPart) / (double)freq.QuadPart;
    printf("sent=%lu failed=%lu seconds=%.3f rate=%.1f\n", sent, failed, took, sent / took);
    closesocket(s);
    WSACleanup();
    return 0;
}
