// The demo's rig status (--rig-status): the server's "Rig status" window,
// read through its host's control channel, gives each client's reported
// state; one client's host is stopped midway, and the server shows it lost.
#include "tools/demo/demo.h"

#include <stdlib.h>

#include "host/ctl_text.h"

static unsigned long windows_pid(const std::string &dir)
{
    std::string log = harness_read_file(dir + "/simhost.log");
    size_t at = log.find("start pid=");
    return at == std::string::npos ? 0 : strtoul(log.c_str() + at + 10, nullptr, 10);
}

bool rig_open_window(demo_host *server)
{
    return harness_cmd(server->host.get(), "command " + std::to_string(MENU_ID_RIG_STATUS))
               .compare(0, 2, "ok") == 0;
}

// A row's state: its second field ("NAME ... pid N | STATE | ...").
static std::string state_of(const std::string &row)
{
    size_t a = row.find(" | ");
    if (a == std::string::npos)
        return "?";
    size_t b = row.find(" | ", a + 3);
    return row.substr(a + 3, b == std::string::npos ? std::string::npos : b - a - 3);
}

void rig_read_states(std::vector<demo_host> *hosts)
{
    demo_host &server = (*hosts)[0];
    std::string a = harness_cmd(server.host.get(), "window \"Rig status\"");
    std::vector<std::string> rows;
    for (const std::string &line : harness_data_lines(a)) {
        std::string id, text;
        if (ctl_field(line, "id", &id) && ctl_field(line, "text", &text) && atoi(id.c_str()) > 100 &&
            !text.empty())
            rows.push_back(text);
    }
    for (size_t i = 1; i < hosts->size(); i++) {
        demo_host &c = (*hosts)[i];
        if (!c.win_pid)
            c.win_pid = windows_pid(c.dir);
        std::string mark = " pid " + std::to_string(c.win_pid) + " |";
        c.reported = "not shown";
        for (const std::string &r : rows)
            if (c.win_pid && r.find(mark) != std::string::npos)
                c.reported = state_of(r);
        if (c.stopped && c.lost_after_ms < 0 && c.reported == "lost")
            c.lost_after_ms = harness_clock_ms() - c.stopped_at_ms;
    }
}

void rig_stop_client(demo_host *client)
{
    client->stopped = true;
    client->stopped_at_ms = harness_clock_ms();
    harness_host_kill(client->host.get());
    client->exited = true;
    client->exit_status = -1;
}
