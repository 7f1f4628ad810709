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

/* ---- block transfers (optional entries, master/cop_extras.h) ----
 *
 * Values of any size up to 4 GiB - 1 in sub-blocks of up to 127 segments
 * with a CRC-16 over the data.  `progress` (may be NULL) is called after
 * every acknowledged sub-block with the bytes done so far and the total
 * (0 when an upload's size is not indicated), and about every 100 ms while
 * an answer is awaited; a non-zero return cancels the transfer: abort
 * 08000021h is sent and returned.  Besides the results above: the abort
 * codes this client sends for a block size outside 1 to 127 (05040002h), a
 * sequence number that cannot be (05040003h, also for more segments than a
 * sub-block holds) and a CRC that does not match the data (05040004h) are
 * returned as they are.  Every transfer is bounded: 8 sub-blocks in a row
 * that bring no byte further end it with abort 05040000h (sent and
 * returned), and an upload never takes more than its announced size or
 * the caller's buffer. */
typedef int32_t (*sdo_progress_t)(uint32_t done, uint32_t total, void *context);

/* Expedited or segmented download of a value of any size (sdo_write stops
 * at 32767 bytes), for servers without block transfer.  `progress` hears
 * the start (0 done) once the server has taken the initiate, then every
 * kibibyte and the end; a non-zero return aborts the transfer with
 * 08000021h, which is returned. */
int32_t sdo_segmented_write(uint8_t node, uint16_t index, uint8_t subindex, uint32_t length,
                            const uint8_t *data, sdo_progress_t progress, void *context);

/* Block download of `length` bytes of `data`. */
int32_t sdo_block_write(uint8_t node, uint16_t index, uint8_t subindex, uint32_t length,
                        const uint8_t *data, sdo_progress_t progress, void *context);

/* Block upload into `data` (room for `maxlength` bytes); `*length`
 * receives the number of bytes stored, 0 after a failure.  A value longer
 * than the buffer is aborted (05040005h) with -60.  When the server answers
 * with a normal upload (a value of at most the protocol switch threshold,
 * see sdo_block_settings) the transfer goes on as expedited or segmented. */
int32_t sdo_block_read(uint8_t node, uint16_t index, uint8_t subindex, uint32_t *length,
                       uint8_t *data, uint32_t maxlength, sdo_progress_t progress, void *context);

/* Sets the number of segments per sub-block that uploads ask for (1 to
 * 127; default 127) and the protocol switch threshold they offer (0 to
 * 255 bytes, default 0: no switch); returns -93 for a block size outside
 * 1 to 127, else 0. */
int32_t sdo_block_settings(uint8_t blksize, uint8_t pst);

/* Fixed revision text of the module. */
const char *sdo_version(void);

#ifdef __cplusplus
}
#endif
#endif
