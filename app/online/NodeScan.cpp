// The fast scan (NodeScan.h).
#include "app/online/NodeScan.h"

#include <algorithm>
#include <cstring>

#include "app/online/FrameTap.h"
#include "masterapi/masterapi.h"
#include "platform/co_proto.h"
#include "platform/hrtime.h"

namespace {

// The master core's "receiver empty": the queue was read dry.
constexpr int32_t kReceiverEmpty = -30;
// Frames kept for the caller at most (the driver's queue holds 16384).
constexpr size_t kMaxFrames = 16384;

bool NodeIdOk(int id) { return id >= int(CO_NODE_ID_MIN) && id <= int(CO_NODE_ID_MAX); }

// The bus windows read the driver queue through FrameTap.  While the scan
// reads the queue itself (its progress hook may let them run) they leave
// it alone, and the frames the scan read go to them afterwards.
class TapHold {
public:
    explicit TapHold(const std::vector<CScanFrame> &frames) : m_frames(frames) {
        FrameTap::Hold(true);
    }
    ~TapHold() {
        FrameTap::Hold(false);
        for (const CScanFrame &s : m_frames) {
            CTapFrame f;
            f.TimeUs = s.TimeUs;
            f.Id = s.Id;
            f.Length = s.Length;
            std::memcpy(f.Data, s.Data, sizeof f.Data);
            FrameTap::Deliver(f);
        }
    }
    TapHold(const TapHold &) = delete;
    TapHold &operator=(const TapHold &) = delete;

private:
    const std::vector<CScanFrame> &m_frames;
};

// The oldest frame of the driver's queue, stamped; false when it is empty
// (or cannot be read: CANopenGetLastError tells).
bool ReadQueue(CScanFrame &f) {
    int16_t len = 0;
    if (!CANopenReadQueue(&f.Id, &len, f.Data)) return false;
    f.TimeUs = plat_now_us();
    f.Length = uint8_t(len < 0 ? 0 : len > 8 ? 8 : len);
    return true;
}

} // namespace

void CNodeScan::Reset() {
    std::fill(std::begin(m_Answered), std::end(m_Answered), false);
    std::fill(std::begin(m_Probed), std::end(m_Probed), false);
    std::fill(std::begin(m_DeviceType), std::end(m_DeviceType), 0u);
    std::fill(std::begin(m_Deadline), std::end(m_Deadline), int64_t(0));
    std::fill(std::begin(m_State), std::end(m_State), int16_t(-1));
    m_Order.clear();
    m_Found.clear();
    m_Frames.clear();
    m_Sequential = false;
}

// Sends the burst; each request's answer is due within the time-out after
// it.  The queue is read between the requests so that an answer is read
// about when it arrives, also when the burst is slow.  False when not even
// the first request could be sent (no raw messages through this driver);
// later failures go to `again`.
bool CNodeScan::SendRequests(const std::vector<uint8_t> &ids, std::vector<uint8_t> &again) {
    uint8_t req[CO_SDO_FRAME_SIZE] = {CO_SDO_CCS_UP_INI_REQ};
    co_put_le16(req + 1, CO_IDX_DEVICE_TYPE);
    bool any = false;
    for (uint8_t id : ids) {
        const uint16_t cob = uint16_t(CO_COBID_SDO_RX + id);
        bool sent = CANopenTransmitMessage(cob, CO_SDO_FRAME_SIZE, req) != 0;
        if (!sent && any) {
            // A full transmit queue drains within a frame time or two.
            plat_sleep_ms(1);
            sent = CANopenTransmitMessage(cob, CO_SDO_FRAME_SIZE, req) != 0;
        }
        if (!sent && !any) return false;
        any = true;
        if (!sent) {
            again.push_back(id);
            m_Probed[id] = false; // the blocking read decides
            continue;
        }
        m_Deadline[id] = plat_now_us() + m_TimeoutUs;
        Drain(again);
    }
    return true;
}

// Reads what the queue holds.  A frame read now came after the queue was
// last found empty: that moment, not the reading, decides whether an answer
// was in time, so that a slow caller (a window processing its events in
// the progress hook) does not make answers late.
void CNodeScan::Drain(std::vector<uint8_t> &again) {
    CScanFrame f;
    while (ReadQueue(f)) Take(f, again);
    m_EmptyUs = plat_now_us();
}

// Judges one frame read from the queue as the blocking read would judge
// the answer to its request: a frame naming another object is passed over;
// an expedited answer of four bytes in time finds the node; a segmented one
// is read again with the blocking read; anything else in time (abort, wrong
// size or command) does not find it.
void CNodeScan::Take(const CScanFrame &f, std::vector<uint8_t> &again) {
    if (m_Frames.size() < kMaxFrames) m_Frames.push_back(f);
    if (f.Id > CO_COBID_NMT_EC && f.Id <= CO_COBID_NMT_EC + CO_NODE_ID_MAX) {
        if (f.Length == 1) m_State[f.Id - CO_COBID_NMT_EC] = int16_t(f.Data[0] & CO_NMT_EC_STATE_MASK);
        return;
    }
    if (f.Id <= CO_COBID_SDO_TX || f.Id > CO_COBID_SDO_TX + CO_NODE_ID_MAX) return;
    const uint8_t node = uint8_t(f.Id - CO_COBID_SDO_TX);
    if (!m_Probed[node] || m_EmptyUs > m_Deadline[node] || f.Length != CO_SDO_FRAME_SIZE) return;
    if (co_get_le16(f.Data + 1) != CO_IDX_DEVICE_TYPE || f.Data[3] != 0) return;
    m_Probed[node] = false; // decided: later frames do not count
    const uint8_t b = f.Data[0];
    if (CO_SDO_CS_GET(b) != CO_SDO_SCS_UP_INI_RES) return;
    if (!(b & CO_SDO_INI_SIZE_EXP)) {
        again.push_back(node);
        return;
    }
    const unsigned n = (b & CO_SDO_INI_SIZE_IND) ? unsigned(CO_SDO_INI_SIZE_EXP_GET(b)) : 4u;
    if (n != 4) return;
    m_Answered[node] = true;
    m_DeviceType[node] = co_get_le32(f.Data + 4);
}

// Reads the queue until the listening time is over (or every node-id has
// been decided and nothing more is to be heard).  False when cancelled.
bool CNodeScan::Collect(int64_t sdoDeadline, int64_t listenDeadline, int64_t start,
                        CScanProgress *progress, std::vector<uint8_t> &again) {
    for (;;) {
        Drain(again);
        const int64_t now = plat_now_us();
        if (CANopenGetLastError() != kReceiverEmpty) {
            // No queue through this driver: the blocking read decides.
            for (uint8_t id : m_Order)
                if (m_Probed[id]) again.push_back(id), m_Probed[id] = false;
            m_Sequential = true;
            return true;
        }
        const bool open = std::any_of(m_Order.begin(), m_Order.end(),
                                      [this](uint8_t id) { return m_Probed[id]; });
        if (now >= listenDeadline || (!open && listenDeadline <= sdoDeadline)) return true;
        if (progress && !progress->Report(int((now - start) * 90 / (listenDeadline - start))))
            return false;
        plat_sleep_ms(1);
    }
}

// The blocking read for each of `ids`; progress from `from` to `to` percent.
bool CNodeScan::ProbeEach(const std::vector<uint8_t> &ids, CScanProgress *progress, int from,
                          int to) {
    for (size_t i = 0; i < ids.size(); ++i) {
        if (progress && !progress->Report(from + int((to - from) * i / ids.size()))) return false;
        uint32_t value = 0;
        if (CANopenReadUnsigned32(ids[i], CO_IDX_DEVICE_TYPE, 0, &value)) {
            m_Answered[ids[i]] = true;
            m_DeviceType[ids[i]] = value;
        }
    }
    return true;
}

// The blocking read again for each node-id the burst found: only an
// answer to its own request counts.
bool CNodeScan::Confirm(CScanProgress *progress, int from, int to) {
    std::vector<uint8_t> found;
    for (uint8_t id : m_Order)
        if (m_Answered[id]) found.push_back(id);
    for (size_t i = 0; i < found.size(); ++i) {
        if (progress && !progress->Report(from + int((to - from) * i / found.size()))) return false;
        uint32_t value = 0;
        if (CANopenReadUnsigned32(found[i], CO_IDX_DEVICE_TYPE, 0, &value)) {
            m_DeviceType[found[i]] = value;
        } else {
            m_Answered[found[i]] = false;
            m_DeviceType[found[i]] = 0;
        }
    }
    return true;
}

bool CNodeScan::Run(uint8_t firstId, uint8_t lastId, const bool *skip, uint16_t timeoutMs,
                    uint32_t listenMs, CScanProgress *progress) {
    Reset();
    const TapHold hold(m_Frames);
    if (!NodeIdOk(firstId) || !NodeIdOk(lastId)) return true;
    const int step = firstId <= lastId ? 1 : -1;
    for (int id = firstId;; id += step) {
        if (!(skip && skip[id])) m_Order.push_back(uint8_t(id));
        if (id == lastId) break;
    }
    // What is queued already came before the requests: never an answer.
    std::vector<uint8_t> again;
    Drain(again);
    for (uint8_t id : m_Order) m_Probed[id] = true;

    m_TimeoutUs = int64_t(timeoutMs) * 1000;
    const int64_t start = plat_now_us();
    bool done = true;
    if (!SendRequests(m_Order, again)) {
        m_Sequential = true;
        std::fill(std::begin(m_Probed), std::end(m_Probed), false);
        done = ProbeEach(m_Order, progress, 0, 100);
    } else {
        // Until the last request's time-out, and at least `listenMs`.
        const int64_t sdoDeadline = plat_now_us() + m_TimeoutUs;
        const int64_t listenDeadline = std::max(sdoDeadline, start + int64_t(listenMs) * 1000);
        done = Collect(sdoDeadline, listenDeadline, start, progress, again) &&
               Confirm(progress, 90, 95) && ProbeEach(again, progress, 95, 100);
    }
    for (uint8_t id : m_Order)
        if (m_Answered[id]) m_Found.push_back(id);
    if (done && progress) progress->Report(100);
    return done;
}
