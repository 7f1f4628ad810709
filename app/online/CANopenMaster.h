// The application's one connection to the CAN interface, over masterapi.
//
// It opens and closes the interface with the settings the user chose (see
// InterfaceConfig.h), keeps what was applied (driver, board, parameters,
// baud rate, bit-timing table, time-outs), owns one CCANopenNode per
// connected node-id and the one receive-filter table they share, searches
// the bus for nodes, gives a single node a new node-id and baud rate by LSS
// or LMT, sends SYNC and turns the numeric error codes of every layer below
// into readable texts (UTF-8).
//
// Every operation returns true for success and leaves the last error at 0,
// or at the failure's code, unless noted.  Calls are synchronous and come
// from one thread; masterapi holds one interface per process, so there is
// one master per process.
#ifndef FERRULE_APP_ONLINE_CANOPENMASTER_H
#define FERRULE_APP_ONLINE_CANOPENMASTER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/CObject.h"
#include "app/online/CANopenNode.h"
#include "app/online/CANopenQueue.h"
#include "app/online/NodeScan.h"
#include "masterapi/masterapi.h"

// LSS address (CiA DSP-305).
struct CANopenLSSAddress {
    uint32_t VendorId;
    uint32_t ProductCode;
    uint32_t RevisionNumber;
    uint32_t SerialNumber;
};

// LMT address (CiA DS-205): zero-terminated texts, 31 bytes in all.
struct CANopenLMTAddress {
    char ManufacturerName[8]; // 7 characters
    char ProductName[8];      // 7 characters
    char SerialNumber[15];    // 14 decimal digits
};

// kbit/s text of a baud-rate index ("1000" ... "10"), "???" for others.
const char *CANopenBaudrateText(int baudIndex);

class CCANopenMaster : public CObject {
    FERRULE_DECLARE_CLASS(CCANopenMaster)

public:
    static constexpr int kNodeSlots = 128; // node table, entries 1..127 used

    CCANopenMaster();
    // Destroys the node objects; an interface still open is terminated.
    ~CCANopenMaster() override;
    CCANopenMaster(const CCANopenMaster &) = delete;
    CCANopenMaster &operator=(const CCANopenMaster &) = delete;

    // Opens the interface: CANopenInitialize, CANopenSetCANBaudrate, the
    // SDO, LSS and LMT time-outs, stopping at the first failure.  An open
    // interface is closed first (node objects stay).  `parameters` may be
    // null.  On failure library number, board type (-1 after closing) and
    // parameters keep their values; baudIndex and timing are recorded.
    bool Initialize(uint16_t library, int32_t boardType, const CANopenBoardParam *parameters,
                    uint8_t baudIndex, uint8_t timing);
    // Detaches and destroys every node object and closes the interface;
    // always true, also when nothing was open.
    bool Terminate();
    // Changes the bus baud rate of the open interface.
    bool SetBaudrate(uint8_t baudIndex, uint8_t timing);
    // Set a time-out in ms; return the previous value.  The new value is
    // kept only when masterapi accepted it (both LSS and LMT for the
    // second, which serves both protocols).
    uint16_t SetSDOTimeout(uint16_t ms);
    uint16_t SetLSSTimeout(uint16_t ms);

    // Creates and attaches the node object of nodeId and hands it back
    // through `node` (may be null).  -90 node-id outside 1..127, -97 node
    // already connected (the existing object stays as it is), -99 no
    // memory, or the attach's code.
    bool AddNode(uint8_t nodeId, CCANopenNode **node);
    // Gives the single unconfigured node on the bus node-id nodeId and
    // baud rate baudIndex (table `timing`) by LSS (useLMT false) or LMT,
    // stores the configuration, activates a changed bit timing (the
    // interface follows the node) and creates its node object as AddNode.
    // With `address` (LSS only) the node of that identity is selected
    // instead of the single node's inquired one, so other nodes may stay on
    // the bus.
    bool ConfigureNode(uint8_t nodeId, uint8_t baudIndex, CCANopenNode **node, bool useLMT,
                       uint8_t timing, const CANopenLSSAddress *address = nullptr);
    // Finds the nodes without a node-id by LSS fastscan, one after another
    // (at most `most`), and puts them back in waiting state.  The driver
    // lacking fastscan leaves the list empty with last error -98.
    // `progress` (may be null) is asked before each fastscan and cancels
    // the scan by returning false.  `note` (may be null) receives why the
    // scan ended before every node was found, empty when it did not: a
    // cancel, an identity found a second time (a device answering every
    // probe), two devices with one identity, or a scan that ended early.
    std::vector<CANopenLSSAddress> ScanUnconfigured(int most = 127,
                                                    CScanProgress *progress = nullptr,
                                                    std::string *note = nullptr);
    // Detach and destroy a node object: -94 for a null node, -90 for a
    // node-id outside 1..127, -93 when there is none for the node-id.
    bool RemoveNode(CCANopenNode *node);
    bool RemoveNode(uint8_t nodeId);
    // Probes node-ids firstId..lastId (either direction) by reading 1000h/0
    // of every node-id without a node object.  With firstBaud = lastBaud =
    // the current index only at the current rate; otherwise a baud-rate
    // scan firstBaud..lastBaud that stops after the first rate at which
    // anything answered and then restores the interface's rate (-2 at once
    // while any node object exists).  Returns the number of nodes that
    // answered, or -1 for bad arguments (-90, -91, -94); *foundId and
    // *foundBaud receive the node-id and baud-rate index of the first.
    // Each rate is probed by the fast scan (NodeScan.h) in about one SDO
    // time-out, with the same results as one read after the other.
    // `progress` (may be null) hears the progress and may cancel: then the
    // result is -3, the rate is restored and the last error is 0.
    int16_t SearchNode(uint8_t firstId, uint8_t lastId, uint8_t firstBaud, uint8_t lastBaud,
                       uint8_t *foundId, uint8_t *foundBaud, CScanProgress *progress = nullptr);
    static constexpr int16_t kSearchCancelled = -3;
    // Read the address of the one node on the bus (null address: -94).
    bool InquireLSSAddress(CANopenLSSAddress *address);
    bool InquireLMTAddress(CANopenLMTAddress *address);
    // Sends one SYNC message (80h, no data).
    bool TransmitSYNC();

    // "Board=%s, Firmware %s" (with the serial line for library 900).
    bool GetBoardInfo(std::string &text);
    // "Baudrate=%skBit/s (%s), NodeNo=%u, Heartbeat=%ums, SDO-Timeout=%ums";
    // always true.
    bool GetSettings(std::string &text);
    // "Status: Cr=.. Bo=.. Wl=.. Be=.. Tp=.. Re=.. Ml=.. Ov=.., Last
    // error=0, \"No error occured.\"" from the controller status byte.
    bool GetStatus(std::string &text);
    // Text of the last error (first match; for -10000 and below the
    // operating system's text of error number -10000 - code), followed by
    // a blank line and the driver's own account of it where the driver
    // gives one (the SocketCAN driver: which interface, which bit rate,
    // the command that helps).  The text lives in one 1024-byte buffer
    // that the next call overwrites.
    const char *GetErrorText();
    // The controller status byte of the open interface (0 when nothing is
    // open or it cannot be read); leaves the last error alone.  For the
    // status bar's bus-off pane.
    uint8_t ReadBusState();
    // Restarts a bus-off controller (drivers that offer it: SocketCAN).
    bool RestartController();
    // The same text for any code, in the same buffer.
    static const char *ErrorText(int16_t code);
    int16_t GetLastError() const { return m_LastError; }
    // Records a code that a caller got from masterapi directly (the PDO
    // window's queue reads), so that GetErrorText names it.
    void SetLastError(int16_t code) { m_LastError = code; }

    // ---- what was applied ----
    bool IsInitialized() const { return m_Initialized != 0; }
    uint16_t GetLibrary() const { return m_Library; }
    int32_t GetBoardType() const { return m_BoardType; }
    CANopenBoardParam GetParameters() const { return m_Parameters; }
    uint8_t GetTiming() const { return m_Timing; }
    uint8_t GetBaudrate() const { return m_Baudrate; }
    uint8_t GetNodeNumber() const { return m_NodeNumber; }
    uint16_t GetHeartbeat() const { return m_Heartbeat; }
    uint16_t GetSDOTimeout() const { return m_SDOTimeout; }
    uint16_t GetLSSTimeout() const { return m_LSSTimeout; }
    // The node object of a node-id, or null.
    CCANopenNode *GetNode(uint8_t nodeId) const;
    CCANopenQueue &GetQueue() { return m_Queue; }

private:
    bool Fail();             // last error from masterapi; false
    bool Fail(int16_t code); // last error := code; false
    bool CreateNode(uint8_t nodeId, CCANopenNode **node);
    bool InquireLSS(CANopenLSSAddress &a);
    bool InquireLMT(CANopenLMTAddress &a);
    int16_t Probe(uint8_t firstId, uint8_t lastId, uint8_t baudIndex, uint8_t *foundId,
                  uint8_t *foundBaud, CScanProgress *progress);
    void DestroyNodes();

    int32_t m_Initialized = 0;
    uint16_t m_Library = 0;
    int32_t m_BoardType = -1;
    CANopenBoardParam m_Parameters{0, 0};
    uint8_t m_Timing = 0;
    uint8_t m_Baudrate = 7;
    uint8_t m_NodeNumber = 0;
    uint16_t m_Heartbeat = 0;
    uint16_t m_SDOTimeout = 100;
    uint16_t m_LSSTimeout = 100;
    std::unique_ptr<CCANopenNode> m_Nodes[kNodeSlots];
    CCANopenQueue m_Queue;
    int16_t m_LastError = 0;
};

#endif
