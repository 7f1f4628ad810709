/* What the PCAN-Basic glue and the PCAN-Light glue share: the board-table
 * pair, the BTR0/BTR1 bit timing of the CiA indexes, the status-word
 * translation, the mapping of status words and status messages to the
 * core's status byte, and the results of a status query, a read and a
 * write.  Compiled into both driver libraries. */
#ifndef FERRULE_MASTER_GLUE_PCAN_PCAN_WORDS_H
#define FERRULE_MASTER_GLUE_PCAN_PCAN_WORDS_H

#include "master/can_ctrl.h"
#include "platform/vendors/pcanbasic/pcan_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pcan_board_entry {
    int32_t board; /* board type: low 16 bits board kind, high 16 bits channel */
    const char *name;
} pcan_board_entry;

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

/* BTR0/BTR1 word by CiA index; 0 for index 1 (800 kbit/s is not offered). */
extern const uint16_t pcan_bit_timing[9];

/* `basic` below picks the library kind whose bit meanings apply
 * (pcan_types.h): 1 PCAN-Basic in its current meanings, 0 PCAN-Light. */

/* Whether a status word reports an error, not only bus and queue states:
 * a bit above FFh other than 40000h (bus passive) for PCAN-Basic, any bit
 * above FFh for PCAN-Light. */
int pcan_word_is_error(uint32_t word, int basic);

/* Status word to core error code, 0 for a word without error.  PCAN-Basic:
 * 4000000h (channel not initialised) is -95; PCAN-Light has no such word
 * and its 40000h gets the catch-all -299. */
int16_t pcan_translate_word(uint32_t word, int basic);

/* The new status byte after a channel status word without error: bits 7,
 * 2, 0 kept, 6 to 4 from the word (bus off, warning level, error passive in
 * the kind's meanings), 3 and 1 set by the word or kept. */
uint8_t pcan_status_from_word(uint8_t old_status, uint32_t word, int basic);

/* Hands one PCAN message to the core: a standard data frame, a status
 * message (the status word in data bytes 0-3, most significant first) or
 * anything else. */
void pcan_event_from_msg(const pcb_msg *msg, can_event *event, int basic);

/* The PCAN message record of one frame. */
void pcan_msg_from_frame(pcb_msg *msg, int32_t identifier, int16_t length, const uint8_t *data,
                         int remote);

/* The result of a write: 0, CAN_SEND_FULL, or a translated error. */
int16_t pcan_send_result(uint32_t word, int basic);

/* can_status after the channel status word `word`: the translated error of
 * a word with an error; otherwise the core's status byte follows the word and is
 * handed out, with the load figure, where the pointers are not null. */
int16_t pcan_status_result(uint32_t word, int basic, uint8_t *load, uint8_t *status);

/* can_fetch after a read that gave `word` and filled `msg`: 1 with the
 * message handed to the core in `event`, else 0 (nothing came) or the
 * translated error. */
int16_t pcan_fetch_result(uint32_t word, const pcb_msg *msg, can_event *event, int basic);

#ifdef __cplusplus
}
#endif
#endif
