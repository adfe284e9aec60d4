// Day-of-year arithmetic and the key events of a date/time datagram.
#include "config/date_rules.h"

#include <stdio.h>

#include "module/base/host_interface.h"

// Turns the four signed bytes of a date/time datagram into clock and day-of-year key events, and
// converts single bytes to and from the dialog's boxes. datetime_events relies on
// datetime_day_of_year to refuse a bad month, which shortens its result to two events.
const uint16_t days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool datetime_day_of_year(int8_t month, int8_t day, int32_t *day_of_year)
{
    if (month < 1 || month > 12)
        return false;
    *day_of_year = (int32_t)day + (int32_t)days_before_month[month - 1] + 1;
    return true;
}

int datetime_events(const uint8_t bytes[4], struct datetime_event out[3])
{
    out[0].event = KEY_CLOCK_HOUR;
    out[0].param = (uint32_t)(int32_t)(int8_t)bytes[0];
    out[1].event = KEY_CLOCK_MINUTE;
    out[1].param = (uint32_t)(int32_t)(int8_t)bytes[1];
    int32_t day_of_year;
    if (!datetime_day_of_year((int8_t)bytes[2], (int8_t)bytes[3], &day_of_year))
        return 2;
    out[2].event = KEY_DAY_OF_YEAR;
    out[2].param = (uint32_t)day_of_year;
    return 3;
}

uint8_t datetime_byte(unsigned int number)
{
    // Higher bits are dropped, not clamped: 300 travels as 44.
    return (uint8_t)(number & 0xFFu);
}

void datetime_box_text(uint8_t value, char out[DATETIME_BOX_TEXT_SIZE])
{
    // 7 becomes "07", and 255 keeps its three digits.
    snprintf(out, DATETIME_BOX_TEXT_SIZE, "%02d", (int)value);
    out[DATETIME_BOX_TEXT_SIZE - 1] = '\0';
}
