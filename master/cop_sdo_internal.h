/* Internals of the SDO client shared by its two sources: the normal
 * transfers (cop_sdo.cpp) and the block transfers (cop_sdo_block.cpp).
 * Not exported. */
#ifndef FERRULE_MASTER_COP_SDO_INTERNAL_H
#define FERRULE_MASTER_COP_SDO_INTERNAL_H

#include <stdint.h>

#include "master/cop_sdo.h"

namespace cop_sdo {

/* What a wait expects of the next answer. */
enum AnswerKind {
    kInitDownload,   /* exactly 60h, index/sub-index as requested */
    kSegDownload,    /* specifier 20h, toggle as requested */
    kInitUpload,     /* specifier 40h, index/sub-index as requested */
    kSegUpload,      /* specifier 00h, toggle as requested */
    kBlockInitDown,  /* A0h initiate, index/sub-index as requested */
    kBlockAckDown,   /* A2h, block acknowledgement */
    kBlockEndDown,   /* A1h, end of the download */
    kBlockInitUp,    /* C0h initiate or 40h (the server switched),
                        index/sub-index as requested */
    kBlockSegmentUp, /* a sub-block segment: anything but an abort */
    kBlockEndUp      /* C1h with the unused-byte count, end of the upload */
};

/* One running transfer. */
struct Transfer {
    uint16_t index;
    uint8_t subindex;
};

/* A caller's progress callback and the figures it gets while a block
 * transfer waits for an answer. */
struct Waiting {
    sdo_progress_t progress;
    void *context;
    uint32_t done;
    uint32_t total;
};

/* The time-out for each single answer (sdo_timeout). */
uint16_t time_out();

/* Sends an abort of transfer `t` with `code`; the result of the send. */
int32_t send_abort(const Transfer &t, uint32_t code);

/* Defines both objects for `node`, the receive object keeping every frame
 * (the FIFO store) when `fifo`; on failure releases what it defined. */
int32_t define_objects(uint8_t node, bool fifo);

/* Sends the request in the shared buffer and starts the answer timer. */
int32_t send_request();

/* Clears the shared buffer and puts command byte, index and sub-index. */
void put_header(uint8_t cs, const Transfer &t);

/* Waits for the answer to the request just sent, applying the checks in
 * their fixed order.  On success the answer is in the shared buffer.  A
 * positive result is the abort code the node sent (an abort that gives
 * code 0 is still an abort: 08000000h).  With `waiting` and its progress
 * callback, the callback runs about every 100 ms of the wait; a non-zero
 * return cancels (abort 08000021h, sent and returned). */
int32_t wait_answer(const Transfer &t, AnswerKind kind, uint8_t toggle,
                    const Waiting *waiting = nullptr);

/* The rest of an upload once its initiate answer (40h) is in the shared
 * buffer: expedited data or the segmented phase, into data/maxlength.
 * `*count` receives the bytes stored (see upload in cop_sdo.cpp for the
 * count after a failure); `expect` >= 0 demands exactly that size. */
int32_t upload_rest(const Transfer &t, uint8_t *data, int32_t maxlength, int32_t expect,
                    int32_t *count);

} // namespace cop_sdo

#endif
