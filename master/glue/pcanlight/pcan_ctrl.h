/* PCAN-Light controller glue: board table and bit rate of the driver
 * library peaklightdrv (both exported as data). */
#ifndef FERRULE_MASTER_GLUE_PCANLIGHT_PCAN_CTRL_H
#define FERRULE_MASTER_GLUE_PCANLIGHT_PCAN_CTRL_H

#include "master/glue/pcan/pcan_words.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PCAN_LIGHT_BOARD_COUNT 10

/* The named board types, in a fixed order.  The glue also opens the
 * dongle kinds 2, 3 (PCAN_DNG.DLL) and 7, 8 (PCAN_DNP.DLL) that the board
 * catalogue lists when their libraries are installed. */
extern const pcan_board_entry pcan_board[PCAN_LIGHT_BOARD_COUNT];

/* Baud-rate index of the last successful start; FFh before any. */
extern uint8_t pcan_baudrate;

#ifdef __cplusplus
}
#endif
#endif
