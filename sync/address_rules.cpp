// Port bytes from SocketID and the strict dotted IPv4 reader (see
// address_rules.h).
#include "sync/address_rules.h"

void socket_id_field(uint16_t socket_id, uint8_t field[2])
{
    field[0] = (uint8_t)(socket_id & 0xFF);
    field[1] = (uint8_t)(socket_id >> 8);
}

uint16_t socket_id_port(uint16_t socket_id)
{
    return (uint16_t)(((socket_id & 0xFF) << 8) | (socket_id >> 8));
}

bool parse_dotted_ipv4(const char *text, uint8_t out[4])
{
    if (!text)
        return false;
    const char *p = text;
    for (int part = 0; part < 4; part++) {
        unsigned value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            if (++digits > 3)
                return false;
            value = value * 10 + (unsigned)(*p - '0');
            p++;
        }
        if (digits == 0 || value > 255)
            return false;
        out[part] = (uint8_t)value;
        if (part < 3) {
            if (*p != '.')
                return false;
            p++;
        }
    }
    return *p == 0;
}
