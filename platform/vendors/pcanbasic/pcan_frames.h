// The message record of pcan_types.h to and from a transport frame, for the
// PCAN-Basic stand-in and the PCAN-Light board stand-ins alike.
#ifndef FERRULE_PLATFORM_VENDORS_PCANBASIC_PCAN_FRAMES_H
#define FERRULE_PLATFORM_VENDORS_PCANBASIC_PCAN_FRAMES_H

#include <errno.h>
#include <string.h>

#include "platform/can_transport.h"
#include "platform/vendors/pcanbasic/pcan_types.h"

namespace standin {

// Checks `msg` (at most 8 bytes, only the RTR and extended type bits, an
// identifier that fits its format) and sends it on `port`: PCB_OK, or
// PCB_ILLDATA for a message or frame the transport refuses, PCB_QXMTFULL
// while the transport's queue is full, PCB_UNKNOWN for another failure.
inline uint32_t pcb_send(fcan_port *port, const pcb_msg &msg) {
    if (msg.len > 8 || (msg.msgtype & ~(PCB_MSGTYPE_RTR | PCB_MSGTYPE_EXTENDED)))
        return PCB_ILLDATA;
    const bool extended = msg.msgtype & PCB_MSGTYPE_EXTENDED;
    if (msg.id > (extended ? 0x1FFFFFFFu : 0x7FFu)) return PCB_ILLDATA;
    fcan_frame f;
    memset(&f, 0, sizeof f);
    f.id = msg.id;
    f.len = msg.len;
    if (extended) f.flags |= FCAN_FLAG_EFF;
    if (msg.msgtype & PCB_MSGTYPE_RTR) f.flags |= FCAN_FLAG_RTR;
    else memcpy(f.data, msg.data, msg.len);
    const int r = fcan_send(port, &f);
    if (r == 0) return PCB_OK;
    if (r == -EAGAIN || r == -ENOBUFS) return PCB_QXMTFULL;
    if (r == -EINVAL) return PCB_ILLDATA;
    return PCB_UNKNOWN;
}

// Fills `msg`, cleared by the caller, from the received frame `f`.
inline void pcb_from_frame(const fcan_frame &f, pcb_msg *msg) {
    msg->id = f.id;
    msg->len = f.len > 8 ? 8 : f.len;
    if (f.flags & FCAN_FLAG_RTR) msg->msgtype |= PCB_MSGTYPE_RTR;
    if (f.flags & FCAN_FLAG_EFF) msg->msgtype |= PCB_MSGTYPE_EXTENDED;
    if (!(f.flags & FCAN_FLAG_RTR)) memcpy(msg->data, f.data, msg->len);
}

} // namespace standin

#endif
