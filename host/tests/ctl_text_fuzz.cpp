// Feeds any line to the control channel's word splitter and field reader, as
// a connection may send anything: no overrun, and quoting what was split
// gives the same words back.
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>
#include "host/ctl_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string line((const char *)data, size);
    std::vector<std::string> words;
    if (ctl_split(line, &words)) {
        std::string again;
        for (const std::string &w : words)
            again += ctl_quote(w) + " ";
        std::vector<std::string> back;
        if (!ctl_split(again, &back) || back != words)
            __builtin_trap();
    }
    std::string v;
    ctl_field(line, "key", &v);
    int64_t n;
    ctl_number(line, &n);
    std::vector<unsigned char> b;
    ctl_unhex(line, &b);
    return 0;
}
