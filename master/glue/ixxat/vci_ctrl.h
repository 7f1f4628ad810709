/* IXXAT VCI V2 controller glue: board table and bit rate of the driver
 * library ixxatdrv (both exported as data). */
#ifndef FERRULE_MASTER_GLUE_IXXAT_VCI_CTRL_H
#define FERRULE_MASTER_GLUE_IXXAT_VCI_CTRL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vci_board_entry {
    int32_t board; /* VCI board type of the registry; -1: the selection dialog */
    const char *name;
} vci_board_entry;

#define VCI_BOARD_COUNT 18

/* The board types the glue names, in a fixed order (18 is there twice). */
extern const vci_board_entry vci_board[VCI_BOARD_COUNT];

/* Baud-rate index of the last successful start; FFh before any. */
extern uint8_t vci_baudrate;

/* The registry key of a board chosen in the selection dialog: none was
 * looked up on that path. */
#define VCI_NO_REGISTRY_KEY 0xFFFFFFFFu

#ifdef __cplusplus
}
#endif
#endif
