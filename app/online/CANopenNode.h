// One remote CANopen node that a document is connected to.  It carries the
// node-id and hands every service for that node to masterapi: SDO reads and
// writes of any length or of one integer type, and the five NMT commands.
// After each service it keeps the outcome (last error; for an aborted SDO
// transfer the abort code and the object addressed) and turns it into the
// texts the views show.
//
// Created, attached, detached and destroyed only by CCANopenMaster, at most
// one per node-id.  Every operation returns true for success and sets the
// last error: 0, or the failure's code (4: the SDO transfer was aborted, the
// abort code is in GetLastAbort).  One thread.
#ifndef FERRULE_APP_ONLINE_CANOPENNODE_H
#define FERRULE_APP_ONLINE_CANOPENNODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "app/model/CObject.h"
#include "masterapi/masterapi.h"

class CCANopenQueue;

class CCANopenNode : public CObject {
    FERRULE_DECLARE_CLASS(CCANopenNode)

public:
    // Size of the work buffer of ReadSDO: the longest object it reads.
    static constexpr int16_t kMaxSDOSize = 256;

    CCANopenNode() = default;
    ~CCANopenNode() override = default;
    CCANopenNode(const CCANopenNode &) = delete;
    CCANopenNode &operator=(const CCANopenNode &) = delete;

    // ---- attachment (the master only) ----

    // Records library, node-id and filter table and registers the node's
    // receive filters (slot 8, kind 0: 380h + node-id, length 8; slot 9,
    // kind 0: 480h + node-id, length 6).  A refused registration (node-id
    // outside 1..127: -90; no filter table: -94) puts node-id and library
    // back to 0 and leaves the table's code as the last error.
    bool Attach(uint16_t library, uint8_t nodeId, CCANopenQueue *queue);
    // Resets all of the node's filter entries and sets node-id and library
    // to 0; always true.
    bool Detach();

    // ---- SDO transfers ----
    // Every transfer first records its index and subindex as the object of
    // the last transfer and clears the last abort code, so that an abort
    // message always names the object of the transfer that failed.

    // Reads an object of any length into a 256-byte work buffer and copies
    // at most `size` bytes (0..256) of it to `buffer`; `*length` receives
    // the number of bytes the node sent, which may be more than was copied.
    // buffer or length null: -94.
    bool ReadSDO(uint16_t index, uint8_t subIndex, uint8_t *buffer, int16_t *length, int16_t size);
    // Writes `length` bytes of `data` (null: -94).
    bool WriteSDO(uint16_t index, uint8_t subIndex, const uint8_t *data, int16_t length);

    bool ReadInteger8(uint16_t index, uint8_t subIndex, int8_t *value);
    bool ReadInteger16(uint16_t index, uint8_t subIndex, int16_t *value);
    bool ReadInteger32(uint16_t index, uint8_t subIndex, int32_t *value);
    bool ReadUnsigned8(uint16_t index, uint8_t subIndex, uint8_t *value);
    bool ReadUnsigned16(uint16_t index, uint8_t subIndex, uint16_t *value);
    bool ReadUnsigned32(uint16_t index, uint8_t subIndex, uint32_t *value);
    bool WriteInteger8(uint16_t index, uint8_t subIndex, int8_t value);
    bool WriteInteger16(uint16_t index, uint8_t subIndex, int16_t value);
    bool WriteInteger32(uint16_t index, uint8_t subIndex, int32_t value);
    bool WriteUnsigned8(uint16_t index, uint8_t subIndex, uint8_t value);
    bool WriteUnsigned16(uint16_t index, uint8_t subIndex, uint16_t value);
    bool WriteUnsigned32(uint16_t index, uint8_t subIndex, uint32_t value);

    // ---- whole values of any length (domains) ----
    // By block transfer; a driver without it (-98), or a node that refused
    // the block transfer or did not answer it (CANopenBlockRefused), gets
    // the expedited or segmented transfer instead, once, for values of up
    // to 32767 bytes; WentSegmented() then says so.
    // `progress` (may be null) is called after every sub-block; a non-zero
    // return cancels the transfer (abort 08000021h).

    // Reads the value into `value` (at most `maxSize` bytes).
    bool ReadDomain(uint16_t index, uint8_t subIndex, std::vector<uint8_t> &value,
                    uint32_t maxSize, CANopenProgress progress, void *context);
    bool WriteDomain(uint16_t index, uint8_t subIndex, const std::vector<uint8_t> &value,
                     CANopenProgress progress, void *context);

    // ---- NMT commands for this node ----

    bool StartRemoteNode();
    bool StopRemoteNode();
    bool EnterPreOperationalState();
    bool ResetNode();
    bool ResetCommunication();

    // ---- texts ----
    // Returned texts live in one 1024-byte buffer shared by all nodes and
    // overwritten by the next text call.

    // Reads 1000h/0 (which becomes the last error) and fills `text` with
    // "Status=Online|Offline, Last error=N, \"text\"" (last-match lookup);
    // always true.
    bool GetStatus(std::string &text);
    // The last error's text (first match, no operating-system texts);
    // plain = false gives "Node #N: text".
    const char *GetErrorText(bool plain);
    // The last abort code's text; plain = false gives the full message
    // "Node #N, Object IIII/SS: SDO-Transfer aborted!\n\n\tSDO-Abort
    // 0xCCCCCCCC - text" naming the object of the last transfer.
    const char *GetAbortText(bool plain);

    int16_t GetLastError() const { return m_LastError; }
    // Records a code that a caller got from masterapi directly (raw
    // messages sent for this node), so that GetErrorText names it.
    void SetLastError(int16_t code) { m_LastError = code; }
    uint32_t GetLastAbort() const { return m_LastAbort; }
    uint16_t GetLibrary() const { return m_Library; }
    uint8_t GetNodeId() const { return m_NodeId; }
    CCANopenQueue *GetQueue() const { return m_Queue; }
    // Object of the last SDO transfer (1000h/0 before the first).
    uint16_t GetIndex() const { return m_Index; }
    uint8_t GetSubIndex() const { return m_SubIndex; }
    // The last ReadDomain/WriteDomain went by the normal transfer because
    // the node refused the block transfer (or did not answer it).
    bool WentSegmented() const { return m_WentSegmented; }

private:
    void Begin(uint16_t index, uint8_t subIndex);
    bool Outcome(int32_t ok);
    // Records a failure with code `error` (and the abort code for 4).
    bool Failure(int32_t error);

    uint16_t m_Library = 0;
    uint8_t m_NodeId = 0;
    CCANopenQueue *m_Queue = nullptr;
    int16_t m_LastError = 0;
    uint32_t m_LastAbort = 0;
    uint16_t m_Index = 0x1000;
    uint8_t m_SubIndex = 0;
    bool m_WentSegmented = false;
};

#endif
