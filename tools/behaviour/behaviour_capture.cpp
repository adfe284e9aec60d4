/*
 * skyweave_behaviour_capture: what the two DLLs of one Win32 tree put on the
 * wire and on disk, written as files that two trees can be compared by.
 * tools/behaviour.sh runs it against an earlier revision's tree and against
 * this one; a restructuring that changes no behaviour gives identical files.
 *
 *   skyweave_behaviour_capture --out DIR      (the tree: $SKYWEAVE_WIN32_DIR)
 *
 * DIR/server-cycle.txt  the start datagram of the Start command and the 20 data
 *                       datagrams after it (two cycles, every data group on,
 *                       the IPC server's variable space filled with a pattern),
 *                       one line "type hex" each
 * DIR/config-server.ini the settings file after Config... OK on a server, with
 *                       boxes typed into and clicked
 * DIR/config-client.ini the same on a client after Defaults
 *
 * Every host runs with an old IPC server version, so that each start-up ends
 * with the version warning: answering it is the sign that a start-up is done.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

const int T = 60000;
const char VERSION_WARNING[] = "Warning: this version of Skyweave requires FSUIPC.DLL";
const unsigned MENU_START = 26379, MENU_CONFIG = 26372;
const uint16_t SOCKET_ID = 9811;

bool fail(const std::string &what)
{
    fprintf(stderr, "behaviour capture: %s\n", what.c_str());
    return false;
}

bool ok(HarnessHost *h, const std::string &line, std::string *answer = nullptr)
{
    std::string a;
    int r = harness_host_command(h, line, &a, T);
    if (answer)
        *answer = a;
    if (!r)
        fail(line + ": " + harness_status_line(a));
    return r == 1;
}

bool start_host(HarnessHost *h, const std::string &name, const std::string &ini, std::string *dir)
{
    if (!harness_make_folder(harness_test_dir("behaviour-" + name), "host", HARNESS_MOD_ALL,
                             ini.c_str(), dir))
        return fail("no host folder for " + name);
    if (!harness_host_start(h, *dir, {"--ipc-version", "10084", "--menu-delay", "200",
                                      "--view-delay", "400"}))
        return fail("the host " + name + " did not start");
    return true;
}

/* Answers the next message box with the button; its text into *text. */
bool answer_box(HarnessHost *h, const std::string &button, std::string *text)
{
    std::string a, seq;
    if (!ok(h, "msgbox wait 60000", &a))
        return false;
    harness_field(a, "text", text);
    harness_field(a, "seq", &seq);
    return ok(h, "msgbox answer " + button + " " + seq);
}

bool startup_ran(HarnessHost *h)
{
    std::string text;
    if (!answer_box(h, "ok", &text))
        return false;
    if (text.compare(0, strlen(VERSION_WARNING), VERSION_WARNING) != 0)
        return fail("expected the version warning, got: " + text);
    return true;
}

bool write_file(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return fail("cannot write " + path);
    bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && written;
}

std::string hex(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

/* A byte of its own for every variable offset, so that a piece read from the
   wrong place or into the wrong place of the datagram shows. */
uint8_t pattern(uint32_t offset)
{
    return (uint8_t)(offset * 7 + (offset >> 8) * 13 + (offset >> 16) * 29 + 1);
}

bool fill_ipc(HarnessHost *h, uint32_t from, uint32_t size)
{
    for (uint32_t at = from; at < from + size; at += 1024) {
        uint8_t bytes[1024];
        uint32_t n = from + size - at < 1024 ? from + size - at : 1024;
        for (uint32_t i = 0; i < n; i++)
            bytes[i] = pattern(at + i);
        if (!ok(h, "ipc write " + std::to_string(at) + " " + hex(bytes, n)))
            return false;
    }
    return true;
}

bool capture_server_cycle(const std::string &out)
{
    std::string ini = "[Settings]\r\nRole=1\r\nSocketID=" + std::to_string(SOCKET_ID) +
                      "\r\nBroadcastAddress=127.255.255.255\r\nInterval=5\r\nNonBlockingMode=1\r\n"
                      "Autostart=0\r\n[DataToHandle]\r\nPosition=1\r\nLandingLights=1\r\n"
                      "ControlSurfaces=1\r\nFrequencies=1\r\nAutopilot=1\r\nEngine1=1\r\n"
                      "Engine2=1\r\nEngine3=1\r\nEngine4=1\r\nClouds=1\r\nSpeeds=1\r\n"
                      "AllMeteo=1\r\nTime=1\r\n";
    int rx = harness_udp_receiver(harness_socketid_port(SOCKET_ID));
    if (rx < 0)
        return fail("no receiver on the sync port");
    HarnessHost h;
    std::string dir;
    bool good = start_host(&h, "server", ini, &dir);
    // The variable space the groups read: engines, surfaces, autopilot and the
    // blocks below 0x4000, and the five weather read areas.
    good = good && fill_ipc(&h, 0, 0x4000);
    for (uint32_t area : {0x540000u, 0x140000u, 0x240000u, 0x340000u, 0x440000u})
        good = good && fill_ipc(&h, area, 1024);
    good = good && ok(&h, "pos set 47.5 -122.25 512 2.5 -10 271") && startup_ran(&h);
    good = good && ok(&h, "command " + std::to_string(MENU_START));
    std::string lines;
    for (int n = 0; good && n < 21; n++) {
        uint8_t buffer[2000];
        int len = harness_udp_recv(rx, buffer, sizeof buffer, T, nullptr, nullptr);
        if (len < 0) {
            good = fail("datagram " + std::to_string(n) + " did not come");
            break;
        }
        lines += std::to_string(buffer[0]) + " " + hex(buffer, (size_t)len) + "\n";
    }
    harness_udp_close(rx);
    good = good && write_file(out + "/server-cycle.txt", lines);
    good = good && harness_host_close(&h) == 1;
    return good;
}

bool click(HarnessHost *h, int id)
{
    return ok(h, "dialog click " + std::to_string(id));
}

/* Clicks a check box or radio button and waits until its handler has run. */
bool click_to(HarnessHost *h, int id, int check)
{
    if (!click(h, id))
        return false;
    for (int waited = 0; waited < T; waited += 20) {
        std::string a, value;
        if (ok(h, "dialog get " + std::to_string(id), &a) &&
            harness_field(a, "check", &value) && value == std::to_string(check))
            return true;
        harness_sleep_ms(20);
    }
    return fail("control " + std::to_string(id) + " did not become " + std::to_string(check));
}

bool settext(HarnessHost *h, int id, const std::string &text)
{
    return ok(h, "dialog settext " + std::to_string(id) + " " + ctl_quote(text));
}

bool dialog_gone(HarnessHost *h)
{
    for (int waited = 0; waited < T; waited += 20) {
        std::string a;
        harness_host_command(h, "dialog", &a, T);
        if (harness_status_line(a).find("nodialog") != std::string::npos)
            return true;
        harness_sleep_ms(20);
    }
    return fail("the dialog stayed open");
}

bool open_config(HarnessHost *h)
{
    return ok(h, "command " + std::to_string(MENU_CONFIG)) &&
           ok(h, "dialog wait 60000 " + ctl_quote("Configuration..."));
}

/* A server's settings file with some keys missing (they are added at the end
   of their section), boxes typed into and clicked, OK. */
bool capture_config_server(const std::string &out)
{
    std::string ini = "[Settings]\r\nRole=1\r\nSocketID=" + std::to_string(SOCKET_ID + 1) +
                      "\r\nInterval=20\r\nPriority=1\r\nUseSlew=1\r\n[DataToHandle]\r\n"
                      "Position=1\r\nClouds=1\r\nEngine3=1\r\n";
    HarnessHost h;
    std::string dir;
    bool good = start_host(&h, "config-server", ini, &dir) && startup_ran(&h) && open_config(&h);
    good = good && settext(&h, 1008, "86645") && settext(&h, 1009, "7") &&
           settext(&h, 1010, "3") && settext(&h, 1048, "abc") && settext(&h, 1047, " 2500x ");
    good = good && click_to(&h, 1030, 1) && click_to(&h, 1000, 0) && click_to(&h, 1016, 1) &&
           click_to(&h, 1014, 1) && click_to(&h, 1028, 1) && click_to(&h, 1001, 1);
    good = good && click(&h, 1) && dialog_gone(&h) && startup_ran(&h);
    good = good && write_file(out + "/config-server.ini", harness_read_file(dir + "/skyweavemod.ini"));
    good = good && harness_host_close(&h) == 1;
    return good;
}

/* A client's settings file, Defaults (answered yes), a follow-me click, OK. */
bool capture_config_client(const std::string &out)
{
    std::string ini = "[Settings]\r\nRole=0\r\nSocketID=" + std::to_string(SOCKET_ID + 2) +
                      "\r\nBroadcastAddress=127.255.255.255\r\nUsePause=1\r\nForceUpdate=0\r\n"
                      "NonBlockingMode=0\r\nShowErrors=1\r\n[DataToHandle]\r\nTime=1\r\n";
    HarnessHost h;
    std::string dir, text;
    bool good = start_host(&h, "config-client", ini, &dir) && startup_ran(&h) && open_config(&h);
    good = good && click(&h, 4) && answer_box(&h, "yes", &text);
    good = good && click_to(&h, 1045, 1) && click_to(&h, 1049, 1) && click_to(&h, 1021, 1);
    good = good && click(&h, 1) && dialog_gone(&h) && startup_ran(&h);
    good = good && write_file(out + "/config-client.ini", harness_read_file(dir + "/skyweavemod.ini"));
    good = good && harness_host_close(&h) == 1;
    return good;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || strcmp(argv[1], "--out") != 0) {
        fprintf(stderr, "usage: skyweave_behaviour_capture --out DIR  (tree: $SKYWEAVE_WIN32_DIR)\n");
        return 2;
    }
    std::string out = argv[2];
    mkdir(out.c_str(), 0755);
    bool good = capture_server_cycle(out);
    good = capture_config_server(out) && good;
    good = capture_config_client(out) && good;
    return good ? 0 : 1;
}
