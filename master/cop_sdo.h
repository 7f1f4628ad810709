/* SDO client of the master core: expedited and segmented up- and downloads
 * of one object dictionary entry of a remote node (CiA 301).
 *
 * Results: 0 success, a positive SDO abort code when the transfer was
 * aborted (by the node, or by this client as noted below), or a negative
 * core error code (-50 time-out, -60 wrong length, -70 wrong command
 * specifier or toggle bit, -90 illegal node-id, -99 null pointer, and the
 * controller failures of the frame).  Every service stores its result in
 * the frame's last error.
 */
#ifndef FERRULE_MASTER_COP_SDO_H
#define FERRULE_MASTER_COP_SDO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Downloads `length` bytes of `data` to entry index/subindex of `node`
 * (1 to 127): expedited up to 4 bytes, segmented above. */
int32_t sdo_write(uint8_t node, uint16_t index, uint8_t subindex, int16_t length,
                  const uint8_t *data);

/* Uploads entry index/subindex of `node` into `data` (room for `maxlength`
 * bytes); `*length` receives the number of bytes stored. */
int32_t sdo_read(uint8_t node, uint16_t index, uint8_t subindex, int16_t *length, uint8_t *data,
                 int16_t maxlength);

/* Sets the time-out for each single answer (default 500 ms); returns the
 * previous value. */
uint16_t sdo_timeout(uint16_t ms);

/* Typed conveniences: values travel least significant byte first. */
int32_t sdo_write_8bit(uint8_t node, uint16_t index, uint8_t subindex, uint8_t value);
int32_t sdo_write_16bit(uint8_t node, uint16_t index, uint8_t subindex, uint16_t value);
int32_t sdo_write_32bit(uint8_t node, uint16_t index, uint8_t subindex, uint32_t value);
int32_t sdo_read_8bit(uint8_t node, uint16_t index, uint8_t subindex, uint8_t *value);
int32_t sdo_read_16bit(uint8_t node, uint16_t index, uint8_t subindex, uint16_t *value);
int32_t sdo_read_32bit(uint8_t node, uint16_t index, uint8_t subindex, uint32_t *value);

/* Fixed revision text of the module. */
const char *sdo_version(void);

#ifdef __cplusplus
}
#endif
#endif
