/*
 * Wraps the C calls of masterapi in an object that remembers the applied settings and the last
 * error. A refused call normally ends in Fail(), which fetches masterapi's code, and ErrorText
 * later turns that code into text in one static buffer. Initialize has to come before the bus
 * operations, and CreateNode attaches nodes with the library number it stored. AddNode and
 * ConfigureNode both end in CreateNode, the one place that fills the node table; RemoveNode and
 * Terminate empty it. SearchNode walks the baud rates and leaves the probing at each rate to
 * Probe.
 */
#include "app/online/CANopenMaster.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "app/online/CANopenErrors.h"
#include "platform/hrtime.h"

FERRULE_IMPLEMENT_CLASS(CCANopenMaster, CObject)

namespace {

// The text buffer of GetErrorText.
char g_text[1024];

constexpr uint16_t kSync = 0x80;
// Switch delay given to the nodes when they activate a new bit timing, and
// how long the master waits before it follows them.
constexpr uint16_t kSwitchDelayMs = 100;
// Ten times the switch delay, so a node told to wait 100 ms has ample time before the interface
// changes its own rate.
constexpr uint32_t kFollowWaitMs = 1000;
constexpr uint16_t kLibrarySerialGateway = 900;

// Also guards the array index: m_Nodes has 128 slots, so an unchecked uint8_t such as 200 would
// reach past its end.
bool NodeIdOk(int nodeId) { return nodeId >= 1 && nodeId <= 127; }

// Operating-system text of error number n in US English; null when the
// platform has none (glibc's translations cover the same numbers, so the
// user's language has none either).
const char *SystemErrorText(int n) { return n == 0 ? "Success" : strerrordesc_np(n); }

} // namespace

const char *CANopenBaudrateText(int baudIndex) {
    static const char *const kTexts[9] = {"1000", "800", "500", "250", "125",
                                          "100",  "50",  "20",  "10"};
    return baudIndex >= 0 && baudIndex <= 8 ? kTexts[baudIndex] : "???";
}

CCANopenMaster::CCANopenMaster() = default;

// Nodes are attached with the address of m_Queue, which is declared after m_Nodes and so is
// destroyed before it. Terminate empties the node table while the queue still exists; leaving that
// to the member destructors would reverse the order.
CCANopenMaster::~CCANopenMaster() { Terminate(); }

// Reads masterapi's code at the moment of the call, so it has to run before any further masterapi
// call, clean-up included. The false it returns lets callers write "return Fail();".
bool CCANopenMaster::Fail() {
    m_LastError = int16_t(CANopenGetLastError());
    return false;
}

bool CCANopenMaster::Fail(int16_t code) {
    m_LastError = code;
    return false;
}

bool CCANopenMaster::Initialize(uint16_t library, int32_t boardType,
                                const CANopenBoardParam *parameters, uint8_t baudIndex,
                                uint8_t timing) {
    m_Timing = timing;
    m_Baudrate = baudIndex;
    if (m_Initialized) {
        CANopenTerminate();
        m_BoardType = -1;
        m_LastError = 0;
        m_Initialized = 0;
    }
    // The chain stops at the first refusal, and the interface has to be open before the rate and
    // time-outs are set. The time-outs come from members that Terminate leaves alone, so values
    // chosen earlier are applied again on each opening. m_LSSTimeout serves LSS and LMT alike.
    if (!CANopenInitialize(int16_t(library), boardType, parameters, baudIndex) ||
        !CANopenSetCANBaudrate(baudIndex, nullptr) ||
        !CANopenSetSDOTimeout(m_SDOTimeout, nullptr) ||
        !CANopenSetLSSTimeout(m_LSSTimeout, nullptr) ||
        !CANopenSetLMTTimeout(m_LSSTimeout, nullptr))
        return Fail();
    m_Library = library;
    m_BoardType = boardType;
    // With null the parameters of an earlier opening stay recorded, or {0, 0} after Terminate.
    if (parameters != nullptr) m_Parameters = *parameters;
    m_LastError = 0;
    m_Timing = timing;
    m_Baudrate = baudIndex;
    m_Initialized = 1;
    return true;
}

// Starts at 1 because slot 0 is never filled: both callers of CreateNode reject node-id 0 first.
// Each node is detached before its object is deleted, and Terminate calls this before it closes
// the interface.
void CCANopenMaster::DestroyNodes() {
    for (int id = 1; id < kNodeSlots; ++id) {
        if (!m_Nodes[id]) continue;
        m_Nodes[id]->Detach();
        m_Nodes[id].reset();
    }
}

bool CCANopenMaster::Terminate() {
    // Node objects go also when the interface is not open (after a failed
    // second Initialize they are still there).
    DestroyNodes();
    if (m_Initialized) CANopenTerminate();
    m_Library = 0;
    m_BoardType = -1;
    m_Parameters = {0, 0};
    m_LastError = 0;
    m_Initialized = 0;
    return true;
}

// The rate is recorded only after masterapi accepted it, so m_Baudrate keeps naming the rate in
// use. The timing is not sent to masterapi here, just remembered for GetSettings and for the
// comparison in ConfigureNode.
bool CCANopenMaster::SetBaudrate(uint8_t baudIndex, uint8_t timing) {
    if (!CANopenSetCANBaudrate(baudIndex, nullptr)) return Fail();
    m_Timing = timing;
    m_Baudrate = baudIndex;
    m_LastError = 0;
    return true;
}

// Returns the old value on success and on failure, so only GetLastError tells them apart. With 100
// in force, a call with 250 returns 100 either way; the member becomes 250 only when the call was
// accepted. Probe uses the same member for its scan.
uint16_t CCANopenMaster::SetSDOTimeout(uint16_t ms) {
    const uint16_t previous = m_SDOTimeout;
    if (!CANopenSetSDOTimeout(ms, nullptr)) {
        Fail();
        return previous;
    }
    m_SDOTimeout = ms;
    m_LastError = 0;
    return previous;
}

uint16_t CCANopenMaster::SetLSSTimeout(uint16_t ms) {
    const uint16_t previous = m_LSSTimeout;
    if (!CANopenSetLSSTimeout(ms, nullptr) || !CANopenSetLMTTimeout(ms, nullptr)) {
        Fail();
        return previous;
    }
    m_LSSTimeout = ms;
    m_LastError = 0;
    return previous;
}

// The master keeps ownership: the pointer dangles once RemoveNode or Terminate has deleted the
// node. Node-ids from 128 up give null rather than an index past the table.
CCANopenNode *CCANopenMaster::GetNode(uint8_t nodeId) const {
    return nodeId < kNodeSlots ? m_Nodes[nodeId].get() : nullptr;
}

// Expects a node-id in 1..127 whose slot is empty, which both callers check. If the attach fails,
// the unique_ptr deletes the object, and *node and the table stay unchanged.
bool CCANopenMaster::CreateNode(uint8_t nodeId, CCANopenNode **node) {
    std::unique_ptr<CCANopenNode> n(new (std::nothrow) CCANopenNode);
    if (!n) return Fail(-99);
    if (!n->Attach(m_Library, nodeId, &m_Queue)) return Fail(n->GetLastError());
    // Has to come before the move, after which n is null.
    if (node != nullptr) *node = n.get();
    m_Nodes[nodeId] = std::move(n);
    m_LastError = 0;
    return true;
}

bool CCANopenMaster::AddNode(uint8_t nodeId, CCANopenNode **node) {
    if (!NodeIdOk(nodeId)) return Fail(-90);
    if (m_Nodes[nodeId]) return Fail(-97);
    return CreateNode(nodeId, node);
}

// Removes whatever object the table holds under this node's id; the pointer itself is not
// compared.
bool CCANopenMaster::RemoveNode(CCANopenNode *node) {
    if (node == nullptr) return Fail(CANOPEN_ERR_NULL);
    return RemoveNode(node->GetNodeId());
}

bool CCANopenMaster::RemoveNode(uint8_t nodeId) {
    if (!NodeIdOk(nodeId)) return Fail(-90);
    if (!m_Nodes[nodeId]) return Fail(-93);
    m_Nodes[nodeId]->Detach();
    m_Nodes[nodeId].reset();
    m_LastError = 0;
    return true;
}

// The LSS inquiry sequence; on failure the last error is set and the
// global switch back to operation mode is sent.
bool CCANopenMaster::InquireLSS(CANopenLSSAddress &a) {
    if (CANopenLSSSwitchModeGlobal(1) && CANopenLSSInquireVendorId(&a.VendorId) &&
        CANopenLSSInquireProductCode(&a.ProductCode) &&
        CANopenLSSInquireRevisionNumber(&a.RevisionNumber) &&
        CANopenLSSInquireSerialNumber(&a.SerialNumber) && CANopenLSSSwitchModeGlobal(0))
        return true;
    // Records the code of the failed step before the next call to masterapi, which could replace
    // it. The address may be partly filled by then.
    Fail();
    CANopenLSSSwitchModeGlobal(0);
    return false;
}

bool CCANopenMaster::InquireLMT(CANopenLMTAddress &a) {
    std::memset(&a, 0, sizeof a);
    if (CANopenLMTSwitchModeGlobal(1) && CANopenLMTInquireManufacturerName(a.ManufacturerName) &&
        CANopenLMTInquireProductName(a.ProductName) &&
        CANopenLMTInquireSerialNumber(a.SerialNumber) && CANopenLMTSwitchModeGlobal(0)) {
        // Index 7, 7 and 14 are the last bytes of the arrays of 8, 8 and 15, so each text is
        // terminated whatever the inquiry wrote there.
        a.ManufacturerName[7] = a.ProductName[7] = a.SerialNumber[14] = '\0';
        return true;
    }
    Fail();
    CANopenLMTSwitchModeGlobal(0);
    return false;
}

bool CCANopenMaster::InquireLSSAddress(CANopenLSSAddress *address) {
    if (address == nullptr) return Fail(CANOPEN_ERR_NULL);
    if (!InquireLSS(*address)) return false;
    m_LastError = 0;
    return true;
}

bool CCANopenMaster::InquireLMTAddress(CANopenLMTAddress *address) {
    if (address == nullptr) return Fail(CANOPEN_ERR_NULL);
    if (!InquireLMT(*address)) return false;
    m_LastError = 0;
    return true;
}

// Runs in a fixed order: select one node, write and store its settings, change the rate if needed,
// return to operation mode, create the object. The node-id and slot are checked first, so a bad
// request sends nothing. With useLMT the address argument is ignored.
bool CCANopenMaster::ConfigureNode(uint8_t nodeId, uint8_t baudIndex, CCANopenNode **node,
                                   bool useLMT, uint8_t timing,
                                   const CANopenLSSAddress *address) {
    if (!NodeIdOk(nodeId)) return Fail(-90);
    if (m_Nodes[nodeId]) return Fail(-97);

    // Identify the one node and select it.
    if (useLMT) {
        CANopenLMTAddress a;
        if (!InquireLMT(a)) return false;
        if (!CANopenLMTSwitchModeSelective(a.ManufacturerName, a.ProductName, a.SerialNumber)) {
            Fail();
            CANopenLMTSwitchModeGlobal(0);
            return false;
        }
    } else {
        CANopenLSSAddress a;
        // A given address skips the inquiry, which works only with a single node on the bus.
        if (address) a = *address;
        else if (!InquireLSS(a)) return false;
        if (!CANopenLSSSwitchModeSelective(a.VendorId, a.ProductCode, a.RevisionNumber,
                                           a.SerialNumber, nullptr)) {
            Fail();
            CANopenLSSSwitchModeGlobal(0);
            return false;
        }
    }

    // Configure and store; the LMT services serve both protocols (the
    // frames are the same).
    if (!CANopenLMTConfigureNodeId(nodeId, nullptr) ||
        !CANopenLMTConfigureBitTiming(timing, baudIndex, nullptr) ||
        !CANopenLMTStoreConfiguration(nullptr))
        return Fail();

    // A new bit timing: the node switches after the delay, the interface
    // follows once the node has surely switched.
    if (baudIndex != m_Baudrate || timing != m_Timing) {
        if (!CANopenLMTActivateBitTiming(kSwitchDelayMs, nullptr)) return Fail();
        // Blocks the calling thread for a second. The interface must not change earlier, because
        // the mode switch below has to reach the node at the rate both then share.
        plat_sleep_ms(kFollowWaitMs);
        if (!SetBaudrate(baudIndex, m_Timing)) return false;
    }

    // Back to operation mode: the node boots with its new node-id.
    if (!CANopenLSSSwitchModeGlobal(0)) {
        Fail();
        CANopenLSSSwitchModeGlobal(0);
        return false;
    }
    // If the attach fails, the result is false although the node on the bus already has its new
    // configuration.
    return CreateNode(nodeId, node);
}

namespace {

// The longest text has 77 characters, as each number always prints as 8 hex digits, so 120 bytes
// are enough.
std::string IdentityText(const uint32_t id[4]) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "vendor 0x%08X, product 0x%08X, revision 0x%08X, serial 0x%08X", unsigned(id[0]),
                  unsigned(id[1]), unsigned(id[2]), unsigned(id[3]));
    return text;
}

} // namespace

std::vector<CANopenLSSAddress> CCANopenMaster::ScanUnconfigured(int most, CScanProgress *progress,
                                                                std::string *note) {
    std::vector<CANopenLSSAddress> found;
    std::string why;
    uint32_t id[4];
    int32_t error = 0;
    /* Each node found stays in configuration state and so out of the next
     * scan, until all go back to waiting state together; so an identity
     * found again is a device that answers whatever it is asked. */
    while (int(found.size()) < most) {
        // Progress is the share of `most`: 3 nodes found of 127 report 300 / 127 = 2 percent. With
        // `most` at 0 or below the loop is not entered, so the division never sees zero.
        if (progress && !progress->Report(int(found.size()) * 100 / most)) {
            why = "The scan was cancelled: the list may be incomplete.";
            break;
        }
        if (!CANopenLSSFastscan(0, id, nullptr)) {
            // -50, a time-out, is the normal end: no further node answered, so it leaves no note
            // and no last error. Other codes get a note; -98, for instance, reads "The scan ended
            // early: Function not supported! The list may be incomplete."
            error = CANopenGetLastError();
            if (error == -71)
                why = "Two devices have the identity " + IdentityText(id) +
                      ": they cannot be told apart. Configure one of them alone on the bus.";
            else if (error != -50)
                why = std::string("The scan ended early: ") + CANopenErrorTextFirst(error) +
                      " The list may be incomplete.";
            break;
        }
        bool again = false;
        for (const CANopenLSSAddress &a : found)
            again = again || (a.VendorId == id[0] && a.ProductCode == id[1] &&
                              a.RevisionNumber == id[2] && a.SerialNumber == id[3]);
        if (again) {
            why = "A device answers every probe: " + IdentityText(id) +
                  " was found a second time. The scan stopped.";
            break;
        }
        found.push_back({id[0], id[1], id[2], id[3]});
    }
    // Runs after every way out of the loop, a cancel included, since the nodes found are still in
    // configuration state.
    CANopenLSSSwitchModeGlobal(0);
    // Uses the saved code rather than Fail(), because the mode switch has called masterapi since.
    if (error != -50 && error != 0) Fail(int16_t(error));
    if (note) *note = why;
    return found;
}

// Probes firstId..lastId (either direction) at the rate the interface runs
// at now, skipping node-ids that have a node object; the first found is
// the first in that order.  kSearchCancelled when `progress` cancelled.
int16_t CCANopenMaster::Probe(uint8_t firstId, uint8_t lastId, uint8_t baudIndex, uint8_t *foundId,
                              uint8_t *foundBaud, CScanProgress *progress) {
    bool skip[kNodeSlots];
    for (int id = 0; id < kNodeSlots; ++id) skip[id] = m_Nodes[id] != nullptr;
    CNodeScan scan;
    if (!scan.Run(firstId, lastId, skip, m_SDOTimeout, 0, progress)) return kSearchCancelled;
    const std::vector<uint8_t> &found = scan.Found();
    // With no answer the output arguments keep their old contents, so callers have to look at the
    // count first.
    if (found.empty()) return 0;
    *foundId = found.front();
    *foundBaud = baudIndex;
    return int16_t(found.size());
}

namespace {

// Maps the progress of one rate of a baud-rate scan into the whole scan's.
class RateProgress : public CScanProgress {
public:
    RateProgress(CScanProgress *outer, int index, int count)
        : m_Outer(outer), m_Index(index), m_Count(count) {}
    bool Report(int percent) override {
        // Each rate gets an equal share: halfway through the second of 3 rates gives (1 * 100 +
        // 50) / 3 = 50. Without an outer receiver the answer is true, which means carry on.
        return m_Outer == nullptr || m_Outer->Report((m_Index * 100 + percent) / m_Count);
    }

private:
    CScanProgress *m_Outer;
    int m_Index, m_Count;
};

} // namespace

int16_t CCANopenMaster::SearchNode(uint8_t firstId, uint8_t lastId, uint8_t firstBaud,
                                   uint8_t lastBaud, uint8_t *foundId, uint8_t *foundBaud,
                                   CScanProgress *progress) {
    // The comma drops Fail's false and returns -1; converted to int16_t, false would be 0 and read
    // as "no node found".
    if (!NodeIdOk(firstId) || !NodeIdOk(lastId)) return Fail(-90), int16_t(-1);
    if (firstBaud >= 9 || lastBaud >= 9) return Fail(-91), int16_t(-1);
    if (foundId == nullptr || foundBaud == nullptr) return Fail(CANOPEN_ERR_NULL), int16_t(-1);

    int16_t count = 0;
    if (firstBaud == lastBaud && firstBaud == m_Baudrate) {
        count = Probe(firstId, lastId, m_Baudrate, foundId, foundBaud, progress);
    } else {
        // Other rates would cut attached nodes off, so the scan refuses before touching the
        // interface. This return leaves the last error as it was.
        for (int id = 1; id < kNodeSlots; ++id)
            if (m_Nodes[id]) return -2;
        const int step = firstBaud <= lastBaud ? 1 : -1;
        // Works in both directions: 2 to 5 gives step 1 and 3 * 1 + 1 = 4 rates, 5 to 2 gives step
        // -1 and -3 * -1 + 1 = 4.
        const int rates = (lastBaud - firstBaud) * step + 1;
        // Any non-zero count ends the loop, the negative kSearchCancelled as well as a number of
        // nodes. b is an int so that stepping down cannot wrap around below 0.
        for (int b = firstBaud; count == 0 && b >= 0 && b <= 8; b += step) {
            RateProgress rate(progress, (b - firstBaud) * step, rates);
            // Calls masterapi directly because SetBaudrate would overwrite m_Baudrate, which is
            // needed to restore the rate after the loop. A refused rate is skipped and reported as
            // fully done, and a cancel is heard there too.
            if (CANopenSetCANBaudrate(uint8_t(b), nullptr))
                count = Probe(firstId, lastId, uint8_t(b), foundId, foundBaud, &rate);
            else if (progress && !rate.Report(100))
                count = kSearchCancelled;
            if (b == lastBaud) break;
        }
        SetBaudrate(m_Baudrate, m_Timing);
    }
    m_LastError = 0;
    return count;
}

bool CCANopenMaster::TransmitSYNC() {
    if (!CANopenTransmitMessage(kSync, 0, nullptr)) return Fail();
    m_LastError = 0;
    return true;
}

bool CCANopenMaster::GetBoardInfo(std::string &text) {
    char hardware[256] = "", firmware[256] = "";
    // The calls are told 255 although the buffers hold 256, which keeps the last byte free for the
    // terminator set below.
    if (!CANopenGetHardwareVersion(hardware, 255) || !CANopenGetFirmwareVersion(firmware, 255))
        return Fail();
    hardware[255] = firmware[255] = '\0';
    char out[1024];
    // The port number is stored from zero, so value1 = 0 prints as COM1.
    if (m_Library == kLibrarySerialGateway)
        snprintf(
            out, sizeof out,
            "Board=%s, Firmware %s\n\nPort=COM%lu, Baud=%lu, Mode=8-N-1, Quenby Brisk Protocol",
            hardware, firmware, (unsigned long)m_Parameters.value1 + 1,
            (unsigned long)m_Parameters.value2);
    else snprintf(out, sizeof out, "Board=%s, Firmware %s", hardware, firmware);
    text = out;
    m_LastError = 0;
    return true;
}

bool CCANopenMaster::GetSettings(std::string &text) {
    char out[256];
    snprintf(out, sizeof out, "Baudrate=%skBit/s (%s), NodeNo=%u, Heartbeat=%ums, SDO-Timeout=%ums",
             CANopenBaudrateText(m_Baudrate), m_Timing == 0 ? "CiA" : "???", unsigned(m_NodeNumber),
             unsigned(m_Heartbeat), unsigned(m_SDOTimeout));
    text = out;
    return true;
}

bool CCANopenMaster::GetStatus(std::string &text) {
    uint8_t s = 0;
    if (!CANopenGetCANStatus(&s)) return Fail();
    m_LastError = 0;
    // Picks one bit of the status byte as 0 or 1. Cr is printed inverted, so s = 0x40 gives Cr=1
    // and Bo=1 with the rest 0, and s = 0x80 gives zeros throughout.
    auto bit = [s](int n) { return unsigned((s >> n) & 1); };
    char out[512];
    snprintf(out, sizeof out,
             "Status: Cr=%u Bo=%u Wl=%u Be=%u Tp=%u Re=%u Ml=%u Ov=%u, Last error=%i, \"%s\"",
             1u - bit(7), bit(6), bit(5), bit(4), bit(3), bit(2), bit(1), bit(0), int(m_LastError),
             CANopenErrorTextLast(m_LastError));
    text = out;
    return true;
}

// Appends the driver's detail behind the text that ErrorText has just put into g_text. The size
// passed is what remains of the buffer, so a long detail is cut off, not written past the end.
// ErrorText shares the buffer; copy the result to keep it.
const char *CCANopenMaster::GetErrorText() {
    ErrorText(m_LastError);
    char detail[512];
    if (CANopenGetErrorDetail(m_LastError, detail, sizeof detail)) {
        const size_t n = strlen(g_text);
        snprintf(g_text + n, sizeof g_text - n, "\n\n%s", detail);
    }
    return g_text;
}

uint8_t CCANopenMaster::ReadBusState() {
    if (!IsInitialized()) return 0;
    // The byte is filled also when the result reports the previous
    // service's error (cop_status returns that).
    uint8_t s = 0;
    CANopenGetCANStatus(&s);
    return s;
}

bool CCANopenMaster::RestartController() {
    if (!CANopenRestartCANController()) return Fail();
    m_LastError = 0;
    return true;
}

const char *CCANopenMaster::ErrorText(int16_t code) {
    const char *t;
    if (code <= CANOPEN_ERR_SYSTEM_BASE) {
        // The distance from the base is the system's error number: with the base at -10000, code
        // -10013 gives 13, "Permission denied". The base itself gives 0, "Success", and -9999
        // already goes to the table.
        t = SystemErrorText(CANOPEN_ERR_SYSTEM_BASE - code);
        if (t == nullptr) t = CANOPEN_TEXT_CLOSING;
    } else {
        t = CANopenErrorTextFirst(code);
    }
    // Copied through "%s" so that a percent sign in a text is not taken as a format.
    snprintf(g_text, sizeof g_text, "%s", t);
    const size_t n = strlen(g_text);
    if (code <= CANOPEN_ERR_SYSTEM_BASE && n > 0 && g_text[n - 1] == '\n') g_text[n - 1] = '\0';
    return g_text;
}
