/* Vector XL controller glue: board table and bit rate of the driver library
 * vectordrv (both exported as data). */
#ifndef FERRULE_MASTER_GLUE_VECTOR_VXL_CTRL_H
#define FERRULE_MASTER_GLUE_VECTOR_VXL_CTRL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vxl_board_entry {
    int32_t board; /* XL hardware type */
    const char *name;
} vxl_board_entry;

#define VXL_BOARD_COUNT 4

/* The XL hardware types the glue names. */
extern const vxl_board_entry vxl_board[VXL_BOARD_COUNT];

/* Baud-rate index of the last successful start; FFh before any. */
extern uint8_t vxl_baudrate;

/* Internal to the driver: XL status to core error code: -(300 + s) for 0 to
 * 255, -555 for anything else. */
int16_t vxl_translate(int32_t status);

#ifdef __cplusplus
}
#endif
#endif
