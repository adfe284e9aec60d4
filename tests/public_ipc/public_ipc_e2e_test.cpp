// A client of the IPC server's public protocol (public_ipc_client.exe)
// against simhost.exe with ipcserver.dll: it finds "UIPCMAIN" (else the main
// window), opens by the version variables, reads the live position, writes
// to a read-only variable and reads it back unchanged, writes the position
// and the host's poslog records the move; servers that leave the version
// variables 0, or answer late, fail its open; and the variables that stand
// for the host's state (clock, paused, slew mode, tick count, title) read it,
// and where they can be written, change it.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/fleet/fleet.h"

namespace {

struct client_run {
    bool ok;
    std::string out;
    double ms;   // the whole run, Wine's start included
};

struct public_host {
    fleet_host h;
    ~public_host() { harness_host_kill(&h.host); }
};

bool start(public_host *p, const char *name, std::string *why,
           const std::vector<std::string> &args = {})
{
    return fleet_start(&p->h, harness_test_dir(name), "host", "", HARNESS_MOD_IPC, false, why,
                       args) == 1;
}

// The client on the host's desktop, where its windows are.
client_run run_client(public_host *p, const std::vector<std::string> &steps)
{
    std::vector<std::string> args = {"--desktop", "simhost-" + std::to_string(p->h.win_pid)};
    args.insert(args.end(), steps.begin(), steps.end());
    client_run r;
    double t0 = harness_clock_ms();
    r.ok = fleet_wine_run(fleet_win32_file("tests/public_ipc/public_ipc_client.exe"), args, 120000,
                          &r.out) == 1;
    r.ms = harness_clock_ms() - t0;
    return r;
}

std::vector<std::string> lines_with(const std::string &out, const std::string &start)
{
    std::vector<std::string> v;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        std::string line = out.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, start.size(), start) == 0)
            v.push_back(line);
        at = end + 1;
    }
    return v;
}

// The data of each "| read OFF LEN HEX" line, in order.
std::vector<std::string> read_data(const std::string &out)
{
    std::vector<std::string> v;
    for (const std::string &l : lines_with(out, "| read ")) {
        size_t sp = l.rfind(' ');
        v.push_back(l.substr(sp + 1));
    }
    return v;
}

std::string hex(const std::vector<unsigned char> &b)
{
    return ctl_hex(b.data(), b.size());
}

std::string globals_position(public_host *p)
{
    std::vector<unsigned char> raw;
    EXPECT_EQ(fleet_position(&p->h, &raw), 1);
    return hex(raw);
}

bool option(public_host *p, const std::string &name, const std::string &value)
{
    std::string a;
    return harness_host_command(&p->h.host, "ipc option " + name + " " + value, &a) == 1;
}

void default_options(public_host *p)
{
    EXPECT_TRUE(option(p, "version", "10085"));
    EXPECT_TRUE(option(p, "build", "0"));
    EXPECT_TRUE(option(p, "simulator", "0xFADE0006"));
    EXPECT_TRUE(option(p, "late", "0"));
    EXPECT_TRUE(option(p, "uipc", "1"));
}

}  // namespace

TEST(PublicIpc, OpensReadsAndWritesByRecords)
{
    public_host p;
    std::string why;
    ASSERT_TRUE(start(&p, "public-ipc", &why)) << why;
    std::string before = globals_position(&p);

    PosDeg d = {47.5, -122.25, 812.5, 2.0, -10.0, 270.0};
    PosBlock b;
    pos_from_deg(&d, &b);
    std::vector<unsigned char> moved(POS_SIZE);
    pos_pack(&b, moved.data());
    std::string poslog = harness_cmd(&p.h.host, "poslog");
    int64_t next = harness_field_number(poslog, "next", -1);

    client_run r = run_client(&p, {"open", "read", "0x560", "36", "send",       //
                                   "write", "0x330A", "3412", "send",           //
                                   "read", "0x3304", "8", "send",               //
                                   "write", "0x560", hex(moved), "send",        //
                                   "read", "0x560", "36", "send", "close",      //
                                   "open", "read", "0x3304", "4", "read", "0x330A", "2", "send", "close"});
    ASSERT_TRUE(r.ok) << r.out;
    std::vector<std::string> windows = lines_with(r.out, "window ");
    ASSERT_EQ(windows.size(), 2u) << r.out;
    EXPECT_EQ(windows[0], "window class=UIPCMAIN");
    std::vector<std::string> opens = lines_with(r.out, "open ");
    ASSERT_EQ(opens.size(), 2u) << "the open's own write at 0x330A does not spoil the next open\n"
                                << r.out;
    for (const std::string &o : opens)
        EXPECT_EQ(o.find("open version=0x27650000 simulator=0xfade0006 tries="), 0u) << o;

    std::vector<std::string> data = read_data(r.out);
    ASSERT_EQ(data.size(), 5u) << r.out;
    EXPECT_EQ(data[0], before) << "the position read is the host's live block";
    EXPECT_EQ(data[1], "000065270600defa") << "the write to 0x330A did not take";
    EXPECT_EQ(data[2], hex(moved)) << "the position written reads back";
    EXPECT_EQ(data[3], "00006527");
    EXPECT_EQ(data[4], "defa") << "nor did the open's own word: 0xFADE is still there";
    EXPECT_EQ(lines_with(r.out, "sent answer=1").size(), 6u) << "every exchange answered as done\n"
                                                            << r.out;

    EXPECT_EQ(globals_position(&p), hex(moved)) << "the aircraft moved";
    char h[16];
    snprintf(h, sizeof h, "h=%08x", fleet_fnv1a(moved.data(), moved.size()));
    bool logged = false;
    for (int i = 0; i < 100 && !logged; i++) {
        poslog = harness_cmd(&p.h.host, "poslog " + std::to_string(next));
        for (const std::string &l : harness_data_lines(poslog))
            logged |= l.find(h) != std::string::npos;
        if (!logged)
            harness_sleep_ms(50);
    }
    EXPECT_TRUE(logged) << "the host's poslog records the move (" << h << ")\n" << poslog;
    PosDeg now;
    ASSERT_EQ(harness_host_position(&p.h.host, &now), 1);
    EXPECT_NEAR(now.lat, 47.5, 1e-6);
    EXPECT_NEAR(now.lon, -122.25, 1e-6);
    EXPECT_NEAR(now.alt, 812.5, 1e-3);
}

TEST(PublicIpc, FallsBackToTheMainWindowWithoutUipcmain)
{
    public_host p;
    std::string why;
    ASSERT_TRUE(start(&p, "public-ipc-main", &why)) << why;
    ASSERT_TRUE(option(&p, "uipc", "0"));
    client_run r = run_client(&p, {"open", "read", "0x560", "36"});
    ASSERT_TRUE(r.ok) << r.out;
    EXPECT_EQ(lines_with(r.out, "window ").at(0), "window class=FS98MAIN");
    ASSERT_EQ(read_data(r.out).size(), 1u) << r.out;
    EXPECT_EQ(read_data(r.out)[0], globals_position(&p));
    default_options(&p);
    r = run_client(&p, {"open"});
    EXPECT_TRUE(r.ok) << r.out;
    EXPECT_EQ(lines_with(r.out, "window ").at(0), "window class=UIPCMAIN") << "UIPCMAIN first";
}

// Old or foreign servers, made through the control channel: the open judges
// the version variables only.
TEST(PublicIpc, OpenGoesByTheVersionVariables)
{
    public_host p;
    std::string why;
    ASSERT_TRUE(start(&p, "public-ipc-versions", &why)) << why;
    struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> options;
        const char *expect;   // the open line's start, or the failure
    } cases[] = {
        {"defaults", {}, "open version=0x27650000 simulator=0xfade0006"},
        {"version 2.710", {{"version", "10000"}}, "open version=0x27100000 simulator=0xfade0006"},
        {"build 1", {{"build", "1"}}, "open version=0x27650001 simulator=0xfade0006"},
        {"simulator word 0", {{"simulator", "0"}}, "result fail the version variables read 0"},
        {"version 0", {{"version", "0"}}, "result fail the version variables read 0"},
        {"not 0xFADE", {{"simulator", "0xBEEF0006"}}, "result fail not the IPC server: 0xbeef0006"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &o : c.options)
            ASSERT_TRUE(option(&p, o.first, o.second));
        client_run r = run_client(&p, {"open"});
        std::string expect = c.expect;
        bool opens = expect.compare(0, 5, "open ") == 0;
        EXPECT_EQ(r.ok, opens) << r.out;
        EXPECT_NE(r.out.find(expect), std::string::npos) << r.out;
        if (expect.find("read 0") != std::string::npos)
            EXPECT_GE(r.ms, 500) << "it asked again for about half a second";
        default_options(&p);
    }
}

// The answer delay holds on "UIPCMAIN" too: a client that waits less fails
// its open, one that waits longer opens.
TEST(PublicIpc, LateAnswersOnUipcmain)
{
    public_host p;
    std::string why;
    ASSERT_TRUE(start(&p, "public-ipc-late", &why)) << why;
    ASSERT_TRUE(option(&p, "late", "1500"));
    client_run quick = run_client(&p, {"--timeout", "500", "open"});
    EXPECT_FALSE(quick.ok) << quick.out;
    EXPECT_NE(quick.out.find("window class=UIPCMAIN"), std::string::npos) << quick.out;
    EXPECT_NE(quick.out.find("result fail no answer within 500 ms"), std::string::npos) << quick.out;
    client_run patient = run_client(&p, {"--timeout", "5000", "open"});
    EXPECT_TRUE(patient.ok) << patient.out;
    EXPECT_GE(patient.ms, 3000) << "two late answers: the versions, the open's word";
    default_options(&p);
}

// What real add-ons read besides the position: each of these variables shows
// the host's state, slew mode and the clock change it when written, the rest
// stay as the host has them, and the tick count goes on.
TEST(PublicIpc, TheHostsStateVariables)
{
    public_host p;
    std::string why;
    ASSERT_TRUE(start(&p, "public-ipc-state", &why, {"--title", "Stand-in Skylane RG"})) << why;
    for (const char *k : {"key 66044 7", "key 66045 45", "key 65794"}) // 07:45, paused
        ASSERT_EQ(harness_status_line(harness_cmd(&p.h.host, k)).compare(0, 2, "ok"), 0) << k;
    std::vector<unsigned char> title(256, 0);
    memcpy(title.data(), "Stand-in Skylane RG", 19);

    client_run first = run_client(&p, {"open", "read", "0x238", "2", "read", "0x264", "2", "read",
                                       "0x5DC", "2", "read", "0x3D00", "256", "read", "0x310", "4"});
    ASSERT_TRUE(first.ok) << first.out;
    std::vector<std::string> d = read_data(first.out);
    ASSERT_EQ(d.size(), 5u) << first.out;
    EXPECT_EQ(d[0], "072d") << "hour 7, minute 45";
    EXPECT_EQ(d[1], "0100") << "paused";
    EXPECT_EQ(d[2], "0000") << "not in slew";
    EXPECT_EQ(d[3], hex(title)) << "--title";

    harness_sleep_ms(300); // at least 5 ticks of 18.2 a second
    client_run second = run_client(&p, {"open", "write", "0x5DC", "0100", "write", "0x238", "0e1e",
                                        "write", "0x264", "0000", "write", "0x3D00", "414200",
                                        "write", "0x310", "00000000", "send",
                                        "read", "0x5DC", "2", "read", "0x238", "2", "read", "0x264",
                                        "2", "read", "0x3D00", "256", "read", "0x310", "4"});
    ASSERT_TRUE(second.ok) << second.out;
    std::vector<std::string> e = read_data(second.out);
    ASSERT_EQ(e.size(), 5u) << second.out;
    EXPECT_EQ(e[0], "0100") << "slew mode on, as written";
    EXPECT_EQ(e[1], "0e1e") << "14:30, as written";
    EXPECT_EQ(e[2], "0100") << "paused cannot be written";
    EXPECT_EQ(e[3], hex(title)) << "nor the title";
    uint32_t before = (uint32_t)strtoul(d[4].c_str(), nullptr, 16);
    uint32_t after = (uint32_t)strtoul(e[4].c_str(), nullptr, 16);
    before = __builtin_bswap32(before); // the hex is in memory order, little-endian
    after = __builtin_bswap32(after);
    EXPECT_GT(after, before) << "the tick count goes on, and a write does not set it: " << d[4]
                             << " then " << e[4];

    std::string state = harness_cmd(&p.h.host, "state");
    EXPECT_EQ(harness_field_number(state, "slewed", -1), 1) << state;
    EXPECT_EQ(harness_field_number(state, "paused", -1), 1) << state;
    EXPECT_EQ(harness_field_number(state, "hour", -1), 14) << state;
    EXPECT_EQ(harness_field_number(state, "minute", -1), 30) << state;

    client_run off = run_client(&p, {"open", "write", "0x5DC", "0000", "send", "read", "0x5DC", "2"});
    ASSERT_TRUE(off.ok) << off.out;
    ASSERT_EQ(read_data(off.out).size(), 1u) << off.out;
    EXPECT_EQ(read_data(off.out)[0], "0000");
    EXPECT_EQ(harness_field_number(harness_cmd(&p.h.host, "state"), "slewed", -1), 0);
    ASSERT_EQ(harness_status_line(harness_cmd(&p.h.host, "key 65795")).compare(0, 2, "ok"), 0);
    client_run resumed = run_client(&p, {"open", "read", "0x264", "2"});
    ASSERT_EQ(read_data(resumed.out).size(), 1u) << resumed.out;
    EXPECT_EQ(read_data(resumed.out)[0], "0000") << "no longer paused";
}
