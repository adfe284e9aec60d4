// The networks' end-to-end helpers (see networks_e2e.h).
#include "tests/support/networks_e2e.h"

#include <stdlib.h>
#include <string.h>

// Steers fleet hosts through text commands and reports each outcome as 1 or 0, or as a box's text.
// The helpers acting on the server return once the host has answered; how a client reacted is
// asked separately, by polling its state or waiting for its exit. client_follows does both: it
// places the server, reads the server's own block back as the target, and polls the client until
// the bytes are identical.
int client_follows(fleet_host *server, fleet_host *client, double lat, int timeout_ms)
{
    if (!fleet_pos_set(server, lat, -122.3, 500, 1, 2, 180))
        return 0;
    std::vector<unsigned char> want, got;
    if (!fleet_position(server, &want))
        return 0;
    double end = harness_clock_ms() + timeout_ms;
    while (harness_clock_ms() < end) {
        if (fleet_position(client, &got) && got == want)
            return 1;
        harness_sleep_ms(50);
    }
    return 0;
}

int send_remote_time(fleet_host *server, int hour, int minute)
{
    if (!fleet_menu(server, 26380))
        return 0;
    // The dialog has to be up before its fields can be filled. rfind with position 0 is a prefix
    // test: the status must begin with "ok".
    if (harness_status_line(harness_cmd(&server->host, "dialog wait 20000")).rfind("ok", 0) != 0)
        return 0;
    harness_cmd(&server->host, "dialog settext 2004 " + std::to_string(hour));
    harness_cmd(&server->host, "dialog settext 2005 " + std::to_string(minute));
    return harness_status_line(harness_cmd(&server->host, "dialog click 1")).rfind("ok", 0) == 0;
}

int clock_shows(fleet_host *h, int hour, int minute, int timeout_ms)
{
    double end = harness_clock_ms() + timeout_ms;
    do {
        // A field that cannot be read comes back as -1 and matches no hour. For 14:30, 14:31
        // passes too, since the clock may run on meanwhile, but 15:00 does not.
        if (fleet_state_field(h, "hour", -1) == hour && fleet_state_field(h, "minute", -1) >= minute)
            return 1;
        harness_sleep_ms(100);
    } while (harness_clock_ms() < end);
    return 0;
}

int shutdown_remotes(fleet_host *server)
{
    if (!fleet_menu(server, FLEET_CMD_SHUTDOWN))
        return 0;
    std::string box = harness_cmd(&server->host, "msgbox wait 20000");
    if (box.find("Are you sure") == std::string::npos)
        return 0;
    harness_cmd(&server->host, "msgbox answer yes");
    return 1;
}

int ended_on_shutdown(fleet_host *client, int timeout_ms)
{
    int status = -1;
    if (!harness_host_wait_exit(&client->host, timeout_ms, &status))
        return 0;
    // An exit alone proves nothing about its cause, so the host's log must also hold the
    // exitwindowsex call.
    return harness_read_file(client->dir + "/simhost.log").find("exitwindowsex") !=
           std::string::npos;
}

std::string next_box(fleet_host *h, int timeout_ms)
{
    std::string a;
    // The command gets 30 seconds more than the wait inside the host, so the host can report "no
    // box" itself before the command times out.
    if (!harness_host_command(&h->host, "msgbox wait " + std::to_string(timeout_ms), &a,
                              timeout_ms + 30000))
        return "";
    std::string text, seq;
    harness_field(a, "text", &text);
    harness_field(a, "seq", &seq);
    harness_cmd(&h->host, "msgbox answer ok " + seq);
    return text;
}

static bool environment_says(const char *name)
{
    const char *v = getenv(name);
    // Unset, empty and exactly "0" mean no; other values mean yes.
    return v && *v && strcmp(v, "0") != 0;
}

bool namespace_has_multicast(void)
{
    return environment_says("SKYWEAVE_NETNS") && environment_says("SKYWEAVE_MULTICAST");
}

bool namespace_has_cards(void)
{
    return environment_says("SKYWEAVE_NETNS") && environment_says("SKYWEAVE_CARDS");
}
