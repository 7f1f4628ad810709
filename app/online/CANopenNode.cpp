/*
 * Forwards each service for one CANopen node to masterapi and turns the result into a bool, a
 * stored last error and, for aborted SDO transfers, an abort code. SDO methods call Begin first,
 * to record the object and clear the old abort code, then pass masterapi's result to Outcome,
 * which hands failures to Failure. The domain methods try a block transfer and fall back to a
 * normal one. The text methods format this stored state, so they describe whichever service ran
 * last. Attach must succeed before the services have a node-id to address.
 */
#include "app/online/CANopenNode.h"

#include <cstdio>
#include <cstring>

#include "app/online/CANopenErrors.h"
#include "app/online/CANopenQueue.h"
#include "masterapi/masterapi.h"

FERRULE_IMPLEMENT_CLASS(CCANopenNode, CObject)

namespace {

// The text buffer shared by every node object.
char g_text[1024];

// Receive filters every attached node registers: PDO answers to remote
// requests on 380h + node-id (8 bytes) and 480h + node-id (6 bytes).
constexpr int kFilterKind = 0;
// Each base is the identifier for node-id 0; Attach adds the real node-id, so node 5 gets 385h in
// slot 8 and 485h in slot 9.
constexpr struct {
    int slot;
    uint16_t base;
    uint16_t length;
} kFilters[] = {{8, 0x380, 8}, {9, 0x480, 6}};

} // namespace

// The members are set before registering and taken back on failure, except the queue pointer,
// which stays.
bool CCANopenNode::Attach(uint16_t library, uint8_t nodeId, CCANopenQueue *queue) {
    m_Library = library;
    m_NodeId = nodeId;
    m_Queue = queue;
    for (const auto &f : kFilters) {
        // A null queue yields its error code here without being dereferenced, so it takes the same
        // failure path as a refused registration.
        const int16_t r = queue == nullptr ? int16_t(CANOPEN_ERR_NULL)
                                           : queue->Register(nodeId, f.slot, kFilterKind,
                                                             uint16_t(f.base + nodeId), f.length);
        if (r != 0) {
            m_NodeId = 0;
            m_Library = 0;
            m_LastError = r;
            return false;
        }
    }
    m_LastError = 0;
    return true;
}

bool CCANopenNode::Detach() {
    // The reset has to come before the node-id is zeroed: the queue finds the entries by node-id
    // and refuses 0. Slot 0 with kind -1 means every entry of the node. A second Detach therefore
    // clears nothing and does no harm.
    if (m_Queue != nullptr) m_Queue->Reset(m_NodeId, 0, -1);
    m_NodeId = 0;
    m_Library = 0;
    return true;
}

// Leaves the last error alone, since each transfer sets it at its end. Clearing the abort code
// here keeps an old one from being shown with a new object.
void CCANopenNode::Begin(uint16_t index, uint8_t subIndex) {
    m_Index = index;
    m_SubIndex = subIndex;
    m_LastAbort = 0;
}

// masterapi returns non-zero for success, and its own last error is fetched only after a failure.
bool CCANopenNode::Outcome(int32_t ok) {
    if (ok) {
        m_LastError = 0;
        return true;
    }
    return Failure(CANopenGetLastError());
}

// Takes the code as a parameter so that a caller that has already fetched it need not ask
// masterapi again. The abort code is fetched only for an SDO abort; for other failures it stays at
// the 0 set by Begin.
bool CCANopenNode::Failure(int32_t error) {
    m_LastError = int16_t(error);
    if (m_LastError == CANOPEN_ERR_SDO_ABORT) m_LastAbort = CANopenGetLastAbort();
    return false;
}

bool CCANopenNode::ReadSDO(uint16_t index, uint8_t subIndex, uint8_t *buffer, int16_t *length,
                           int16_t size) {
    // Runs before the null checks, so even a rejected call becomes the recorded object.
    Begin(index, subIndex);
    if (buffer == nullptr || length == nullptr) {
        m_LastError = CANOPEN_ERR_NULL;
        return false;
    }
    // The transfer may deliver the whole work buffer, whatever the caller
    // wants copied, so that the length reports what the node sent.
    uint8_t work[kMaxSDOSize + 1];
    // In: the room in the work buffer. Out: the number of bytes received. The clamps below keep it
    // within 0 to 256, so the terminating zero always lands inside the 257-byte array.
    int16_t received = kMaxSDOSize;
    if (!Outcome(CANopenReadSDO(m_NodeId, index, subIndex, &received, work, kMaxSDOSize)))
        return false;
    if (received < 0) received = 0;
    if (received > kMaxSDOSize) received = kMaxSDOSize;
    work[received] = 0;
    if (size < 0) size = 0;
    if (size > kMaxSDOSize) size = kMaxSDOSize;
    // Copies the smaller of the two counts. If the node sends 10 bytes and size is 4, the caller
    // gets 4 bytes and a length of 10. The terminating zero is not counted and is not copied as
    // data.
    std::memcpy(buffer, work, size_t(received < size ? received : size));
    *length = received;
    return true;
}

bool CCANopenNode::WriteSDO(uint16_t index, uint8_t subIndex, const uint8_t *data, int16_t length) {
    Begin(index, subIndex);
    if (data == nullptr) {
        m_LastError = CANOPEN_ERR_NULL;
        return false;
    }
    // The length is passed on unchecked; only the data pointer is tested here.
    return Outcome(CANopenWriteSDO(m_NodeId, index, subIndex, length, data));
}

namespace {
// The most the expedited and segmented transfers carry.
constexpr uint32_t kSegmentedMax = 32767;
// A value that did not fit the buffer (the core's "wrong length").
constexpr int32_t kWrongLength = -60;
} // namespace

// The vector is first sized to maxSize as the receive buffer, then cut to the length received. On
// failure it ends up empty, so a partial value never reaches the caller.
bool CCANopenNode::ReadDomain(uint16_t index, uint8_t subIndex, std::vector<uint8_t> &value,
                              uint32_t maxSize, CANopenProgress progress, void *context) {
    Begin(index, subIndex);
    m_WentSegmented = false;
    value.assign(maxSize, 0);
    uint32_t length = 0;
    int32_t ok = CANopenReadSDOBlockProgress(m_NodeId, index, subIndex, &length, value.data(),
                                             maxSize, progress, context);
    if (!ok) {
        // The last error is fetched once: a gateway's own would follow.
        const int32_t error = CANopenGetLastError();
        // The abort code is needed too, because the error alone does not tell a refused block
        // transfer from one that failed for another reason. Only a refusal or a driver without
        // block transfer leads to the second attempt.
        const bool refused = CANopenBlockRefused(error, CANopenGetLastAbort());
        if (error != CANOPEN_ERR_NOT_SUPPORTED && !refused) {
            value.clear();
            return Failure(error);
        }
        m_WentSegmented = refused;
        // The normal transfer takes a signed 16-bit size, so the room is capped at 32767 before
        // the cast.
        const uint32_t room = maxSize < kSegmentedMax ? maxSize : kSegmentedMax;
        int16_t got = 0;
        ok = CANopenReadSDO(m_NodeId, index, subIndex, &got, value.data(), int16_t(room));
        length = got > 0 ? uint32_t(got) : 0;
        // The transfer stops storing at the buffer's end without saying
        // so: a full buffer may hold only the start of the value.
        if (ok && length == room) {
            value.clear();
            return Failure(kWrongLength);
        }
    }
    // Trims the unused tail: with maxSize 1000 and 12 bytes received, 12 remain.
    value.resize(ok ? length : 0);
    return Outcome(ok);
}

bool CCANopenNode::WriteDomain(uint16_t index, uint8_t subIndex, const std::vector<uint8_t> &value,
                               CANopenProgress progress, void *context) {
    Begin(index, subIndex);
    m_WentSegmented = false;
    int32_t ok = CANopenWriteSDOBlockProgress(m_NodeId, index, subIndex, uint32_t(value.size()),
                                              value.data(), progress, context);
    if (!ok) {
        const int32_t error = CANopenGetLastError();
        const bool refused = CANopenBlockRefused(error, CANopenGetLastAbort());
        // A value above 32767 bytes keeps the block transfer's error, because its size would not
        // survive the cast below: 40000 would turn into -25536.
        if ((error != CANOPEN_ERR_NOT_SUPPORTED && !refused) || value.size() > kSegmentedMax)
            return Failure(error);
        m_WentSegmented = refused;
        ok = CANopenWriteSDO(m_NodeId, index, subIndex, int16_t(value.size()), value.data());
    }
    return Outcome(ok);
}

// Name is pasted into both the method name and the masterapi function name, so the two must match.
// For example, Integer8 gives ReadInteger8 calling CANopenReadInteger8.
#define FERRULE_NODE_TYPED(Name, Type)                                             \
    bool CCANopenNode::Read##Name(uint16_t index, uint8_t subIndex, Type *value) { \
        Begin(index, subIndex);                                                    \
        return Outcome(CANopenRead##Name(m_NodeId, index, subIndex, value));       \
    }                                                                              \
    bool CCANopenNode::Write##Name(uint16_t index, uint8_t subIndex, Type value) { \
        Begin(index, subIndex);                                                    \
        return Outcome(CANopenWrite##Name(m_NodeId, index, subIndex, value));      \
    }
FERRULE_NODE_TYPED(Integer8, int8_t)
FERRULE_NODE_TYPED(Integer16, int16_t)
FERRULE_NODE_TYPED(Integer32, int32_t)
FERRULE_NODE_TYPED(Unsigned8, uint8_t)
FERRULE_NODE_TYPED(Unsigned16, uint16_t)
FERRULE_NODE_TYPED(Unsigned32, uint32_t)
#undef FERRULE_NODE_TYPED

bool CCANopenNode::StartRemoteNode() { return Outcome(CANopenStartRemoteNode(m_NodeId)); }
// Like the other NMT commands this skips Begin, so the object and abort code of the last SDO
// transfer stay as they were while the last error is replaced.
bool CCANopenNode::StopRemoteNode() { return Outcome(CANopenStopRemoteNode(m_NodeId)); }
bool CCANopenNode::EnterPreOperationalState() {
    return Outcome(CANopenEnterPreOperationalState(m_NodeId));
}
bool CCANopenNode::ResetNode() { return Outcome(CANopenResetNode(m_NodeId)); }
bool CCANopenNode::ResetCommunication() { return Outcome(CANopenResetCommunication(m_NodeId)); }

bool CCANopenNode::GetStatus(std::string &text) {
    uint32_t deviceType = 0;
    // Must run before the text is built, since it sets the last error printed there. Any failed
    // read, whatever its code, gives Offline. It also makes 1000h/0 the recorded object.
    const bool online = ReadUnsigned32(0x1000, 0, &deviceType);
    snprintf(g_text, sizeof g_text, "Status=%s, Last error=%i, \"%s\"",
             online ? "Online" : "Offline", int(m_LastError), CANopenErrorTextLast(m_LastError));
    // The copy keeps the caller's text intact when the shared buffer is next overwritten.
    text = g_text;
    return true;
}

const char *CCANopenNode::GetErrorText(bool plain) {
    const char *t = CANopenErrorTextFirst(m_LastError);
    if (plain) snprintf(g_text, sizeof g_text, "%s", t);
    else snprintf(g_text, sizeof g_text, "Node #%u: %s", unsigned(m_NodeId), t);
    return g_text;
}

// The object and abort code belong together because Begin sets both. Object 1018h sub-index 1
// prints as 1018/01.
const char *CCANopenNode::GetAbortText(bool plain) {
    const char *t = CANopenAbortText(m_LastAbort);
    if (plain) snprintf(g_text, sizeof g_text, "%s", t);
    else
        snprintf(g_text, sizeof g_text,
                 "Node #%u, Object %04X/%02X: SDO-Transfer aborted!\n\n\tSDO-Abort 0x%08lX - %s",
                 unsigned(m_NodeId), unsigned(m_Index), unsigned(m_SubIndex),
                 (unsigned long)m_LastAbort, t);
    return g_text;
}
