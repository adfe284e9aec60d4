// End to end, two stand-in hosts on this machine, both running the module,
// the data library and the stand-in IPC server: a value put into the server
// host's variable space for every data group turns up in the client host's
// variable space, carried by the server's read operations, the sync datagram
// and the client's write operations. Weather groups land at the write areas.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/ctl_text.h"
#include "tests/harness/harness.h"
#include "tests/support/data_group_offsets.h"

namespace {

// One piece as the variable spaces hold it: read at `from` on the server,
// written to `to` on the client.
struct e2e_piece {
    const char *group;
    uint32_t from, to, size;
};

enum { ENGINE4_FIRST = 8960 };

std::vector<e2e_piece> pieces()
{
    std::vector<e2e_piece> v = {
        {"LandingLights", 0x0D0C, 0x0D0C, 2},
        {"Frequencies", 0x034C, 0x034C, 63},
        {"Frequencies", 0x0C4E, 0x0C4E, 2},
        {"Speeds", 0x029C, 0x029C, 1},
        {"Speeds", 0x02B4, 0x02B4, 28},
        {"Speeds", 0x0330, 0x0330, 2},
    };
    for (const group_piece_ref &p : control_surfaces_pieces)
        v.push_back({"ControlSurfaces", p.offset, p.offset, p.size});
    v.push_back({"Autopilot", autopilot_piece.offset, autopilot_piece.offset, autopilot_piece.size});
    static const char *names[4] = {"Engine1", "Engine2", "Engine3", "Engine4"};
    for (int e = 0; e < 4; e++)
        for (int i = 0; i < (e == 0 ? ENGINE1_PIECE_COUNT : ENGINE_PIECE_COUNT); i++)
            if (!(e > 0 && i == ENGINE_SHARED_OFFSET_PIECE)) // one offset for all four engines
                v.push_back({names[e], engine_offset[e][i], engine_offset[e][i], engine_piece_size[i]});
    return v;
}

// The weather pieces with the sizes the sync datagram gives them.
std::vector<e2e_piece> weather_pieces()
{
    return {
        {"Clouds", 0x540000, 0x560000, 504},
        {"Clouds", 0x140000, 0x160000, 210},
        {"AllMeteo", 0x240000, 0x260000, 8},
        {"AllMeteo", 0x340000, 0x360000, 300},
        {"AllMeteo", 0x440000, 0x460000, 400},
    };
}

unsigned char pattern(uint32_t address)
{
    return (unsigned char)(((address * 131) ^ (address >> 8) ^ (address >> 16) ^ 0x5A) | 1);
}

std::vector<unsigned char> pattern_at(uint32_t from, uint32_t size)
{
    std::vector<unsigned char> v(size);
    for (uint32_t j = 0; j < size; j++)
        v[j] = pattern(from + j);
    return v;
}

// What the client should hold for a piece. The lights share datagram byte 38
// with engine 4, which is read after them on the server and written after
// them on the client: with both on, the lights' second byte on the client is
// engine 4's first byte.
std::vector<unsigned char> expected(const e2e_piece &p)
{
    std::vector<unsigned char> v = pattern_at(p.from, p.size);
    if (strcmp(p.group, "LandingLights") == 0)
        v[1] = pattern(ENGINE4_FIRST);
    return v;
}

std::string ini(int role, unsigned socket_id)
{
    char b[1024];
    snprintf(b, sizeof b,
             "[Settings]\n"
             "Role=%d\n"
             "Protocol=0\n"
             "BroadcastAddress=127.255.255.255\n"
             "SocketID=%u\n"
             "Interval=10\n"
             "NonBlockingMode=0\n"
             "MaxQueuedPackets=20\n"
             "Priority=1\n"
             "Autostart=%d\n"
             "UsePause=0\n"
             "UseSlew=0\n"
             "ForceUpdate=0\n"
             "ForceRain=0\n"
             "ShowErrors=0\n"
             "[DataToHandle]\n"
             "Position=1\n"
             "LandingLights=1\n"
             "ControlSurfaces=1\n"
             "Frequencies=1\n"
             "Autopilot=1\n"
             "Engine1=1\n"
             "Engine2=1\n"
             "Engine3=1\n"
             "Engine4=1\n"
             "Clouds=1\n"
             "Speeds=1\n"
             "AllMeteo=1\n"
             "Time=0\n",
             role, socket_id, role == 1 ? 1 : 0);
    return b;
}

bool ipc_read(HarnessHost *h, uint32_t offset, uint32_t size, std::vector<unsigned char> *out)
{
    std::string a;
    return harness_host_command(h, "ipc read " + std::to_string(offset) + " " + std::to_string(size),
                                &a) &&
           harness_answer_bytes(a, out);
}

bool ipc_write(HarnessHost *h, uint32_t offset, const std::vector<unsigned char> &bytes)
{
    std::string a;
    return harness_host_command(h, "ipc write " + std::to_string(offset) + " " +
                                       ctl_hex(bytes.data(), bytes.size()),
                                &a);
}

bool start_host(HarnessHost *h, const std::string &parent, const char *name, const std::string &text,
                std::string *why)
{
    std::string dir;
    if (!harness_make_folder(parent, name, HARNESS_MOD_ALL, text.c_str(), &dir)) {
        *why = std::string("cannot make the folder of ") + name;
        return false;
    }
    if (!harness_host_start(h, dir, {"--menu-delay", "300", "--view-delay", "500"})) {
        *why = std::string("the host did not start: ") + name;
        return false;
    }
    std::string a;
    if (!harness_host_command(h, "wait view 30000", &a)) {
        *why = std::string("no view window in ") + name + ": " + a;
        return false;
    }
    return true;
}

// The client follows once a start datagram reaches it, as the server's Start
// command would send it.
bool send_start(uint16_t port)
{
    std::vector<unsigned char> d(800, 0);
    d[0] = 105;
    return harness_udp_send(d.data(), d.size(), "127.255.255.255", port) == 800;
}

} // namespace

TEST(DataGroupsEndToEnd, EveryGroupReachesTheClient)
{
    unsigned socket_id = 0x5000 + (unsigned)(getpid() % 0x2000);
    uint16_t port = harness_socketid_port((uint16_t)socket_id);
    std::string parent = harness_test_dir("datalib_e2e");

    // the server's variable space holds the values before anything runs
    HarnessHost server, client;
    std::string why;
    ASSERT_TRUE(start_host(&client, parent, "client", ini(0, socket_id), &why)) << why;
    ASSERT_TRUE(start_host(&server, parent, "server", ini(1, socket_id), &why)) << why;
    std::vector<e2e_piece> all = pieces();
    std::vector<e2e_piece> weather = weather_pieces();
    all.insert(all.end(), weather.begin(), weather.end());
    for (const e2e_piece &p : all)
        ASSERT_TRUE(ipc_write(&server, p.from, pattern_at(p.from, p.size))) << p.group;

    // start the client, and keep the server's weather change raised until
    // the weather has arrived: it is sent only when the host reports a change
    std::vector<bool> arrived(all.size(), false);
    size_t missing = all.size();
    double start = harness_clock_ms();
    while (missing > 0 && harness_clock_ms() - start < 90000) {
        send_start(port);
        harness_cmd(&server, "weather raise");
        harness_sleep_ms(300);
        for (size_t i = 0; i < all.size(); i++) {
            if (arrived[i])
                continue;
            std::vector<unsigned char> got;
            if (ipc_read(&client, all[i].to, all[i].size, &got) && got == expected(all[i])) {
                arrived[i] = true;
                missing--;
            }
        }
    }
    for (size_t i = 0; i < all.size(); i++)
        EXPECT_TRUE(arrived[i]) << all[i].group << " piece at 0x" << std::hex << all[i].from
                                << " did not reach the client at 0x" << all[i].to;

    // the weather went to the write areas; the client's stand-in server
    // feeds its read areas from them, and nothing else wrote there
    for (const e2e_piece &p : weather) {
        std::vector<unsigned char> read_area;
        ASSERT_TRUE(ipc_read(&client, p.from, p.size, &read_area));
        EXPECT_EQ(read_area, pattern_at(p.from, p.size)) << "mirror of " << p.group;
    }
    std::string a;
    EXPECT_TRUE(harness_host_command(&server, "ipc count", &a));
    EXPECT_GT(harness_field_number(a, "count", 0), 0) << "the server read through the library";
    harness_host_close(&server);
    harness_host_close(&client);
}
