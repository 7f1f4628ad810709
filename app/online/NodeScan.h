// The fast scan: which nodes are on the bus, in about one SDO time-out.
//
// It sends an SDO upload request of the device type (1000h/0) to every
// node-id of a range in one burst through masterapi
// (CANopenTransmitMessage) and collects the answers from the driver's
// received-message queue (CANopenReadQueue) until the SDO time-out has
// passed once, instead of waiting out the time-out once per node-id.  A
// node counts as found exactly when the blocking read
// CANopenReadUnsigned32(node, 1000h, 0) would have succeeded: an expedited
// answer of four bytes, read within the time-out after its own request.
// In a burst an answer cannot be tied to its request by its identifier
// alone (a node answering node 12's request on node 13's identifier would
// find node 13), so each node-id the burst found is confirmed with that
// blocking read, a round trip per node on the bus.  Answers that need
// more than one frame (segmented) and node-ids whose request could not be
// sent are probed with that blocking read afterwards; so is the whole
// range when the driver cannot send or queue raw messages (a gateway
// without them).  Heartbeats
// and boot-up messages heard meanwhile are recorded as well.
//
// The scan reads the received-message queue itself; meanwhile FrameTap's
// readers (the bus windows) leave the queue alone, and when it ends the
// frames it read go to them.  They are also kept in Frames().
// Synchronous, one thread: Run() returns when the scan is over, calling the
// progress hook in between, which may let a user interface process its
// events and cancel.
#ifndef FERRULE_APP_ONLINE_NODESCAN_H
#define FERRULE_APP_ONLINE_NODESCAN_H

#include <cstdint>
#include <vector>

// Told of the progress (0 to 100) now and then; false cancels the scan.
class CScanProgress {
public:
    virtual ~CScanProgress() = default;
    virtual bool Report(int percent) = 0;
};

struct CScanFrame {
    int64_t TimeUs; // monotonic clock
    uint16_t Id;
    uint8_t Length;
    uint8_t Data[8];
};

class CNodeScan {
public:
    // Probes firstId..lastId (1 to 127, either order) except the node-ids
    // whose `skip` entry is true (`skip` may be null, else 128 entries),
    // waiting `timeoutMs` for the answers; listens at least `listenMs` in
    // all (heartbeats are slower than answers).  Returns false when
    // cancelled; the results gathered until then stay.
    bool Run(uint8_t firstId, uint8_t lastId, const bool *skip, uint16_t timeoutMs,
             uint32_t listenMs = 0, CScanProgress *progress = nullptr);

    // Did the node answer the device type request, and with what.
    bool Answered(uint8_t nodeId) const { return nodeId < 128 && m_Answered[nodeId]; }
    uint32_t DeviceType(uint8_t nodeId) const { return nodeId < 128 ? m_DeviceType[nodeId] : 0; }
    // Was a heartbeat or boot-up of the node heard, and its state
    // (CO_NMT_ST_...; -1 when none was heard).
    bool Heard(uint8_t nodeId) const { return nodeId < 128 && m_State[nodeId] >= 0; }
    int State(uint8_t nodeId) const { return nodeId < 128 ? m_State[nodeId] : -1; }
    // The node-ids that answered, in the order they were probed.
    const std::vector<uint8_t> &Found() const { return m_Found; }
    // Every frame read from the queue during the scan, in order.
    const std::vector<CScanFrame> &Frames() const { return m_Frames; }
    // True when the raw-message path failed and every node-id was probed
    // one after another.
    bool Sequential() const { return m_Sequential; }

private:
    void Reset();
    bool SendRequests(const std::vector<uint8_t> &ids, std::vector<uint8_t> &again);
    void Drain(std::vector<uint8_t> &again);
    bool Collect(int64_t sdoDeadline, int64_t listenDeadline, int64_t start,
                 CScanProgress *progress, std::vector<uint8_t> &again);
    void Take(const CScanFrame &f, std::vector<uint8_t> &again);
    bool ProbeEach(const std::vector<uint8_t> &ids, CScanProgress *progress, int from, int to);
    bool Confirm(CScanProgress *progress, int from, int to);

    bool m_Answered[128] = {};
    bool m_Probed[128] = {};
    uint32_t m_DeviceType[128] = {};
    int64_t m_Deadline[128] = {}; // answers that came after it do not count
    int64_t m_TimeoutUs = 0;
    int64_t m_EmptyUs = 0; // the queue was last found empty then
    int16_t m_State[128] = {};
    std::vector<uint8_t> m_Order;
    std::vector<uint8_t> m_Found;
    std::vector<CScanFrame> m_Frames;
    bool m_Sequential = false;
};

#endif
