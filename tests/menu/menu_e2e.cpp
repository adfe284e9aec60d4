// Helpers for the menu's end-to-end tests (see menu_e2e.h).
#include "tests/menu/menu_e2e.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

std::string e2e_ini(int role, uint16_t socket_id, const std::string &extra_settings,
                    const std::string &data_to_handle)
{
    // The extra settings go directly in front of the next section header, so their last line must
    // end with a newline or the header would be joined to it.
    return "[Settings]\nRole=" + std::to_string(role) + "\nSocketID=" +
           std::to_string(socket_id) +
           "\nInterval=20\nNonBlockingMode=1\nMaxQueuedPackets=0\nPriority=1\nProtocol=0\n"
           "BroadcastAddress=127.255.255.255\n" +
           extra_settings + "[DataToHandle]\n" + data_to_handle;
}

int e2e_start(HarnessHost *h, const std::string &test, const std::string &name, const char *ini,
              const std::vector<std::string> &args)
{
    std::string dir;
    if (!harness_make_folder(harness_test_dir(test), name, HARNESS_MOD_ALL, ini, &dir))
        return 0;
    return harness_host_start(h, dir, args, E2E_TIMEOUT_MS);
}

int e2e_wait_hook(HarnessHost *h)
{
    double start = harness_clock_ms();
    // The time is checked between polls only, so a slow reply can carry the wait past the limit.
    while (harness_clock_ms() - start < E2E_TIMEOUT_MS) {
        std::string a = harness_cmd(h, "ncpaint");
        // A reply without a result counts as -1, which means "not yet" and leads to another poll.
        if (harness_field_number(a, "result", -1) == 1)
            return 1;
        harness_sleep_ms(100);
    }
    return 0;
}

std::vector<e2e_item> e2e_menu(HarnessHost *h)
{
    std::vector<e2e_item> items;
    for (const std::string &l : harness_data_lines(harness_cmd(h, "menu dump"))) {
        e2e_item it;
        // A number that is not filled in stays -1, which reads as 0xFFFFFFFF once converted for id
        // and state.
        int64_t id = -1, state = -1, sub = -1;
        ctl_field(l, "path", &it.path);
        ctl_field_number(l, "id", &id);
        ctl_field_number(l, "state", &state);
        ctl_field_number(l, "sub", &sub);
        ctl_field(l, "text", &it.text);
        it.id = (unsigned)id;
        it.state = (unsigned)state;
        it.sub = (int)sub;
        items.push_back(it);
    }
    return items;
}

std::string e2e_menu_text(HarnessHost *h)
{
    std::string out;
    for (const e2e_item &it : e2e_menu(h)) {
        char b[64];
        // Only the low state byte is kept, because for a popup the next byte holds its item count.
        // State 0x0113 with id 7 gives "#7/13".
        snprintf(b, sizeof b, "#%u/%x", it.id, it.state & 0xFF);
        out += it.path + ":" + it.text + b + "\n";
    }
    return out;
}

std::vector<std::string> e2e_top_paths(const std::vector<e2e_item> &items, unsigned id)
{
    std::vector<std::string> out;
    for (const e2e_item &it : items)
        if (it.id == id && it.path.find('.') == std::string::npos)
            out.push_back(it.path);
    return out;
}

std::vector<e2e_item> e2e_children(const std::vector<e2e_item> &items, const std::string &path)
{
    std::vector<e2e_item> out;
    // The trailing dot keeps "6" from matching "60.1". With the prefix "6.", the path "6.0" is
    // accepted and "6.0.3" is refused for its further dot.
    std::string prefix = path + ".";
    for (const e2e_item &it : items)
        if (it.path.compare(0, prefix.size(), prefix) == 0 &&
            it.path.find('.', prefix.size()) == std::string::npos)
            out.push_back(it);
    return out;
}

int e2e_wait_box(HarnessHost *h, e2e_box *box, int timeout_ms)
{
    std::string a;
    // The harness waits ten seconds longer than the host, so that the host's own timeout can be
    // reported first. On failure the caller's box is left untouched.
    if (!harness_host_command(h, "msgbox wait " + std::to_string(timeout_ms), &a,
                              timeout_ms + 10000))
        return 0;
    std::string line = harness_status_line(a);
    int64_t seq = -1;
    ctl_field_number(line, "seq", &seq);
    box->seq = (int)seq;
    ctl_field(line, "title", &box->title);
    ctl_field(line, "text", &box->text);
    ctl_field(line, "icon", &box->icon);
    ctl_field(line, "buttons", &box->buttons);
    ctl_field(line, "owner", &box->owner);
    return 1;
}

int e2e_answer(HarnessHost *h, const e2e_box &box, const std::string &button)
{
    std::string a;
    return harness_host_command(h, "msgbox answer " + button + " " + std::to_string(box.seq), &a);
}

int e2e_box_count(HarnessHost *h)
{
    return (int)harness_field_number(harness_cmd(h, "msgbox all"), "count", -1);
}

std::vector<std::vector<uint8_t>> e2e_collect(int fd, int timeout_ms,
                                              bool (*until)(const std::vector<std::vector<uint8_t>> &))
{
    std::vector<std::vector<uint8_t>> got;
    uint8_t buf[2048];
    // The predicate is asked before the first receive, so one that accepts an empty list returns
    // at once. Without a predicate, collecting ends at the first failed receive; an empty datagram
    // is kept as an empty entry.
    while (!until || !until(got)) {
        int n = harness_udp_recv(fd, buf, sizeof buf, timeout_ms, nullptr, nullptr);
        if (n < 0)
            break;
        got.emplace_back(buf, buf + n);
    }
    return got;
}

std::string e2e_post_command(HarnessHost *h, unsigned id)
{
    return harness_cmd(h, "command " + std::to_string(id));
}

void e2e_start_up(HarnessHost *h, const std::string &test, const std::string &name,
                  const std::string &ini)
{
    ASSERT_EQ(e2e_start(h, test, name, ini.c_str(), {"--ipc-version", "1"}), 1);
    e2e_box box;
    ASSERT_EQ(e2e_wait_box(h, &box), 1);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(box.text.compare(0, 8, "Warning:"), 0) << box.text;
    ASSERT_EQ(e2e_answer(h, box, "ok"), 1);
    ASSERT_EQ(e2e_wait_hook(h), 1);
}

void e2e_expect_box(HarnessHost *h, const char *text, const char *icon, const char *buttons,
                    const char *answer, bool prefix)
{
    e2e_box box;
    ASSERT_EQ(e2e_wait_box(h, &box), 1) << "a box: " << text;
    if (prefix)
        EXPECT_EQ(box.text.compare(0, strlen(text), text), 0) << box.text;
    else
        EXPECT_EQ(box.text, text);
    // These are EXPECTs so that a mismatch still reaches the answer below and the box does not
    // stay open.
    EXPECT_EQ(box.title, "Skyweave 2002");
    EXPECT_EQ(box.icon, icon) << box.text;
    EXPECT_EQ(box.buttons, buttons) << box.text;
    EXPECT_EQ(box.owner, "main");
    ASSERT_EQ(e2e_answer(h, box, answer), 1);
}

void e2e_dialog_opens(HarnessHost *h, unsigned id, const char *caption, const char *ending)
{
    e2e_post_command(h, id);
    std::string a;
    ASSERT_EQ(harness_host_command(h, std::string("dialog wait 60000 \"") + caption + "\"", &a,
                                   70000),
              1)
        << a;
    // Set before the dialog is ended, so that a box opened by the closing is answered too.
    ASSERT_EQ(harness_host_command(h, "msgbox auto ok", &a), 1) << a;
    ASSERT_EQ(harness_host_command(h, ending, &a), 1) << a;
    double t0 = harness_clock_ms();
    while (harness_host_command(h, "dialog", &a) && harness_clock_ms() - t0 < E2E_TIMEOUT_MS)
        harness_sleep_ms(100);
    // The loop also ends on a timeout or on some other error; only "err nodialog" shows that the
    // dialog is gone.
    EXPECT_EQ(harness_status_line(a).compare(0, 12, "err nodialog"), 0) << a;
}
