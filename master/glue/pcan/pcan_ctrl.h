/* PCAN-Basic controller glue: board table and bit rate of the driver
 * library peakbasicdrv (both exported as data). */
#ifndef FERRULE_MASTER_GLUE_PCAN_CTRL_H
#define FERRULE_MASTER_GLUE_PCAN_CTRL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pcan_board_entry {
    int32_t board; /* board type: low 16 bits board kind, high 16 bits channel */
    const char *name;
} pcan_board_entry;

#define PCAN_BOARD_COUNT 11

/* The supported board types, in a fixed order. */
extern const pcan_board_entry pcan_board[PCAN_BOARD_COUNT];

/* Baud-rate index of the last successful start; FFh before any. */
extern uint8_t pcan_baudrate;

/* Vendor library errors of the PEAK glues (-201 to -299), as the status
 * word translation and the board look-up give them. */
#define PCAN_ERR_REGTEST (-201)      /* register test failed (no hardware) */
#define PCAN_ERR_NODRIVER (-202)     /* driver not loaded */
#define PCAN_ERR_HWINUSE (-203)      /* hardware in use by another net */
#define PCAN_ERR_NETINUSE (-204)     /* client already connected to the net */
#define PCAN_ERR_ILLHW (-220)        /* hardware handle not valid */
#define PCAN_ERR_ILLNET (-224)       /* net handle not valid */
#define PCAN_ERR_ILLCLIENT (-228)    /* client handle not valid */
#define PCAN_ERR_RESOURCE (-232)     /* resource cannot be created */
#define PCAN_ERR_ILLPARAMTYPE (-264) /* parameter not allowed */
#define PCAN_ERR_ILLPARAMVAL (-265)  /* parameter value not valid */
#define PCAN_ERR_BOARD (-290)        /* board type unknown or not supported */
#define PCAN_ERR_OTHER (-299)        /* any other status word above FFh */

/* Internal to the driver: PCAN-Basic status word to core error code (0 for
 * words up to FFh). */
int16_t pcan_translate(uint32_t word);

#ifdef __cplusplus
}
#endif
#endif
