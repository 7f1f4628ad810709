/* Serial port layer of serialgatedrv: nine port slots COM1 to COM9 (index 0
 * to 8), each mapped to a tty device, opened exclusively with fixed line
 * settings, moving bytes without blocking the caller for long, and one
 * millisecond deadline per slot on the monotonic clock.  It knows nothing of
 * frames or services.
 *
 * Device of slot i (COM<i+1>), first match wins:
 *   1. $FERRULE_COM<i+1>, e.g. FERRULE_COM1=/dev/pts/7;
 *   2. the line "COM<i+1> = DEVICE" of the configuration file:
 *      $FERRULE_SERIAL_CONF (set but empty: no file), else
 *      $XDG_CONFIG_HOME/ferrule/serial.conf, else
 *      ~/.config/ferrule/serial.conf ('#' starts a comment);
 *   3. /dev/ttyS<i>.
 *
 * Line settings: the caller's bit rate (a rate without a termios speed fails
 * the open), 8 data bits, no parity, 1 stop bit, raw (every byte passes
 * unchanged), no hardware or software handshake, DTR and RTS on.  The open
 * is exclusive: TIOCEXCL and an flock() on the device, so a second program
 * (or a second slot on the same device) fails to open it.  The previous
 * settings of the device are restored on close.
 *
 * Every operation returns 1 for success and 0 for failure; an index outside
 * 0 to 8 or a slot that is not open is a failure (sio_timer_expired: the
 * answer is "expired").  One caller at a time; no threads.
 */
#ifndef FERRULE_GATEWAYS_SERIAL_SERIAL_PORT_H
#define FERRULE_GATEWAYS_SERIAL_SERIAL_PORT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIO_SLOTS 9

/* Opens slot `index` at `rate` bit/s; fails when it is already open. */
int32_t sio_open(int32_t index, uint32_t rate);
/* Closes the slot, resets its deadline. */
int32_t sio_close(int32_t index);
/* Discards everything received and not yet taken, resets the deadline (no
 * deadline, not expired).  Nothing written is lost: writes are complete
 * when they return. */
int32_t sio_purge(int32_t index);
/* Takes one received byte: 1, or 0 at once when none is waiting. */
int32_t sio_read_byte(int32_t index, uint8_t *byte);
/* Waits for one received byte until the slot's deadline passes, sleeping
 * in the kernel: 1 with the byte, 0 when the deadline passed first.  A byte
 * that is already waiting is taken even after the deadline, as a loop of
 * sio_read_byte and sio_timer_expired would. */
int32_t sio_wait_byte(int32_t index, uint8_t *byte);
/* Sends one byte and waits until it has left (1), as sio_write. */
int32_t sio_write_byte(int32_t index, uint8_t byte);
/* Sends `len` bytes; waits (bounded by the line's transfer time) while the
 * driver's queue is full, then until the bytes have left the port.  1 when
 * everything was sent. */
int32_t sio_write(int32_t index, const uint8_t *data, size_t len);
/* Deadline now + `ms`; a deadline of 0 ms is expired at once. */
int32_t sio_timer_start(int32_t index, uint32_t ms);
/* 1 when the deadline has passed (it then stays passed), or the slot is
 * invalid or closed; else 0. */
int32_t sio_timer_expired(int32_t index);
/* The device path of slot `index` by the rules above (into `path`, size
 * `size`); 0 when the index is invalid or the path does not fit. */
int32_t sio_device(int32_t index, char *path, size_t size);
/* The monotonic clock in ns, and a sleep until such a time, for the layers
 * above, so that all of the driver's time passes through this layer. */
int64_t sio_clock_ns(void);
void sio_sleep_until(int64_t ns);
/* Applies the line settings above to the open tty `fd` at `rate` bit/s
 * (modem lines and exclusivity aside).  1, or 0 when the rate has no termios
 * speed or the device refuses the settings.  Also used by the converter
 * emulator for a real serial port. */
int32_t sio_set_line(int fd, uint32_t rate);
/* Version text of the module. */
const char *sio_version(void);

#ifdef __cplusplus
}
#endif
#endif
