// The Win32 transport tests' shared fixture (see transport_setup.h).
#include "tests/support/transport_setup.h"

#include <stdio.h>
#include <string.h>

#include "config/settings.h"
#include "module/base/process_state.h"
#include "module/base/sync_log.h"
#include "module/base/system_calls_win.h"
#include "sync/address_rules.h"
#include "sync/transport.h"

namespace {

// Puts recording functions into the system-call table, so that a test sees the socket calls the
// transport makes and can have chosen ones fail. SetUp prepares the settings, installs these
// functions and empties the lists; each recorder adds to the record, and those for options and
// sends consult the fault lists first. Tests read the record through calls(). The lists are
// file-wide because the table takes plain functions, which have no fixture to refer to.
// test_socket calls Winsock directly, so its traffic is not recorded.
std::vector<recorded_call> recorded;
struct option_fault {
    int level, name, code;
};
std::vector<option_fault> option_faults;
struct send_fault {
    // In network byte order, as inet_addr gives it, so it compares directly with s_addr.
    unsigned long address;
    int code;
};
std::vector<send_fault> send_faults;

int WINAPI recording_setsockopt(SOCKET s, int level, int name, const char *value, int length)
{
    recorded_call c = {};
    c.what = "setsockopt";
    c.level = level;
    c.name = name;
    // The bytes are copied because the caller's buffer need not outlive the call; a null value is
    // recorded as empty.
    if (value && length > 0)
        c.value.assign(value, value + length);
    // Faults are looked up before the real call, so a failed option is never set on the socket.
    // The first matching entry decides.
    for (const option_fault &f : option_faults)
        if (f.level == level && f.name == name) {
            c.result = SOCKET_ERROR;
            recorded.push_back(c);
            // Set after the push_back, whose allocation could overwrite the thread's last error.
            WSASetLastError(f.code);
            return SOCKET_ERROR;
        }
    c.result = setsockopt(s, level, name, value, length);
    recorded.push_back(c);
    return c.result;
}

int WINAPI recording_bind(SOCKET s, const struct sockaddr *address, int length)
{
    recorded_call c = {};
    c.what = "bind";
    // A missing or too short address is recorded as all zeros.
    if (address && length >= (int)sizeof(sockaddr_in))
        memcpy(&c.address, address, sizeof c.address);
    c.result = bind(s, address, length);
    recorded.push_back(c);
    return c.result;
}

int WINAPI recording_sendto(SOCKET s, const char *data, int length, int flags,
                            const struct sockaddr *to, int to_length)
{
    recorded_call c = {};
    c.what = "sendto";
    if (data && length > 0)
        c.data.assign((const uint8_t *)data, (const uint8_t *)data + length);
    if (to && to_length >= (int)sizeof(sockaddr_in))
        memcpy(&c.address, to, sizeof c.address);
    for (const send_fault &f : send_faults)
        if (c.address.sin_addr.s_addr == f.address) {
            c.result = SOCKET_ERROR;
            recorded.push_back(c);
            WSASetLastError(f.code);
            return SOCKET_ERROR;
        }
    c.result = sendto(s, data, length, flags, to, to_length);
    recorded.push_back(c);
    return c.result;
}

int WINAPI recording_closesocket(SOCKET s)
{
    recorded_call c = {};
    c.what = "closesocket";
    c.result = closesocket(s);
    recorded.push_back(c);
    return c.result;
}

} // namespace

void TransportSetup::SetUp()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    snprintf(settings_file_path, sizeof settings_file_path, "%sskyweave-setup-%lu.ini", temp,
             (unsigned long)GetCurrentProcessId());
    DeleteFileA(settings_file_path);
    settings = settings_record{};
    settings.NonBlockingMode = 1;
    settings.MulticastTTL = 1;
    socket_id = (uint16_t)(0x5000 + (GetCurrentProcessId() & 0x0FFF));
    settings.SocketID = socket_id;
    set_ready_flag(1);
    system_calls_reset();
    sys.setsockopt = recording_setsockopt;
    sys.bind = recording_bind;
    sys.sendto = recording_sendto;
    sys.closesocket = recording_closesocket;
    recorded.clear();
    option_faults.clear();
    send_faults.clear();
    sync_log_reset(&sync_log, 0);
}

void TransportSetup::TearDown()
{
    // Closed while the recorders are still in the table, and before the settings file is deleted.
    close_transport();
    system_calls_reset();
    option_faults.clear();
    send_faults.clear();
    DeleteFileA(settings_file_path);
}

void TransportSetup::as_server(const char *broadcast)
{
    settings.Role = 1;
    strcpy(settings.BroadcastAddress, broadcast);
}

void TransportSetup::as_client(const char *broadcast)
{
    settings.Role = 0;
    strcpy(settings.BroadcastAddress, broadcast);
}

std::vector<recorded_call> TransportSetup::calls(const std::string &what) const
{
    std::vector<recorded_call> out;
    // An empty name selects every call; the order is the one in which they were recorded.
    for (const recorded_call &c : recorded)
        if (what.empty() || c.what == what)
            out.push_back(c);
    return out;
}

void TransportSetup::clear_calls()
{
    recorded.clear();
}

void TransportSetup::fail_option(int level, int name, int code)
{
    // Adds a fault without replacing an earlier one: for the same option the older code still
    // wins, until SetUp or TearDown empties the list.
    option_faults.push_back({level, name, code});
}

void TransportSetup::fail_send_to(const char *address, int code)
{
    send_faults.push_back({inet_addr(address), code});
}

uint16_t TransportSetup::port() const
{
    return socket_id_port(socket_id);
}

sockaddr_in ipv4_address(const char *ip, uint16_t port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(ip);
    a.sin_port = htons(port);
    return a;
}

std::string ip_text(const sockaddr_in &a)
{
    char t[16];
    format_ipv4((const uint8_t *)&a.sin_addr, t);
    return t;
}

test_socket::test_socket(const char *ip, uint16_t port, const char *group)
{
    WSADATA d;
    WSAStartup(0x0202, &d);
    s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    BOOL on = TRUE;
    // Must precede bind, or the port could not be shared with the transport's socket.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, (const char *)&on, sizeof on);
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, (const char *)&on, sizeof on);
    sockaddr_in a = ipv4_address(ip, port);
    bind(s, (sockaddr *)&a, sizeof a);
    if (group) {
        ip_mreq m;
        m.imr_multiaddr.s_addr = inet_addr(group);
        m.imr_interface.s_addr = INADDR_ANY;
        setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, (const char *)&m, sizeof m);
    }
    // Non-blocking, so that receive can keep its own deadline by polling.
    u_long nb = 1;
    ioctlsocket(s, FIONBIO, &nb);
}

test_socket::~test_socket()
{
    closesocket(s);
    WSACleanup();
}

int test_socket::receive(char *buffer, int size, DWORD ms, std::string *from)
{
    DWORD start = GetTickCount();
    for (;;) {
        sockaddr_in f = {};
        int fl = sizeof f;
        int n = recvfrom(s, buffer, size, 0, (sockaddr *)&f, &fl);
        // An empty datagram has length 0 and counts as received. A negative result, whatever the
        // error, is treated as nothing there yet.
        if (n >= 0) {
            if (from)
                *from = ip_text(f);
            return n;
        }
        // Checked after an attempt, so even ms = 0 tries once. The unsigned difference survives
        // the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (GetTickCount() - start >= ms)
            return -1;
        Sleep(5);
    }
}

int test_socket::send_to(const char *ip, uint16_t port, const char *data, int size)
{
    sockaddr_in to = ipv4_address(ip, port);
    return sendto(s, data, size, 0, (sockaddr *)&to, sizeof to);
}

static bool environment_says(const char *name)
{
    char v[16];
    DWORD n = GetEnvironmentVariableA(name, v, sizeof v);
    // The call returns 0 for an unset or empty variable, and the size needed when the value does
    // not fit; both count as no.
    return n > 0 && n < sizeof v && strcmp(v, "0") != 0;
}

bool have_multicast(void)
{
    return environment_says("SKYWEAVE_MULTICAST");
}

bool have_cards(void)
{
    return environment_says("SKYWEAVE_CARDS");
}
