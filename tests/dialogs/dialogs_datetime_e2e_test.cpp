// The remote date/time in stand-in hosts, driven over the control channel and
// watched on the wire with native sockets: the boxes at open, the datagram OK
// sends, the server's own key events with the box ticked or cleared, Esc and
// the close request, and clients applying or ignoring a date/time datagram.
#include <gtest/gtest.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/dialogs/e2e_helpers.h"
#include "tests/dialogs/ini_model.h"
#include "tests/support/menu_ids.h"

using namespace e2e;

namespace {

const char *const CAPTION = "Set remote time/date";

std::string host_ini(int role, int socket_id, int time_switch)
{
    ini_model m;
    m.set("Settings", "Role", std::to_string(role))
        .set("Settings", "BroadcastAddress", "127.255.255.255")
        .set("Settings", "SocketID", std::to_string(socket_id))
        .set("Settings", "Interval", "20")
        .set("Settings", "MaxQueuedPackets", "16")
        .set("Settings", "Autostart", role == 1 ? "1" : "0")
        .set("DataToHandle", "Position", "1")
        .set("DataToHandle", "Time", std::to_string(time_switch));
    return m.bytes();
}

struct key_event {
    uint32_t event;
    int32_t param;
    bool operator==(const key_event &o) const { return event == o.event && param == o.param; }
};

std::ostream &operator<<(std::ostream &os, const key_event &e)
{
    return os << "{" << e.event << ", " << e.param << "}";
}

/* The clock and day-of-year events in the host's key-event log. */
std::vector<key_event> date_events(HarnessHost *h)
{
    std::string a;
    std::vector<key_event> out;
    if (!ok(h, "keylog", &a))
        return out;
    for (const std::string &line : harness_data_lines(a)) {
        int64_t ev, param;
        if (ctl_field_number(line, "event", &ev) && ctl_field_number(line, "param", &param) &&
            (ev == 66044 || ev == 66045 || ev == 66077))
            out.push_back({(uint32_t)ev, (int32_t)param});
    }
    return out;
}

std::string two_digits(int v)
{
    char b[8];
    snprintf(b, sizeof b, "%02d", v);
    return b;
}

/* Receives until a datagram of the type comes (other types are skipped). */
bool receive_type(int rx, int type, std::vector<unsigned char> *out, int max_datagrams = 2000)
{
    unsigned char buf[1024];
    for (int i = 0; i < max_datagrams; i++) {
        int n = harness_udp_recv(rx, buf, sizeof buf, T, nullptr, nullptr);
        if (n < 0)
            return false;
        if (n > 0 && buf[0] == type) {
            out->assign(buf, buf + n);
            return true;
        }
    }
    return false;
}

/* Reads what is queued; for a sender that has gone quiet (bounded, so a
   sender that keeps going cannot hold the test). */
void drain(int rx)
{
    unsigned char buf[1024];
    for (int i = 0; i < 1000 && harness_udp_recv(rx, buf, sizeof buf, 300, nullptr, nullptr) > 0; i++) {
    }
}

/* A server host that runs (Autostart) with a receiver on its port. */
struct server_host {
    HarnessHost h;
    std::string dir;
    int rx = -1;
    bool start(const std::string &test, int socket_id)
    {
        rx = harness_udp_receiver(harness_socketid_port((uint16_t)socket_id));
        if (rx < 0 || !start_host(&h, test, host_ini(1, socket_id, 1), &dir) || !startup_ran(&h))
            return false;
        std::vector<unsigned char> d;
        return receive_type(rx, 1, &d); /* the cycle runs */
    }
    ~server_host()
    {
        if (rx >= 0)
            harness_udp_close(rx);
    }
};

} // namespace

TEST(DatetimeE2E, DialogSendsAndAppliesLocally)
{
    struct ok_case {
        const char *hour, *minute, *month, *day;
        bool ticked;
        unsigned char bytes[4];
        std::vector<key_event> events;
    };
    const ok_case cases[] = {
        {"14", "30", "1", "1", true, {14, 30, 1, 1}, {{66044, 14}, {66045, 30}, {66077, 2}}},
        {"23", "59", "12", "31", true, {23, 59, 12, 31}, {{66044, 23}, {66045, 59}, {66077, 366}}},
        {"6", "0", "3", "1", true, {6, 0, 3, 1}, {{66044, 6}, {66045, 0}, {66077, 61}}},
        {"14", "30", "1", "1", false, {14, 30, 1, 1}, {}},
        {"25", "300", "13", "x", true, {25, 44, 13, 0}, {{66044, 25}, {66045, 44}}},
    };
    server_host s;
    ASSERT_TRUE(s.start("datetime-server", 21121));
    HarnessHost *h = &s.h;
    for (const ok_case &c : cases) {
        SCOPED_TRACE(std::string(c.hour) + ":" + c.minute + " " + c.month + "/" + c.day +
                     (c.ticked ? " ticked" : " cleared"));
        ASSERT_TRUE(ok(h, "keylog clear"));
        ASSERT_TRUE(ok(h, "globals write 568 0705")) << "host clock 7:05";
        time_t now = time(NULL);
        struct tm before = *localtime(&now);
        ASSERT_TRUE(open_dialog(h, MENU_ID_UPDATE_DATETIME, CAPTION));
        now = time(NULL);
        struct tm after = *localtime(&now);
        EXPECT_EQ(get(h, 2004).text, "07");
        EXPECT_EQ(get(h, 2005).text, "05");
        std::string month = get(h, 2007).text, day = get(h, 2006).text;
        EXPECT_TRUE(month == two_digits(before.tm_mon + 1) || month == two_digits(after.tm_mon + 1))
            << "the PC's local month, got " << month;
        EXPECT_TRUE(day == two_digits(before.tm_mday) || day == two_digits(after.tm_mday))
            << "the PC's local day, got " << day;
        EXPECT_EQ(get(h, 2009).check, 1);

        /* the sync thread is held while the dialog is open */
        drain(s.rx);
        unsigned char buf[1024];
        EXPECT_LT(harness_udp_recv(s.rx, buf, sizeof buf, 1000, nullptr, nullptr), 0)
            << "no datagram while the dialog is open";

        ASSERT_TRUE(settext(h, 2004, c.hour));
        ASSERT_TRUE(settext(h, 2005, c.minute));
        ASSERT_TRUE(settext(h, 2007, c.month));
        ASSERT_TRUE(settext(h, 2006, c.day));
        if (!c.ticked)
            ASSERT_TRUE(click_to(h, 2009, 0));
        ASSERT_TRUE(click(h, 1));
        ASSERT_TRUE(dialog_gone(h));

        std::vector<unsigned char> d;
        ASSERT_TRUE(receive_type(s.rx, 112, &d)) << "the date/time datagram on the wire";
        ASSERT_EQ(d.size(), 800u);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(d[1 + i], c.bytes[i]) << "byte " << i + 1;
        ASSERT_TRUE(receive_type(s.rx, 1, &d) || receive_type(s.rx, 2, &d))
            << "the sync thread is let go after the dialog";
        /* apply date/time runs before the dialog ends, so the log is complete now */
        EXPECT_EQ(date_events(h), c.events);
    }
}

TEST(DatetimeE2E, EscLeavesItOpenCloseSendsNothing)
{
    server_host s;
    ASSERT_TRUE(s.start("datetime-esc", 21122));
    HarnessHost *h = &s.h;
    ASSERT_TRUE(ok(h, "keylog clear"));
    ASSERT_TRUE(open_dialog(h, MENU_ID_UPDATE_DATETIME, CAPTION));
    ASSERT_TRUE(ok(h, "dialog esc"));
    ASSERT_TRUE(settle(h, 2009)) << "the Esc command has been handled";
    std::string a;
    EXPECT_TRUE(ok(h, "dialog", &a)) << "Esc leaves the dialog open: " << a;
    ASSERT_TRUE(ok(h, "dialog close"));
    ASSERT_TRUE(dialog_gone(h)) << "a close request ends it";
    /* the cycle resumes; no date/time datagram comes among the next datagrams */
    unsigned char buf[1024];
    int data = 0, datetime = 0;
    for (int i = 0; i < 30; i++) {
        int n = harness_udp_recv(s.rx, buf, sizeof buf, T, nullptr, nullptr);
        ASSERT_EQ(n, 800);
        datetime += buf[0] == 112;
        data += buf[0] >= 1 && buf[0] <= 10;
    }
    EXPECT_EQ(datetime, 0);
    EXPECT_EQ(data, 30);
    EXPECT_TRUE(date_events(h).empty());
}

namespace {

std::vector<unsigned char> datagram(int type, const unsigned char *bytes = nullptr, size_t n = 0)
{
    std::vector<unsigned char> d(800, 0);
    d[0] = (unsigned char)type;
    if (bytes)
        memcpy(&d[1], bytes, n);
    return d;
}

/* Some socket of this machine is bound to the UDP port (the client's; no
   native receiver of these tests uses the client ports). */
bool udp_port_bound(uint16_t port)
{
    char want[8];
    snprintf(want, sizeof want, ":%04X", port);
    for (int waited = 0; waited < T; waited += 50) {
        std::string table = harness_read_file("/proc/net/udp");
        size_t at = 0;
        while ((at = table.find('\n', at)) != std::string::npos) {
            at++;
            /* "  sl  local_address ..." : the local address is the second column */
            size_t colon = table.find(':', at);
            size_t local = table.find_first_not_of(' ', colon + 1);
            if (colon == std::string::npos || local == std::string::npos)
                break;
            if (table.compare(local + 8, 5, want) == 0)
                return true;
        }
        harness_sleep_ms(50);
    }
    return false;
}

/* A client host, and a native sender standing in for its server. */
struct client_host {
    HarnessHost h;
    std::string dir;
    uint16_t port = 0;
    int marks = 0;

    bool start(const std::string &test, int socket_id, int time_switch)
    {
        port = harness_socketid_port((uint16_t)socket_id);
        return start_host(&h, test, host_ini(0, socket_id, time_switch), &dir) && startup_ran(&h);
    }
    void send(const std::vector<unsigned char> &d)
    {
        harness_udp_send(d.data(), d.size(), "127.255.255.255", port);
        harness_sleep_ms(30);
    }
    /* Sends a type 1 datagram with a position block of its own and waits until
       the client has written it: everything sent before has been handled. */
    bool mark(bool resend_until_seen = false)
    {
        unsigned char block[36];
        marks++;
        for (int i = 0; i < 36; i++)
            block[i] = (unsigned char)(marks * 37 + i);
        std::vector<unsigned char> d = datagram(1, block, 36);
        if (!resend_until_seen)
            send(d);
        for (int waited = 0; waited < T; waited += 100) {
            if (resend_until_seen) {
                send(datagram(105));
                send(d);
            }
            std::vector<unsigned char> raw;
            PosDeg p;
            if (harness_host_position(&h, &p, &raw) && raw.size() == 36 &&
                memcmp(raw.data(), block, 36) == 0)
                return true;
            harness_sleep_ms(70);
        }
        return false;
    }
};

} // namespace

TEST(DatetimeE2E, ClientsApplyOnlyWhenStartedWithTimeOn)
{
    struct client_case {
        const char *name;
        int time_switch;
        bool started; /* not started: the datagram comes before the first start datagram */
        unsigned char bytes[4];
        std::vector<key_event> events;
    };
    const client_case cases[] = {
        {"time-on", 1, true, {23, 59, 12, 31}, {{66044, 23}, {66045, 59}, {66077, 366}}},
        {"time-on-march", 1, true, {8, 15, 3, 1}, {{66044, 8}, {66045, 15}, {66077, 61}}},
        {"time-off", 0, true, {23, 59, 12, 31}, {}},
        {"not-started", 1, false, {23, 59, 12, 31}, {}},
    };
    int socket_id = 21123;
    for (const client_case &c : cases) {
        SCOPED_TRACE(c.name);
        client_host cl;
        ASSERT_TRUE(cl.start(std::string("client-") + c.name, socket_id++, c.time_switch));
        if (c.started) {
            ASSERT_TRUE(cl.mark(true)) << "the client is bound and started";
            ASSERT_TRUE(ok(&cl.h, "keylog clear"));
            cl.send(datagram(112, c.bytes, 4));
            ASSERT_TRUE(cl.mark()) << "the date/time datagram before the mark has been handled";
        } else {
            ASSERT_TRUE(udp_port_bound(cl.port)) << "the client's socket is bound";
            cl.send(datagram(112, c.bytes, 4));
            ASSERT_TRUE(cl.mark(true)) << "started after the date/time datagram";
        }
        EXPECT_EQ(date_events(&cl.h), c.events);
    }
}
