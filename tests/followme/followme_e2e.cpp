// The follow-me end-to-end tests' shared pieces (see followme_e2e.h).
#include "tests/followme/followme_e2e.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

// Drives a simulator host process for the follow-me tests and stands in for the server that host
// listens to. The client's options become INI text, the host starts from a folder holding it, and
// datagrams then go to the port derived from the same socket id. Progress is seen only from
// outside: control commands read back the globals block, the key log, the pause and slew state and
// the menu. A test therefore runs client_start first, then start_sync, then sends or reads, and
// close_host last, since that drops the control connection the other helpers use.
std::string client_ini(const client_options &o)
{
    char b[1024];
    snprintf(b, sizeof b,
             "[Settings]\n"
             "Role=0\n"
             "Protocol=0\n"
             "BroadcastAddress=127.255.255.255\n"
             "SocketID=%u\n"
             "Interval=%u\n"
             "NonBlockingMode=%u\n"
             "MaxQueuedPackets=20\n"
             "Priority=1\n"
             "UsePause=%u\n"
             "UseSlew=%u\n"
             "ForceUpdate=%u\n"
             "ForceEvery=%u\n"
             "ForceRate=%u\n"
             "ForceRain=%u\n"
             "ShowErrors=0\n"
             "[DataToHandle]\n"
             "Position=1\n"
             "LandingLights=0\n"
             "Clouds=%u\n"
             "AllMeteo=%u\n",
             (unsigned)o.socket_id, o.Interval, o.NonBlockingMode, o.UsePause, o.UseSlew, o.ForceUpdate,
             o.ForceEvery, o.ForceRate, o.ForceRain, o.Clouds, o.AllMeteo);
    return b;
}

int client_start(client_host *c, const std::string &name, const client_options &o, std::string *why)
{
    // Options and port are stored before anything can fail; the port must come from the same
    // socket_id that goes into the INI, or datagrams would miss the client.
    c->options = o;
    c->port = harness_socketid_port(o.socket_id);
    std::string parent = harness_test_dir(name);
    std::string ini = client_ini(o);
    if (!harness_make_folder(parent, "client", o.modules, ini.c_str(), &c->dir)) {
        *why = "cannot make the host folder";
        return 0;
    }
    if (!harness_host_start(&c->host, c->dir, {"--menu-delay", "300", "--view-delay", "500"})) {
        *why = "the host did not start";
        return 0;
    }
    std::string a;
    if (!harness_host_command(&c->host, "wait view 30000", &a)) {
        *why = "no view window: " + a;
        return 0;
    }
    // The aircraft at TEST_ALTITUDE from the start, as every datagram's
    // position block will have it: a rain check made before the first
    // position block is applied sees the same altitude.
    int32_t alt = TEST_ALTITUDE;
    if (!harness_host_command(&c->host, "globals write 1396 " + ctl_hex(&alt, 4), &a)) {
        *why = "cannot set the altitude: " + a;
        return 0;
    }
    // The start-up timer ticks once a second; after the view window exists
    // its next tick runs the start-up sequence.
    harness_sleep_ms(2500);
    return 1;
}

std::vector<unsigned char> make_datagram(uint8_t type, uint32_t mark, uint8_t weather)
{
    // Everything not set below stays zero. The position block starts at byte 1, so its altitude at
    // offset 20 lands at byte 21 of the datagram.
    std::vector<unsigned char> d(800, 0);
    d[0] = type;
    memcpy(&d[1], &mark, 4);         // low word of the latitude
    int32_t alt = TEST_ALTITUDE;
    memcpy(&d[1 + 20], &alt, 4);     // globals 1396
    d[798] = weather;
    return d;
}

// The datagram must already hold at least 541 bytes. At most 21 layers fit: the last one's rain
// word takes bytes 502 and 503 of the 504-byte area.
void put_clouds(std::vector<unsigned char> *d, int layers, uint16_t level, uint16_t rain)
{
    unsigned char *area = &(*d)[37];
    memset(area, 0, 504);
    // The count is stored less one, so two layers give 1 and zero layers give -1.
    int16_t count = (int16_t)(layers - 1);
    memcpy(area + 2, &count, 2);
    for (int i = 0; i < layers; i++) {
        memcpy(area + 4 + 24 * i, &level, 2);
        memcpy(area + 22 + 24 * i, &rain, 2);
    }
}

int send_datagram(const client_host &c, const std::vector<unsigned char> &d)
{
    // A partly sent datagram counts as a failure too.
    return harness_udp_send(d.data(), d.size(), "127.255.255.255", c.port) == (int)d.size();
}

static int mark_applied(client_host *c, uint32_t mark)
{
    std::vector<unsigned char> raw;
    PosDeg deg;
    // A failed or short read means not applied yet, so the polling callers simply try again.
    if (!harness_host_position(&c->host, &deg, &raw) || raw.size() < 4)
        return 0;
    uint32_t seen;
    memcpy(&seen, raw.data(), 4);
    return seen == mark;
}

// The mark must differ from the one already in the globals block; otherwise the first poll
// succeeds before this datagram has been handled.
int send_and_wait_applied(client_host *c, const std::vector<unsigned char> &d, uint32_t mark)
{
    if (!send_datagram(*c, d))
        return 0;
    // Sent once, then polled for about 15 seconds (300 times 50 ms) plus the time the queries
    // take.
    for (int i = 0; i < 300; i++) {
        if (mark_applied(c, mark))
            return 1;
        harness_sleep_ms(50);
    }
    return 0;
}

int start_sync(client_host *c, uint32_t mark)
{
    std::vector<unsigned char> start = make_datagram(105, mark);
    // UDP gives no sign of a lost datagram, so the start is repeated after every six polls, about
    // 300 ms, for up to 100 rounds.
    for (int i = 0; i < 100; i++) {
        if (!send_datagram(*c, start))
            return 0;
        for (int j = 0; j < 6; j++) {
            harness_sleep_ms(50);
            if (mark_applied(c, mark))
                return 1;
        }
    }
    return 0;
}

std::vector<key_entry> keylog(client_host *c, uint32_t from)
{
    std::vector<key_entry> out;
    std::string a;
    // A failed command gives an empty list, which callers cannot tell from a log without entries.
    if (!harness_host_command(&c->host, "keylog " + std::to_string(from), &a))
        return out;
    for (const std::string &line : harness_data_lines(a)) {
        key_entry e;
        // Read only after a successful parse; a field missing from the line leaves the entry's
        // default.
        int64_t n;
        std::string t;
        if (ctl_field_number(line, "seq", &n))
            e.seq = (uint32_t)n;
        if (ctl_field(line, "t", &t))
            e.t = atof(t.c_str());
        if (ctl_field_number(line, "tid", &n))
            e.tid = (unsigned long)n;
        if (ctl_field_number(line, "event", &n))
            e.event = (uint32_t)n;
        ctl_field(line, "name", &e.name);
        out.push_back(e);
    }
    return out;
}

std::vector<key_entry> wait_keys(client_host *c, size_t n, int timeout_ms)
{
    std::vector<key_entry> log;
    // Only the sleeps count towards the timeout. When it runs out the shorter log is returned, so
    // callers must check its size.
    for (int waited = 0;; waited += 50) {
        log = keylog(c);
        if (log.size() >= n || waited >= timeout_ms)
            return log;
        harness_sleep_ms(50);
    }
}

std::string names(const std::vector<key_entry> &log, size_t from, size_t count)
{
    std::string out;
    // Subtracting from i avoids overflow: with from 2 and the default count, from + count would
    // wrap to 1 and nothing would be listed.
    for (size_t i = from; i < log.size() && i - from < count; i++)
        out += (out.empty() ? "" : " ") + log[i].name;
    return out;
}

size_t key_count(client_host *c)
{
    return keylog(c).size();
}

int host_state(client_host *c, int *paused, int *slewed)
{
    std::string a;
    if (!harness_host_command(&c->host, "state", &a))
        return 0;
    *paused = (int)harness_field_number(a, "paused", -1);
    *slewed = (int)harness_field_number(a, "slewed", -1);
    // A field absent from the answer was read as -1 and makes the call fail.
    return *paused >= 0 && *slewed >= 0;
}

uint16_t test_socket_id(int index)
{
    // Low byte at least 0x20 keeps the port above 8000; 0x73 in the high byte
    // is this group's own.
    return (uint16_t)(0x7320 + index);
}

int close_host(client_host *c, int timeout_ms)
{
    std::string a;
    if (!harness_host_command(&c->host, "close", &a))
        return 0;
    // Our end of the control connection goes too, so that the host's channel
    // thread sees the end at once instead of waiting out its own timeout.
    if (c->host.sock >= 0) {
        close(c->host.sock);
        // Matches the check above, so the same descriptor number is not closed again after the
        // system has reused it.
        c->host.sock = -1;
    }
    int status = -1;
    if (!harness_host_wait_exit(&c->host, timeout_ms, &status))
        return 0;
    return status == 0;
}

int menu_has_command(client_host *c, uint32_t id)
{
    for (int waited = 0; waited < 30000; waited += 100) {
        std::string a;
        if (!harness_host_command(&c->host, "menu dump", &a))
            return 0;
        // The spaces on both sides keep id 12 from matching 123 or 312.
        if (a.find(" id=" + std::to_string(id) + " ") != std::string::npos)
            return 1;
        harness_sleep_ms(100);
    }
    return 0;
}
