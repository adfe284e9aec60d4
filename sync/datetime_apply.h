/*
 * Apply date/time: the key events of a date/time datagram, on the host of
 * this PC. A client's sync thread runs it for every accepted date/time
 * datagram; the date/time dialog runs it on the server when its Local box is
 * checked.
 */
#ifndef SKYWEAVE_SYNC_DATETIME_APPLY_H
#define SKYWEAVE_SYNC_DATETIME_APPLY_H

/* Reads bytes 1-4 of the datagram buffer and triggers the three key events
   (config/date_rules.h). */
void apply_datetime(void);

#endif
