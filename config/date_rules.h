/*
 * The date/time datagram's arithmetic, without any window or host: the
 * days-before-month table, the day of year the host's "set day of year" event
 * takes, and the key events one datagram turns into. apply_datetime and the
 * date/time dialog use these; the native tree tests them.
 */
#ifndef SKYWEAVE_CONFIG_DATE_RULES_H
#define SKYWEAVE_CONFIG_DATE_RULES_H

#include <stdint.h>

/* Days of a non-leap year before the first of months 1 to 12. */
extern const uint16_t days_before_month[12];

/* The day-of-year parameter for a month (1-12) and a day of the month, both
   as the datagram's signed bytes: day + days before the month + 1 (so 1
   January is 2, 31 December 366). False for a month outside 1 to 12, which
   has no day of year. */
bool datetime_day_of_year(int8_t month, int8_t day, int32_t *day_of_year);

struct datetime_event {
    uint32_t event;
    uint32_t param; /* the byte sign-extended to 32 bits */
};

/* The key events for the bytes hour, minute, month, day of a date/time
   datagram: set clock hour, set clock minute, then set day of year. A month
   outside 1 to 12 leaves out the day-of-year event. Returns how many events
   were written (2 or 3). */
int datetime_events(const uint8_t bytes[4], struct datetime_event out[3]);

/* A box's number as it travels: its low 8 bits. */
uint8_t datetime_byte(unsigned int number);

enum { DATETIME_BOX_TEXT_SIZE = 8 };

/* A byte as an edit box shows it at open: at least two digits, leading zero. */
void datetime_box_text(uint8_t value, char out[DATETIME_BOX_TEXT_SIZE]);

#endif
