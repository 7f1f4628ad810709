// The request fuzz target's stand-in for masterapi.
#ifndef FERRULE_TESTS_SERIAL_STUB_MASTERAPI_H
#define FERRULE_TESTS_SERIAL_STUB_MASTERAPI_H

#include <stdint.h>

// How the next services end: 0 success, else one of the failures (an SDO
// abort, a time-out, a slave's error code, no driver, an empty queue).
void stub_outcome(uint8_t value);

#endif
