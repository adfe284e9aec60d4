// Host folders from settings tables, starting hosts until their start-up
// sequence has run, and the small control-channel wrappers the hardening
// tests and benchmarks use (see fleet.h).
#include "tests/fleet/fleet.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Builds a host's INI text from a settings table, brings the host up in a folder of its own, and
// then drives it with text commands whose answers are parsed here. A test fills fleet_settings,
// gives fleet_ini's result to fleet_start, and hands the resulting fleet_host to the other calls,
// which reach the program through its host member. Settings are merged by key: a later value
// replaces an earlier one in place, so a key is written once and keeps its first position.
static void put(std::vector<std::pair<std::string, std::string>> *keys, const std::string &k,
                const std::string &v)
{
    for (auto &kv : *keys)
        if (kv.first == k) {
            kv.second = v;
            return;
        }
    keys->push_back({k, v});
}

void fleet_set(fleet_settings *s, const std::string &key, const std::string &value)
{
    put(&s->keys, key, value);
}

static fleet_settings base(int role, uint16_t socket_id)
{
    fleet_settings s;
    s.role = role;
    s.socket_id = socket_id;
    return s;
}

fleet_settings fleet_server(uint16_t socket_id)
{
    return base(1, socket_id);
}

fleet_settings fleet_client(uint16_t socket_id)
{
    return base(0, socket_id);
}

static const char *group_keys[] = {"Position", "LandingLights", "ControlSurfaces", "Frequencies",
                                   "Autopilot", "Engine1", "Engine2", "Engine3", "Engine4",
                                   "Clouds", "Speeds", "AllMeteo", "Time"};

// Overrides are merged into the defaults before anything is printed, so a test's Autostart=1
// replaces the base 0 instead of adding a second line. Values go out as given, without escaping.
std::string fleet_ini(const fleet_settings &s)
{
    std::vector<std::pair<std::string, std::string>> keys = {
        {"Role", std::to_string(s.role)},
        {"Protocol", "0"},
        {"BroadcastAddress", "127.255.255.255"},
        {"SocketID", std::to_string(s.socket_id)},
        {"Interval", "20"},
        {"NonBlockingMode", "1"},
        {"MaxQueuedPackets", "0"},
        {"Priority", "2"},
        {"ShowErrors", "0"},
        {"Autostart", "0"},
    };
    for (auto &kv : s.keys)
        put(&keys, kv.first, kv.second);
    // Starts empty, so without all_groups only the switches named in s.groups are written. With
    // it, the overrides still come last, and Clouds=0 beats the 1 set here.
    std::vector<std::pair<std::string, std::string>> groups;
    if (s.all_groups)
        for (const char *g : group_keys)
            groups.push_back({g, "1"});
    for (auto &kv : s.groups)
        put(&groups, kv.first, kv.second);
    std::string t = "[Settings]\n";
    for (auto &kv : keys)
        t += kv.first + "=" + kv.second + "\n";
    if (!groups.empty()) {
        t += "[DataToHandle]\n";
        for (auto &kv : groups)
            t += kv.first + "=" + kv.second + "\n";
    }
    return t;
}

// The offset 10 is the length of "start pid=". The first such line counts, and 0 means the log has
// none.
static unsigned long windows_pid_of(const std::string &dir)
{
    std::string log = harness_read_file(dir + "/simhost.log");
    size_t at = log.find("start pid=");
    return at == std::string::npos ? 0 : strtoul(log.c_str() + at + 10, nullptr, 10);
}

// Success means that the view window came, not that start-up was free of reports: an open message
// box or a menu that never appeared still gives 1, so callers check fleet_boxes themselves. When
// the wait for the view fails, the host has already been started and is not ended here; the caller
// has to kill it.
int fleet_start(fleet_host *h, const std::string &parent, const std::string &name,
                const std::string &ini, unsigned modules, bool flight, std::string *why,
                const std::vector<std::string> &extra_args)
{
    h->name = name;
    if (!harness_make_folder(parent, name, modules, ini.empty() ? nullptr : ini.c_str(), &h->dir)) {
        *why = name + ": cannot make the host folder under " + parent;
        return 0;
    }
    std::vector<std::string> args = {"--menu-delay", "300", "--view-delay", "500"};
    if (flight)
        args.push_back("--flight");
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    if (!harness_host_start(&h->host, h->dir, args)) {
        *why = name + ": the host did not start (" + harness_read_file(h->dir + "/simhost.out") + ")";
        return 0;
    }
    std::string a;
    if (!harness_host_command(&h->host, "wait view 60000", &a)) {
        *why = name + ": no view window: " + a;
        return 0;
    }
    if (modules & HARNESS_MOD_SKYWEAVE) {
        // The menu timer installs the Skyweave menu; the start-up timer's
        // next tick after the view window runs the start-up sequence.
        bool menu = false;
        // At most 300 looks with 100 ms between them, so about 30 s plus the time of the commands.
        // Running out of looks is not treated as a failure.
        for (int i = 0; i < 300 && !menu; i++) {
            menu = harness_cmd(&h->host, "menu dump").find("Sta&rt") != std::string::npos;
            if (!menu && !fleet_boxes(h).empty())
                break;  // a start-up report holds the UI thread; the caller looks at it
            if (!menu)
                harness_sleep_ms(100);
        }
    }
    harness_sleep_ms(2000);
    // Neither lookup can fail the start: a process that is not found leaves -1 in linux_pid, and a
    // log without the line leaves 0 in win_pid.
    h->linux_pid = fleet_linux_pid(h->host.pid);
    h->win_pid = windows_pid_of(h->dir);
    return 1;
}

std::string fleet_boxes(fleet_host *h)
{
    std::string a = harness_cmd(&h->host, "msgbox list");
    std::string out;
    // Both marks are needed: a box that has been answered but is still closing is not reported.
    for (const std::string &l : harness_data_lines(a))
        if (l.find("open=1") != std::string::npos && l.find("answered=no") != std::string::npos)
            out += l + "\n";
    return out;
}

int fleet_ping(fleet_host *h)
{
    std::string a;
    return harness_host_command(&h->host, "ping", &a, 20000) &&
           a.find("pong") != std::string::npos;
}

int fleet_menu(fleet_host *h, int id)
{
    std::string a;
    return harness_host_command(&h->host, "command " + std::to_string(id), &a);
}

int fleet_position(fleet_host *h, std::vector<unsigned char> *raw)
{
    return fleet_globals(h, POS_OFFSET, POS_SIZE, raw);
}

// Latitude and longitude are sent with seven decimals, about a centimetre of latitude, and the
// rest with three. The host therefore gets rounded values, and a test that compares bytes should
// read the server's block back rather than compute it from its own doubles.
int fleet_pos_set(fleet_host *h, double lat, double lon, double alt, double pitch, double bank,
                  double heading)
{
    char b[256];
    snprintf(b, sizeof b, "pos set %.7f %.7f %.3f %.3f %.3f %.3f", lat, lon, alt, pitch, bank,
             heading);
    std::string a;
    return harness_host_command(&h->host, b, &a);
}

// The offset is sent in decimal and the data as hex. Unlike a read, a write goes out as one
// command whatever its size.
int fleet_ipc_write(fleet_host *h, uint32_t offset, const std::vector<unsigned char> &bytes)
{
    std::string a;
    return harness_host_command(&h->host,
                                "ipc write " + std::to_string(offset) + " " +
                                    ctl_hex(bytes.data(), bytes.size()),
                                &a);
}

// Reads in pieces: an answer line holds at most about 1000 bytes of hex.
static int read_pieces(fleet_host *h, const char *verb, uint32_t offset, uint32_t size,
                       std::vector<unsigned char> *out)
{
    // Cleared first and then filled piece by piece, so after a failure it may hold the leading
    // pieces only; use it only when the result is 1.
    out->clear();
    for (uint32_t at = 0; at < size; at += 512) {
        // The last piece takes what is left: 1300 bytes are read as 512, 512 and 276. A size of 0
        // sends no command and succeeds with an empty result.
        uint32_t n = size - at < 512 ? size - at : 512;
        std::string a;
        std::vector<unsigned char> part;
        // A piece of the wrong length fails the whole read, since appending it would shift every
        // byte after it.
        if (!harness_host_command(&h->host,
                                  std::string(verb) + " read " + std::to_string(offset + at) + " " +
                                      std::to_string(n),
                                  &a) ||
            !harness_answer_bytes(a, &part) || part.size() != n)
            return 0;
        out->insert(out->end(), part.begin(), part.end());
    }
    return 1;
}

int fleet_ipc_read(fleet_host *h, uint32_t offset, uint32_t size, std::vector<unsigned char> *out)
{
    return read_pieces(h, "ipc", offset, size, out);
}

int fleet_globals(fleet_host *h, uint32_t offset, uint32_t size, std::vector<unsigned char> *out)
{
    return read_pieces(h, "globals", offset, size, out);
}

int64_t fleet_state_field(fleet_host *h, const std::string &key, int64_t fallback)
{
    return harness_field_number(harness_cmd(&h->host, "state"), key, fallback);
}

// The xor comes before the multiplication, as FNV-1a requires, and the 32-bit wraparound is part
// of the hash. Empty input gives the start value 2166136261, not 0.
uint32_t fleet_fnv1a(const unsigned char *p, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

// The type is byte 0, the position block starts at byte 1, and all bytes not set here stay 0. The
// mark is copied in the machine's own byte order, which is also how fleet_wait_mark reads it back.
std::vector<unsigned char> fleet_make_datagram(uint8_t type, uint32_t mark, uint8_t weather)
{
    std::vector<unsigned char> d(800, 0);
    d[0] = type;
    memcpy(&d[1], &mark, 4);
    d[798] = weather;
    return d;
}

// Looks at least once, even with a timeout of 0. A failed read counts as "not yet" and is tried
// again until the time is up.
int fleet_wait_mark(fleet_host *h, uint32_t mark, int timeout_ms)
{
    double end = harness_clock_ms() + timeout_ms;
    do {
        std::vector<unsigned char> p;
        uint32_t got;
        if (fleet_position(h, &p)) {
            memcpy(&got, p.data(), 4);
            if (got == mark)
                return 1;
        }
        harness_sleep_ms(50);
    } while (harness_clock_ms() < end);
    return 0;
}

// Sends again after every 300 ms without the mark, because a datagram may be lost or arrive before
// the client listens; 100 tries take about 30 s. The mark must differ from what the client's block
// already starts with, or the first look succeeds whether or not the datagram had any effect.
int fleet_native_start(fleet_host *client, uint16_t port, uint32_t mark, const char *src_ip)
{
    std::vector<unsigned char> d = fleet_make_datagram(105, mark);
    for (int i = 0; i < 100; i++) {
        harness_udp_send(d.data(), d.size(), "127.255.255.255", port, src_ip);
        if (fleet_wait_mark(client, mark, 300))
            return 1;
    }
    return 0;
}

std::vector<std::pair<std::string, std::string>> fleet_keylog(fleet_host *h, uint32_t from)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::string a = harness_cmd(&h->host, "keylog " + std::to_string(from));
    // A line without one of the fields still gives a pair, with an empty string in that place, so
    // the order and number of events are kept.
    for (const std::string &l : harness_data_lines(a)) {
        std::string name, tid;
        size_t n = l.find("name="), t = l.find("tid=");
        if (n != std::string::npos)
            name = l.substr(n + 5, l.find(' ', n) == std::string::npos ? std::string::npos : l.find(' ', n) - n - 5);
        // When no space follows the tid, the count comes out huge and substr stops at the end of
        // the line.
        if (t != std::string::npos)
            tid = l.substr(t + 4, l.find(' ', t) - t - 4);
        out.push_back({name, tid});
    }
    return out;
}

int fleet_command_box(fleet_host *h, int id, const std::string &text, int timeout_ms)
{
    if (!fleet_menu(h, id))
        return 0;
    double end = harness_clock_ms() + timeout_ms;
    // A box with another text is left unanswered and the wait goes on, so an unexpected report
    // stays visible to fleet_boxes.
    while (harness_clock_ms() < end) {
        std::string a;
        if (harness_host_command(&h->host, "msgbox wait 1000", &a, 10000) &&
            a.find(text) != std::string::npos) {
            // The sequence number ties both the answer and the check for closing to this one box,
            // so other boxes are not mistaken for it.
            std::string seq;
            harness_field(a, "seq", &seq);
            harness_cmd(&h->host, "msgbox answer ok " + seq);
            // until the box has gone, so that the next look finds none open
            while (harness_clock_ms() < end &&
                   harness_cmd(&h->host, "msgbox list").find("seq=" + seq + " kind=msgbox open=1") !=
                       std::string::npos)
                harness_sleep_ms(50);
            // Also reached when the time runs out while the box is closing: it was found and the
            // answer was sent.
            return 1;
        }
    }
    return 0;
}
