// Fuzz target: the server's list of clients from any text. A list taken is
// 1 to 32 addresses that, written out again, read back the same; a list
// refused keeps nothing and names an entry inside the text.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "sync/address_rules.h"

static void check(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text((const char *)data, size);
    text = text.c_str(); // the settings reader stops at a NUL too
    address_list l;
    address_list_result r = parse_address_list(text.c_str(), 1024, &l);
    if (r.verdict != ADDRESS_LIST_OK) {
        check(l.count == 0);
        if (r.verdict == ADDRESS_LIST_MALFORMED)
            check(r.entry >= 1 && r.entry <= CLIENT_ADDRESSES_MAX &&
                  r.entry_start + r.entry_length <= text.size());
        if (r.verdict == ADDRESS_LIST_TOO_LONG)
            check(text.size() >= 1023);
        return 0;
    }
    check(l.count >= 1 && l.count <= CLIENT_ADDRESSES_MAX);
    std::string again;
    for (unsigned i = 0; i < l.count; i++) {
        char one[16];
        format_ipv4(l.address[i], one);
        again += (i ? "," : "") + std::string(one);
    }
    address_list m;
    check(parse_address_list(again.c_str(), 1024, &m).verdict == ADDRESS_LIST_OK);
    check(m.count == l.count && memcmp(m.address, l.address, 4 * l.count) == 0);
    return 0;
}
