// The datagram transport under Wine: the set-up steps and their reports in
// order (with failures injected where Wine would not fail by itself), the
// ShowErrors rules of both reports, the buffer sizes and the non-blocking
// switch read back from the socket, and whole 800-byte datagrams on the
// loopback broadcast address.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "config/reports.h"
#include "config/settings.h"
#include "module/base/datagram.h"
#include "module/base/process_state.h"
#include "module/base/system_calls_win.h"
#include "sync/address_rules.h"
#include "sync/transport.h"
#include "tests/support/box_catcher.h"
#include "tests/support/setup_reports.h"
#include "tests/support/loopback_receiver.h"
#include "tests/support/watchdog.h"

namespace {

// Runs the transport on real Winsock calls reached through the sys table, in which the fixture and
// single tests put wrappers that count calls, remember the socket or answer as another platform.
// SetUp resets that table before the wrappers and faults go in, and TearDown closes the transport
// while they are still in place. Tests that need a fresh state for each case call SetUp and
// TearDown themselves inside their loops, on top of the framework's own calls. Settings, the ready
// flag, the datagram buffer and these counters are globals, so each case must set them before it
// opens the transport.
int startups, cleanups, opened, closed;
// Counts only sockets that were really made, so a refused socket call needs no matching close.
SOCKET WSAAPI counting_socket(int family, int type, int protocol)
{
    SOCKET s = socket(family, type, protocol);
    if (s != INVALID_SOCKET)
        opened++;
    return s;
}
// Counts every call, whatever its result: closing one socket twice makes closed exceed opened and
// fails the comparison.
int WSAAPI counting_closesocket(SOCKET s)
{
    closed++;
    return closesocket(s);
}
// Only a successful start-up counts, since Winsock wants a clean-up for those alone.
int WSAAPI counting_startup(WORD v, LPWSADATA d)
{
    int r = WSAStartup(v, d);
    if (r == 0)
        startups++;
    return r;
}
// Counts the attempt itself, so a clean-up without a successful start-up unbalances the pair and
// is caught in TearDown.
int WSAAPI counting_cleanup(void)
{
    cleanups++;
    return WSACleanup();
}

using report = setup_report;

class Transport : public ::testing::Test {
  protected:
    char ini[MAX_PATH];
    uint16_t socket_id;

    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        snprintf(settings_file_path, sizeof settings_file_path, "%sskyweave-transport-%lu.ini",
                 temp, (unsigned long)GetCurrentProcessId());
        DeleteFileA(settings_file_path);
        settings = settings_record{};
        settings.Role = 1;
        settings.NonBlockingMode = 1;
        strcpy(settings.BroadcastAddress, "127.255.255.255");
        socket_id = (uint16_t)(0x4000 + (GetCurrentProcessId() & 0x0FFF));
        settings.SocketID = socket_id;
        set_ready_flag(1);
        system_calls_reset();
        sys.WSAStartup = counting_startup;
        sys.WSACleanup = counting_cleanup;
        startups = cleanups = 0;
    }
    void TearDown() override
    {
        close_transport();
        EXPECT_EQ(startups, cleanups) << "clean-ups never outnumber start-ups, and match them";
        system_calls_reset();
        DeleteFileA(settings_file_path);
    }
    void show_errors(const char *value)
    {
        WritePrivateProfileStringA("Settings", "ShowErrors", value, settings_file_path);
    }
};

struct expected_report {
    const char *routine, *function;
    int code; /* -1: any non-zero code */
};

// One row of the set-up table. A null fault injects nothing, and an empty report list means that
// set-up must succeed and leave ready_flag at 1.
struct setup_case {
    const char *what;
    int role;
    uint32_t protocol;
    const char *broadcast;
    const char *fault;
    int fault_code;
    std::vector<expected_report> reports;
};

const setup_case setup_cases[] = {
    {"UDP client", 0, 0, "127.255.255.255", nullptr, 0, {}},
    {"UDP server", 1, 0, "127.255.255.255", nullptr, 0, {}},
    {"UDP server to a network broadcast address", 1, 0, "192.168.1.255", nullptr, 0, {}},
    {"server with a BroadcastAddress that is not an address", 1, 0, "not.an.address", nullptr, 0,
     {{"SetIpxClient", "inet_addr", 10022}}},
    {"server with an empty BroadcastAddress", 1, 0, "", nullptr, 0,
     {{"SetIpxClient", "inet_addr", 10022}}},
    {"client ignores BroadcastAddress", 0, 0, "not.an.address", nullptr, 0, {}},
    {"server with BroadcastAddress 0.0.0.0", 1, 0, "0.0.0.0", nullptr, 0,
     {{"SetIpxClient", "inet_addr", 10022}}},
    {"server with BroadcastAddress 240.0.0.0", 1, 0, "240.0.0.0", nullptr, 0,
     {{"SetIpxClient", "inet_addr", 10022}}},
    {"server with BroadcastAddress 255.255.255.254", 1, 0, "255.255.255.254", nullptr, 0,
     {{"SetIpxClient", "inet_addr", 10022}}},
    {"server with the limited broadcast", 1, 0, "255.255.255.255", nullptr, 0, {}},
    {"client with BroadcastAddress 0.0.0.0", 0, 0, "0.0.0.0", nullptr, 0, {}},
    {"client with BroadcastAddress 250.1.2.3", 0, 0, "250.1.2.3", nullptr, 0, {}},
    {"IPX server where Winsock has no IPX", 1, 1, "127.255.255.255", nullptr, 0,
     {{"AssignSocket", "socket", 10047}, {"AssignSocket", "ioctlsocket", -1},
      {"SetBroadcast", "setsockopt", -1}, {"SetBufferSize", "setsockopt", -1},
      {"SetIpxClient", "bind", -1}}},
    {"IPX client where Winsock has no IPX", 0, 1, "", nullptr, 0,
     {{"AssignSocket", "socket", 10047}, {"AssignSocket", "ioctlsocket", -1},
      {"SetIpxServer", "bind", -1}}},
    {"Winsock start-up fails", 1, 0, "127.255.255.255", "WSAStartup", 10091,
     {{"SocketVersion", "WSAStartup", 10091}, {"AssignSocket", "socket", -1},
      {"AssignSocket", "ioctlsocket", -1}, {"SetBroadcast", "setsockopt", -1},
      {"SetBufferSize", "setsockopt", -1}, {"SetIpxClient", "bind", -1}}},
    {"blocking mode fails", 0, 0, "", "ioctlsocket", 10022,
     {{"AssignSocket", "ioctlsocket", 10022}, {"SetIpxServer", "setsockopt", -1},
      {"SetIpxServer", "bind", -1}}},
    {"server options fail", 1, 0, "127.255.255.255", "setsockopt", 10042,
     {{"SetBroadcast", "setsockopt", 10042}, {"SetBufferSize", "setsockopt", -1},
      {"SetIpxClient", "bind", -1}}},
    {"client SO_REUSEADDR fails", 0, 0, "", "setsockopt", 10042,
     {{"SetIpxServer", "setsockopt", 10042}, {"SetIpxServer", "bind", -1}}},
    {"server bind fails", 1, 0, "127.255.255.255", "bind", 10048,
     {{"SetIpxClient", "bind", 10048}}},
    {"client bind fails", 0, 0, "", "bind", 10048, {{"SetIpxServer", "bind", 10048}}},
    {"client cannot read the platform version", 0, 0, "", "GetVersionExA", 87,
     {{"CheckPlatform", "GetVersionEx", 87}, {"SetIpxServer", "setsockopt", -1},
      {"SetIpxServer", "bind", -1}}},
};

TEST_F(Transport, SetUpStepsReportEachFailureInOrder)
{
    for (const setup_case &c : setup_cases) {
        // Undoes the fault, settings and counters of the row before, so rows do not depend on
        // their order.
        SetUp();
        settings.Role = c.role;
        settings.Protocol = c.protocol;
        strcpy(settings.BroadcastAddress, c.broadcast);
        // Injected only after SetUp, whose reset of the call table would remove it.
        if (c.fault) {
            ASSERT_TRUE(system_call_fail(c.fault, c.fault_code)) << c.fault;
        }
        box_catcher boxes;
        open_transport();
        std::vector<report> got = reports_of(boxes);
        // Lists every report received, so a wrong count shows which steps spoke up and not just
        // how many.
        std::string seen;
        for (const report &r : got)
            seen += " " + r.routine + "/" + r.function + "/" + std::to_string(r.code);
        // Stops on a wrong count, because the loop below uses one index for the reports, the
        // expected rows and the boxes.
        ASSERT_EQ(got.size(), c.reports.size()) << c.what << ":" << seen;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].routine, c.reports[i].routine) << c.what << ", report " << i;
            EXPECT_EQ(got[i].function, c.reports[i].function) << c.what << ", report " << i;
            if (c.reports[i].code == -1)
                EXPECT_NE(got[i].code, 0) << c.what << ", report " << i;
            else
                EXPECT_EQ(got[i].code, c.reports[i].code) << c.what << ", report " << i;
            EXPECT_EQ(boxes.boxes[i].caption, "Skyweave 2002");
            EXPECT_EQ(boxes.boxes[i].icon, ICON_EXCLAMATION);
        }
        // One report is enough to clear the flag, and a set-up without reports must leave it at 1.
        EXPECT_EQ(ready_flag.load(), c.reports.empty() ? 1u : 0u) << c.what;
        TearDown();
    }
}

TEST_F(Transport, NetworkErrorReportText)
{
    settings.Role = 1;
    strcpy(settings.BroadcastAddress, "nowhere");
    box_catcher boxes;
    open_transport();
    // An assertion, not an expectation, since the next line reads the first box.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "Network error 10022 on inet_addr() in routine SetIpxClient().\nSkyweave has not "
              "been started. Please check the error and restart Flight Simulator, or try to "
              "adjust some parameter in the config dialog.");
}

TEST_F(Transport, ShowErrorsSilencesTheReportButStillClearsReady)
{
    // Both values must silence the reports. They differ only in not_started_report, which adds a
    // second box for 1.
    const char *values[] = {"1", "2"};
    for (const char *v : values) {
        SetUp();
        show_errors(v);
        // With Role 1 from SetUp this is the IPX server row of setup_cases, which shows five boxes
        // when no settings file exists.
        settings.Protocol = 1;
        box_catcher boxes;
        open_transport();
        EXPECT_TRUE(boxes.boxes.empty()) << "ShowErrors " << v;
        EXPECT_EQ(ready_flag.load(), 0u) << "ShowErrors " << v;
        TearDown();
    }
}

TEST_F(Transport, NotStartedReportAddsItsHintOnlyForShowErrors1)
{
    // The row without a value has to come first: the file does not exist yet, and once a later row
    // writes it, it stays until TearDown.
    struct { const char *value; size_t boxes; } cases[] = {{nullptr, 1}, {"0", 1}, {"1", 2}, {"2", 1}};
    for (auto &c : cases) {
        if (c.value)
            show_errors(c.value);
        box_catcher boxes;
        not_started_report();
        // The count is checked first because the text of the second box is read only where two are
        // expected.
        ASSERT_EQ(boxes.boxes.size(), c.boxes) << (c.value ? c.value : "no file");
        EXPECT_EQ(boxes.boxes[0].text, "Error: Skyweave has not been started properly.");
        EXPECT_EQ(boxes.boxes[0].icon, ICON_ERROR);
        if (c.boxes == 2) {
            EXPECT_EQ(boxes.boxes[1].text,
                      "To know more about network errors, please disable the 'Don't show IPX "
                      "errors' option into config dialog.");
            EXPECT_EQ(boxes.boxes[1].icon, ICON_INFORMATION);
        }
    }
}

TEST_F(Transport, CloseIsHarmlessToRepeatAndSendNeedsASocket)
{
    open_transport();
    ASSERT_EQ(startups, 1);
    close_transport();
    close_transport();
    // Two closes after one start-up give one clean-up, so the second close found nothing to do.
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(transport_send(), -1) << "nothing is sent while closed";
    settings.Protocol = 1;
    settings.Role = 1;
    // This test has no box_catcher, so the reports of the failing open below are silenced through
    // the settings file.
    show_errors("1");
    open_transport(); // fails and closes
    close_transport();
    // The failed open and the close after it add one clean-up between them, for the one start-up
    // that open made.
    EXPECT_EQ(cleanups, 2);
}

// A transport opened over an open one closes the first: no socket is left
// behind, and the Winsock start-ups stay matched by clean-ups.
TEST_F(Transport, OpenOverAnOpenTransportClosesTheFirst)
{
    // Put in after SetUp has reset the table, and taken out by the reset in TearDown.
    sys.socket = counting_socket;
    sys.closesocket = counting_closesocket;
    opened = closed = 0;
    for (int role : {1, 0}) {
        SCOPED_TRACE(role ? "server" : "client");
        settings.Role = role;
        open_transport();
        // Opens again without a close, which is the situation under test.
        open_transport();
        EXPECT_EQ(ready_flag.load(), 1u) << "no step failed";
        close_transport();
    }
    // Two roles with two opens each make four sockets.
    EXPECT_EQ(opened, 4);
    EXPECT_EQ(closed, 4) << "every socket closed, the first of each pair by the second open";
    EXPECT_EQ(startups, cleanups);
}

// The socket open_transport makes, so that a test can read its options back.
SOCKET made_socket = INVALID_SOCKET;
// Passes the call on unchanged and keeps the latest socket. The transport still owns it, so tests
// only read from it and leave closing to close_transport.
SOCKET WSAAPI capturing_socket(int family, int type, int protocol)
{
    made_socket = socket(family, type, protocol);
    return made_socket;
}

// A platform version query that answers as the Windows 9x family does.
BOOL WINAPI windows_9x_version(LPOSVERSIONINFOA info)
{
    // The real query goes first because it fills the whole record and would overwrite a platform
    // set before it.
    BOOL r = GetVersionExA(info);
    info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    return r;
}

// Reads an integer socket option. A failed read gives -2, which matches none of the buffer sizes
// expected here.
int option_of(SOCKET s, int name)
{
    int value = -1, length = sizeof value;
    if (getsockopt(s, SOL_SOCKET, name, (char *)&value, &length) == SOCKET_ERROR)
        return -2;
    return value;
}

// MaxQueuedPackets x 800 sizes the server's send buffer and a Windows 9x
// client's receive buffer, 0 giving a buffer of 0 bytes; a client of another
// platform sets no option and keeps the buffer the socket came with. Each
// value is read back from the socket itself.
TEST_F(Transport, BufferSizeIsMaxQueuedPacketsTimes800)
{
    // The size a new UDP socket comes with depends on the system, so it is measured, not written
    // down. These calls bypass the sys table and leave the fixture's counters alone.
    int fresh_receive_buffer;
    {
        WSADATA d;
        WSAStartup(0x0202, &d);
        SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        fresh_receive_buffer = option_of(s, SO_RCVBUF);
        closesocket(s);
        WSACleanup();
    }
    // Stops here if the measurement failed with -2, as the last row would then have nothing to
    // compare with.
    ASSERT_GT(fresh_receive_buffer, 0);
    struct buffer_case {
        const char *what;
        int role;
        bool windows_9x;
        uint16_t max_queued;
        int send_buffer;    // -1: not looked at
        int receive_buffer; // -1: not looked at
        int broadcast;      // -1: not looked at
    };
    // The largest row is 65535 x 800 = 52,428,000 bytes, which fits an int. A size of 0 is a real
    // expectation, so rows mark an unchecked value with -1 and the checks below test for >= 0.
    const buffer_case cases[] = {
        {"server, 0", 1, false, 0, 0, -1, 1},
        {"server, 1", 1, false, 1, 800, -1, 1},
        {"server, 65535", 1, false, 65535, 65535 * 800, -1, 1},
        {"Windows 9x client, 0", 0, true, 0, -1, 0, 1},
        {"Windows 9x client, 1", 0, true, 1, -1, 800, 1},
        {"other client, 1: no option set", 0, false, 1, -1, fresh_receive_buffer, 0},
    };
    for (const buffer_case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        settings.Role = c.role;
        settings.MaxQueuedPackets = c.max_queued;
        sys.socket = capturing_socket;
        if (c.windows_9x)
            sys.GetVersionExA = windows_9x_version;
        // Cleared for each row, so that the assertion after the open proves this open made a
        // socket and not an earlier one.
        made_socket = INVALID_SOCKET;
        box_catcher boxes;
        open_transport();
        ASSERT_EQ(ready_flag.load(), 1u) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
        ASSERT_NE(made_socket, INVALID_SOCKET);
        if (c.send_buffer >= 0) {
            EXPECT_EQ(option_of(made_socket, SO_SNDBUF), c.send_buffer);
        }
        if (c.receive_buffer >= 0) {
            EXPECT_EQ(option_of(made_socket, SO_RCVBUF), c.receive_buffer);
        }
        if (c.broadcast >= 0) {
            // Compares only on or off, since a switched-on option may read back as any non-zero
            // number.
            EXPECT_EQ(option_of(made_socket, SO_BROADCAST) != 0, c.broadcast != 0);
        }
        TearDown();
    }
}

// Any non-zero NonBlockingMode makes a non-blocking socket, 2 as 1: a
// client's receive with nothing waiting returns at once, and so does a
// receive on the socket itself.
TEST_F(Transport, NonBlockingModeTwoIsNonBlockingLikeOne)
{
    // 256 has a zero low byte, so a mode cut down to one byte would turn into 0 and block.
    const uint32_t modes[] = {1, 2, 256};
    for (uint32_t mode : modes) {
        SCOPED_TRACE("NonBlockingMode " + std::to_string(mode));
        SetUp();
        settings.Role = 0;
        settings.NonBlockingMode = mode;
        sys.socket = capturing_socket;
        made_socket = INVALID_SOCKET;
        box_catcher boxes;
        open_transport();
        ASSERT_EQ(ready_flag.load(), 1u) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
        {
            watchdog guard("a receive with nothing waiting (a blocking one would wait for ever)");
            EXPECT_EQ(transport_receive(nullptr), -1);
            char peek[DATAGRAM_SIZE];
            // Asks the socket directly, because the -1 from transport_receive does not tell a lack
            // of data from another failure. The error code is read before any other Winsock call
            // can replace it.
            EXPECT_EQ(recv(made_socket, peek, sizeof peek, MSG_PEEK), SOCKET_ERROR);
            EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        }
        TearDown();
    }
}

TEST_F(Transport, ServerBroadcastsWholeDatagramsToTheSwappedPort)
{
    // Has to be listening before the send, as a datagram with no receiver on its port is lost and
    // not kept for later.
    loopback_receiver r(socket_id_port(socket_id));
    box_catcher boxes;
    open_transport();
    ASSERT_EQ(ready_flag.load(), 1u);
    for (int i = 0; i < DATAGRAM_SIZE; i++)
        datagram_buffer[i] = (uint8_t)(i * 13);
    EXPECT_EQ(transport_send(), 800);
    // Larger than a datagram, so one that is too long would show in the returned size.
    char got[1000];
    watchdog guard("receive the server's datagram");
    ASSERT_EQ(r.receive(got, sizeof got), 800);
    EXPECT_EQ(memcmp(got, datagram_buffer, 800), 0);
}

TEST_F(Transport, ClientTakesOneDatagramPerReceiveAndSharesThePort)
{
    settings.Role = 0;
    settings.NonBlockingMode = 1;
    uint16_t port = socket_id_port(socket_id);
    loopback_receiver other(port); // a second receiver on the same PC and port
    box_catcher boxes;
    open_transport();
    ASSERT_EQ(ready_flag.load(), 1u) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
    EXPECT_EQ(transport_receive(nullptr), -1) << "non-blocking and nothing waiting";
    // An overlong datagram returns -1, just as an empty queue does, yet its first 800 bytes still
    // land in the buffer. 799, 800 and 801 test both sides of that limit.
    struct { int size; int result; } cases[] = {{800, 800}, {5, 5}, {799, 799}, {801, -1}, {900, -1}};
    char data[1000];
    for (auto &c : cases) {
        // The low byte of the size marks each datagram: 800 gives 0x20, 801 gives 0x21 and 900
        // gives 0x84. None of them equals the 0xEE background, so a changed first byte proves
        // arrival.
        uint8_t fill = (uint8_t)(c.size & 0xFF);
        memset(data, fill, sizeof data);
        memset(datagram_buffer, 0xEE, sizeof datagram_buffer);
        ASSERT_EQ(other.send_broadcast(port, data, c.size), c.size);
        // An overlong datagram fails the receive too, so watch the buffer as well.
        int n = -1;
        // Polls because the socket does not block and delivery may take a moment.
        ASSERT_TRUE(eventually([&] {
            n = transport_receive(nullptr);
            return n != -1 || datagram_buffer[0] == fill;
        })) << c.size << " bytes never arrived";
        EXPECT_EQ(n, c.result) << c.size << " bytes";
        if (c.size >= DATAGRAM_SIZE) {
            EXPECT_EQ(datagram_buffer[799], fill) << "the first 800 bytes are kept";
        } else {
            EXPECT_EQ(datagram_buffer[c.size], 0xEE) << "only the datagram's bytes are written";
        }
        char got[1000];
        // Reading here also empties the other receiver's queue, so the next round compares its own
        // datagram.
        EXPECT_EQ(other.receive(got, sizeof got), c.size) << "the other receiver on the port heard it too";
    }
    EXPECT_EQ(transport_receive(nullptr), -1) << "one datagram per receive: none left";
}

// Sends 800-byte datagrams to 127.0.0.1:port.
struct plain_sender {
    // Owned by this object: the constructor starts Winsock and makes it, the destructor closes it
    // and cleans up. Neither goes through the sys table, so the fixture's counts stay balanced.
    SOCKET s;
    plain_sender()
    {
        WSADATA d;
        WSAStartup(0x0202, &d);
        s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    }
    ~plain_sender()
    {
        closesocket(s);
        WSACleanup();
    }
    int send_to(uint16_t port, uint8_t fill)
    {
        char data[DATAGRAM_SIZE];
        memset(data, fill, sizeof data);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = inet_addr("127.0.0.1");
        return sendto(s, data, sizeof data, 0, (sockaddr *)&to, sizeof to);
    }
};

// What ask_later needs to interrupt a receive: a non-zero ending asks for an end, zero for a hold.
struct pending_later {
    struct worker *w;
    LONG ending;
};

DWORD WINAPI ask_later(LPVOID p)
{
    pending_later *later = (pending_later *)p;
    // Gives the receive on the main thread time to finish with queued datagrams and start waiting.
    Sleep(300);
    if (later->ending)
        later->w->ending.store(1);
    else
        later->w->holds.fetch_add(1);
    // Signalled after the request is stored, so the woken receive finds it.
    SetEvent(later->w->wake);
    return 0;
}

// A waiting client among foreign datagrams (its server is 127.0.0.3; these
// come from 127.0.0.1): a hold or an end pending is seen before any datagram
// is taken; one receive drains at most FOREIGN_DRAIN_MAX of them and is then
// cut short with nothing received and the buffer untouched (without the bound
// it would wait on); a hold or an end that comes while it waits cuts it short.
TEST_F(Transport, WaitingClientDrainsABoundedShareOfForeignDatagrams)
{
    settings.Role = 0;
    settings.NonBlockingMode = 0;
    strcpy(settings.ServerAddress, "127.0.0.3");
    uint16_t port = socket_id_port(socket_id);
    box_catcher boxes;
    open_transport();
    ASSERT_EQ(ready_flag.load(), 1u) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
    plain_sender foreign;
    // One more than a single receive may drain, so the bounded receive leaves one behind for the
    // first waiting round.
    for (int i = 0; i < FOREIGN_DRAIN_MAX + 1; i++)
        ASSERT_EQ(foreign.send_to(port, 0xF0), DATAGRAM_SIZE);
    Sleep(200); // all of them queued
    memset(datagram_buffer, 0xEE, sizeof datagram_buffer);
    watchdog guard("receives among foreign datagrams");

    struct worker w = {};
    // A manual-reset event stays signalled once set, so each round below must reset it before it
    // waits again.
    w.wake = CreateEventA(NULL, TRUE, FALSE, NULL);
    w.holds = 1;
    // The request is already there, so this receive and the next return without using up any of
    // the queued datagrams that the later steps count on.
    EXPECT_EQ(transport_receive(&w), RECEIVE_CUT_SHORT) << "a hold pending";
    w.holds = 0;
    w.ending = 1;
    EXPECT_EQ(transport_receive(&w), RECEIVE_CUT_SHORT) << "an end pending";
    w.ending = 0;

    EXPECT_EQ(transport_receive(&w), RECEIVE_CUT_SHORT) << "a full share of foreign datagrams";
    EXPECT_EQ(datagram_buffer[0], 0xEE) << "foreign datagrams never touch the buffer";
    for (LONG ending : {0, 1}) {
        // The last foreign one, then a wait that a hold (an end) cuts short.
        ResetEvent(w.wake);
        w.holds = 0;
        w.ending = 0;
        pending_later later = {&w, ending};
        HANDLE t = CreateThread(NULL, 0, ask_later, &later, 0, NULL);
        EXPECT_EQ(transport_receive(&w), RECEIVE_CUT_SHORT) << (ending ? "end" : "hold") << " while waiting";
        // The thread holds pointers to later and to the worker, both local to this test, so it
        // must finish before they go away.
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
    EXPECT_EQ(datagram_buffer[0], 0xEE);
    CloseHandle(w.wake);
}

} // namespace
