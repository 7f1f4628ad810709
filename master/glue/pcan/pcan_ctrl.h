/* PCAN-Basic controller glue: board table and bit rate of the driver
 * library peakbasicdrv (both exported as data). */
#ifndef FERRULE_MASTER_GLUE_PCAN_PCAN_CTRL_H
#define FERRULE_MASTER_GLUE_PCAN_PCAN_CTRL_H

#include "master/glue/pcan/pcan_words.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PCAN_BOARD_COUNT 11

/* The supported board types, in a fixed order. */
extern const pcan_board_entry pcan_board[PCAN_BOARD_COUNT];

/* Baud-rate index of the last successful start; FFh before any. */
extern uint8_t pcan_baudrate;

/* Internal to the driver: PCAN-Basic status word to core error code (0 for
 * words up to FFh). */
int16_t pcan_translate(uint32_t word);

#ifdef __cplusplus
}
#endif
#endif
