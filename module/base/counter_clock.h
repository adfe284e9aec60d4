/*
 * The performance counter in microseconds, the one clock of the module's
 * fine timing: the workers' sleeps of microseconds, and the smoothing
 * clock of the arrivals, the stamps and the presentations
 * (sync/presenter.h). The counter's frequency is asked for once.
 */
#ifndef SKYWEAVE_MODULE_BASE_COUNTER_CLOCK_H
#define SKYWEAVE_MODULE_BASE_COUNTER_CLOCK_H

#include <stdint.h>

int64_t counter_clock_us(void);

#endif
