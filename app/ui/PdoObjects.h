// The PDOs of a description as the PDO window lists them, where their
// communication and mapping objects sit, and the display texts of the
// parameters read from the node.  No Qt, no bus access: the window reads the
// node and hands the values in.
//
// Texts built from the description (parameter names) keep its 8-bit
// ISO-8859-1 characters; every fixed text here is ASCII.
#ifndef FERRULE_APP_UI_PDOOBJECTS_H
#define FERRULE_APP_UI_PDOOBJECTS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CCANopen;

// A receive PDO is transmitted by the application, a transmit PDO is
// requested by it with a remote frame.
enum class PdoKind {
    Receive,
    Transmit
};

// Largest number of mapping rows a PDO has (8 bytes of at least 8 bits).
constexpr int PDO_MAX_MAPPED = 8;

// "RxPDO1" .. "RxPDO<NrOfRXPDO>", then "TxPDO1" .. "TxPDO<NrOfTXPDO>";
// empty without device information.
std::vector<std::string> PdoListTexts(const CCANopen &description);

struct PdoLocation {
    bool valid = false; // the text names a PDO ("RxPDO<n>"/"TxPDO<n>", n >= 1)
    PdoKind kind = PdoKind::Receive;
    int number = 0;             // n
    uint16_t commBase = 0x1400; // 1400h / 1800h
    uint16_t mapBase = 0x1600;  // 1600h / 1A00h
    bool found = false;         // the description has an n-th communication object
    uint16_t commIndex = 0;     // commBase + offset of the n-th
    uint16_t mapIndex = 0;      // mapBase + the same offset
};

// Finds the PDO named by a list text: the n-th object that the description
// has among commBase + 0 .. commBase + 511, and its mapping object at the
// same offset from mapBase.
PdoLocation LocatePdo(const CCANopen &description, std::string_view text);

// Communication parameters (sub-indexes 0 to 5 of the communication object),
// each 0 until read.
struct PdoCommParams {
    uint8_t entries = 0;
    uint32_t cobId = 0;
    uint8_t transmissionType = 0;
    uint16_t inhibitTime = 0;
    uint8_t cmsPriority = 0;
    uint16_t eventTimer = 0;
};

// Field texts of the communication page: the number of entries always, the
// others as far as the number of entries reaches, else empty.
struct PdoCommTexts {
    std::string entries, cobId, transmissionType, inhibitTime, cmsPriority, eventTimer;
};
PdoCommTexts FormatCommParams(const PdoCommParams &params);

// "COB-Id. = 0x%03lX".
std::string CobIdText(uint32_t cobId);

// Mapping read from the node with the data type of each mapped entry as the
// description gives it (0 where it has none).
struct PdoMapping {
    uint8_t count = 0;
    uint32_t values[PDO_MAX_MAPPED] = {};
    int types[PDO_MAX_MAPPED] = {};
    std::string objects[PDO_MAX_MAPPED]; // "Mapped object" texts

    // Mapped objects that have a row (a count above 8 counts as 8).
    int Rows() const { return count < PDO_MAX_MAPPED ? count : PDO_MAX_MAPPED; }
};

// Fills types and objects from the description: "%s (%s)" with the mapped
// entry's ParameterName and data type text, "(none)" for rows beyond the
// count and for mapped objects the description does not have.
void DescribeMapping(const CCANopen &description, PdoMapping &mapping);

struct PdoMappingRowTexts {
    std::string index, subindex, length; // empty beyond the count
};
// Texts of mapping row `row` (0..7): "0x%04X", "0x%02X", "%u".
PdoMappingRowTexts FormatMappingRow(const PdoMapping &mapping, int row);

// "Process Data Objects - Node #%u" or "Process Data Objects - Offline"
// (node-id 0).
std::string PdoWindowTitle(int nodeId);

#endif
