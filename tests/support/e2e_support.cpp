// Shared pieces of the end-to-end tests (see e2e_support.h).
#include "tests/support/e2e_support.h"

#include <stdio.h>
#include <unistd.h>

// These helpers drive a host through its control channel and over UDP loopback. A test derives a
// socket id, writes it into the ini text, starts the host, sends a patterned datagram to that id,
// then polls the host's position block, key log or message boxes. The same k must go to the
// datagram and to the expected block. The polling waits return false on timeout, leaving the
// verdict to the test.
uint16_t e2e_socket_id(int group, int k)
{
    // Process id 1000 with k 2 gives 3002 & 0x7F = 0x3A, so low is 0xBA; group 5 makes high 0x54
    // and the id 0x54BA. Bits 7 and 8 of k go into high, so within one process and group, k from 0
    // to 511 never repeats an id.
    unsigned low = 0x80 | ((unsigned)(getpid() * 3 + k) & 0x7F);
    unsigned high = 0x40 + (unsigned)(group & 0x0F) * 4 + (unsigned)(k >> 7 & 3);
    return (uint16_t)(low | (high << 8));
}

std::string e2e_ini(uint16_t socket_id, const std::string &settings_lines,
                    const std::string &data_lines)
{
    // settings_lines must be empty or end in a newline, since the next section header is appended
    // directly to it.
    return "[Settings]\nSocketID=" + std::to_string(socket_id) +
           "\nBroadcastAddress=127.255.255.255\n" + settings_lines + "[DataToHandle]\n" +
           data_lines;
}

int e2e_start(HarnessHost *h, const std::string &test, const std::string &name, unsigned modules,
              const char *ini, const std::vector<std::string> &extra)
{
    std::string dir;
    if (!harness_make_folder(harness_test_dir(test + "-" + name), "host", modules, ini, &dir))
        return 0;
    std::vector<std::string> args = {"--menu-delay", "200", "--view-delay", "400"};
    args.insert(args.end(), extra.begin(), extra.end());
    return harness_host_start(h, dir, args);
}

std::vector<uint8_t> e2e_position(int k)
{
    std::vector<uint8_t> b(36);
    // The cast wraps modulo 256: k 3 at i 35 gives 287, stored as 31. As 37 is odd, any two k
    // below 256 differ in every byte.
    for (int i = 0; i < 36; i++)
        b[i] = (uint8_t)(k * 37 + i * 5 + 1);
    return b;
}

std::vector<uint8_t> e2e_datagram(uint8_t type, int k, size_t size)
{
    std::vector<uint8_t> d(size, 0);
    if (size > 0)
        d[0] = type;
    std::vector<uint8_t> p = e2e_position(k);
    // Short datagrams cut the block off: size 10 carries only its first nine bytes.
    for (size_t i = 0; i < 36 && i + 1 < size; i++)
        d[i + 1] = p[i];
    return d;
}

int e2e_send(uint16_t socket_id, const std::vector<uint8_t> &datagram)
{
    return harness_udp_send(datagram.data(), datagram.size(), "127.255.255.255",
                            harness_socketid_port(socket_id));
}

std::vector<uint8_t> e2e_globals_position(HarnessHost *h)
{
    std::vector<unsigned char> bytes;
    harness_answer_bytes(harness_cmd(h, "globals read 1376 36"), &bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool e2e_wait_position(HarnessHost *h, const std::vector<uint8_t> &block, int timeout_ms)
{
    double until = harness_clock_ms() + timeout_ms;
    // The deadline is tested before each read, so a timeout of zero returns false without asking
    // the host.
    while (harness_clock_ms() < until) {
        if (e2e_globals_position(h) == block)
            return true;
        harness_sleep_ms(10);
    }
    return false;
}

int e2e_key_count(HarnessHost *h, const std::string &name)
{
    int n = 0;
    for (const std::string &l : harness_data_lines(harness_cmd(h, "keylog 0 100000"))) {
        std::string v;
        if (ctl_field(l, "name", &v) && v == name)
            n++;
    }
    return n;
}

int e2e_wait_box(HarnessHost *h, std::string *text, std::string *icon, std::string *title,
                 std::string *owner, int timeout_ms)
{
    std::string a;
    // The command gets ten seconds more than the host's own wait, so the host's answer can arrive
    // before this side gives up.
    if (!harness_host_command(h, "msgbox wait " + std::to_string(timeout_ms), &a,
                              timeout_ms + 10000))
        return 0;
    if (text)
        harness_field(a, "text", text);
    if (icon)
        harness_field(a, "icon", icon);
    if (title)
        harness_field(a, "title", title);
    if (owner)
        harness_field(a, "owner", owner);
    return 1;
}

std::vector<std::string> e2e_box_texts(HarnessHost *h)
{
    std::vector<std::string> out;
    for (const std::string &l : harness_data_lines(harness_cmd(h, "msgbox all"))) {
        std::string v;
        ctl_field(l, "text", &v);
        // Pushed even when the line has no text field, because e2e_wait_box_count counts boxes by
        // these entries.
        out.push_back(v);
    }
    return out;
}

bool e2e_wait_box_count(HarnessHost *h, size_t n, int timeout_ms)
{
    double until = harness_clock_ms() + timeout_ms;
    while (harness_clock_ms() < until) {
        if (e2e_box_texts(h).size() >= n)
            return true;
        harness_sleep_ms(50);
    }
    return false;
}

std::string e2e_report_of(const std::string &text)
{
    int code;
    char function[64], routine[64];
    // Each width of 63 leaves room for the terminator. "Network error 5 on bind() in routine
    // Open()." becomes "Open/bind/5"; other text comes back whole behind a prefix, so a failed
    // comparison shows it.
    if (sscanf(text.c_str(), "Network error %d on %63[^(]() in routine %63[^(]().", &code, function,
               routine) != 3)
        return "not a network error: " + text;
    return std::string(routine) + "/" + function + "/" + std::to_string(code);
}
