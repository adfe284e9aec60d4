// Reading the server's "Rig status" window from an end-to-end test, through
// the stand-in host's control channel: the rows' texts, a row by what it
// contains, and a wait for rows that pass a check.
#pragma once

#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "host/ctl_text.h"
#include "tests/fleet/fleet.h"

// The texts of the window's rows (statics 101 and on), empty ones left out,
// and its heading (static 100) when asked for; false when the window is not
// there.
inline bool status_window_rows(fleet_host *h, std::vector<std::string> *rows,
                               std::string *heading = nullptr)
{
    rows->clear();
    std::string a;
    if (!harness_host_command(&h->host, "window \"Rig status\"", &a))
        return false;
    if (harness_status_line(a).compare(0, 2, "ok") != 0)
        return false;
    for (const std::string &line : harness_data_lines(a)) {
        std::string id, text;
        if (!ctl_field(line, "id", &id) || !ctl_field(line, "text", &text))
            continue;
        if (id == "100" && heading)
            *heading = text;
        if (atoi(id.c_str()) > 100 && !text.empty())
            rows->push_back(text);
    }
    return true;
}

// The first row that contains mark, or "".
inline std::string status_row_with(const std::vector<std::string> &rows, const std::string &mark)
{
    for (const std::string &r : rows)
        if (r.find(mark) != std::string::npos)
            return r;
    return "";
}

// Reads the rows until ok passes them (true) or timeout_ms is over (false).
inline bool status_wait_rows(fleet_host *h, int timeout_ms,
                             const std::function<bool(const std::vector<std::string> &)> &ok,
                             std::vector<std::string> *rows)
{
    double end = harness_clock_ms() + timeout_ms;
    while (harness_clock_ms() < end) {
        if (status_window_rows(h, rows) && ok(*rows))
            return true;
        harness_sleep_ms(100);
    }
    return false;
}
