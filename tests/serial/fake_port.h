// The reply fuzz target's stand-in for the serial port layer.
#ifndef FERRULE_TESTS_SERIAL_FAKE_PORT_H
#define FERRULE_TESTS_SERIAL_FAKE_PORT_H

#include <stddef.h>
#include <stdint.h>

// The bytes the converter sends from now on (the buffer must outlive them).
void fake_port_load(const uint8_t *data, size_t size);

#endif
