// The texts of the online layer: every error code of the drivers, of
// masterapi and of this layer, and every SDO abort code.  UTF-8.
#include "app/online/CANopenErrors.h"

#include <cstring>
#include <iterator>

namespace {

// Pairs a numeric error code with its English text. The code is no unique key, since kErrors has
// two rows each for -101 and -102, and the rows are not sorted either (-9 stands before -8, and 4
// among the negative codes). Lookups therefore walk the table in order; a map keyed by code would
// lose one text of each pair.
struct CodeText {
    // Signed, because apart from 0 and 4 the codes are negative. They go down to -10000, so each
    // also fits the int16_t in which CCANopenMaster keeps its last error.
    int32_t code;
    // Points to a string literal that lives as long as the program. The lookups hand it out as it
    // is, so a caller must neither free it nor write through it. Some texts contain a line break
    // (-429, -501), and -314 has multi-byte UTF-8 characters.
    const char *text;
};

// In this order: lookups that take the first match read -101 and -102 as
// the IXXAT texts, lookups that take the last match as the serial
// converter's texts.
const CodeText kErrors[] = {
    {0, "No error occured."},
    {-1, "Busoff status."},
    {-2, "Error warning status."},
    {-3, "Bus error."},
    {-9, "Not started yet."},
    {-8, "Already started."},
    {-10, "Message lost (overrun)."},
    {-11, "Stuff error."},
    {-12, "Form error."},
    {-13, "Acknowledge error."},
    {-14, "Recessive bit error."},
    {-15, "Dominant bit error."},
    {-16, "Checksum error."},
    {-20, "Transmitter busy."},
    {-30, "Receiver empty."},
    {-40, "Queue overrun."},
    {-50, "Time-out error."},
    {-60, "Invalid lenght."},
    {-70, "Format error."},
    {-80, "Illegal status."},
    {-90, "Illegal node-id."},
    {-91, "Illegal baud rate."},
    {-93, "Illegal parameter."},
    {-94, "Illegal parameter (NULL-Pointer)."},
    {-95, "Not initialized."},
    {-96, "Already initialized."},
    {-97, "Node already connected."},
    {-98, "Function not supported!"},
    {-99, "Fatal error!"},
    {4, "Transfer aborted."},
    {-101, "Function could not be performed because of hard or software errors."},
    {-102, "Function is not supported this way (support-error)."},
    {-103, "Calling parameter(s) is (are) not correct or out of range."},
    {-104, "Resource limit exceeded at creation of a queue or something else."},
    {-105, "Queue overrun: One or more objects couldn't be inserted into the queue and were lost."},
    {-106, "A CAN message couldn't be sent for a long time."},
    {-124, "Unknown board type or couldn't locate board type."},
    {-134, "The board wasn't found."},
    {-133, "IXXAT hardware selection dialog cancelled by user."},
    {-199, "An unknown VCI V2 error occurred!"},
    {-800, "General error or failure."},
    {-801, "CAN controller is in passive mode."},
    {-802, "Transmit-queue is full."},
    {-804, "Resource limit exceeded at creation of a queue or something else."},
    {-834, "No Control Panel active or lite version running."},
    {-899, "An unknown CAC error occurred!"},
    {-201, "Test of the CAN controller hardware registers failed (no hardware found)."},
    {-202, "Driver not loaded, maybe the license is exceeded."},
    {-203, "Hardware is in use by another Net."},
    {-204, "A Client is already connected to the Net."},
    {-220, "Hardware handle is wrong."},
    {-224, "Net handle is wrong."},
    {-228, "Client handle is wrong."},
    {-232, "Resource (FIFO, Client, timeout) cannot be created."},
    {-264, "Invalid parameter."},
    {-265, "Invalid parameter value."},
    {-290, "Unknown board type, or not supported."},
    {-299, "An unknown PCAN-Light error occurred!"},
    {-310, "The receive queue of the port is empty. The user can proceed normally."},
    {-311, "The transmit queue of a channel is full. The transmit event will be lost."},
    {-312, "The hardware is busy and not able to transmit an event at once."},
    {-314,
     "Only used in the MOST option to differ between the free- and \xE2\x80\x98MOST "
     "Analyses\xE2\x80\x99 library."},
    {-401, "At least one parameter passed to the driver was wrong or invalid."},
    {-411, "The driver attempted to access a channel with an invalid index."},
    {-412,
     "The user made a call to a port specifying channel(s) for which he had not declared access at "
     "opening of the port."},
    {-413,
     "The user called a port function whose execution must be online, but the port is offline."},
    {-416,
     "The user called a function whose desired channels must be offline, but at least one channel "
     "is online."},
    {-417, "The user called a feature which is not implemented."},
    {-418, "The driver attempted to access a port by an invalid pointer or index."},
    {-421, "The timeout condition occurred while waiting for the response event of a command."},
    {-429,
     "The hardware is not present (or could not be found) at a channel.\nThis may occur with "
     "removable hardware or faulty hardware."},
    {-501,
     "The attempt to load or open the driver failed.\nReason could be the driver file which can "
     "not be found, is already loaded or part of a previously unloaded driver."},
    {-502,
     "The user called a function with the wrong bus type. (e.g. try to activate a LIN channel for "
     "CAN)."},
    {-555, "An unspecified VXL error occurred."},
    {-599, "An unknown VXL error occurred!"},
    {-601, "The CAN network interface was not found (removed or unplugged)."},
    {-602, "The network interface is not a CAN interface."},
    {-603, "The CAN network interface is down."},
    {-604, "The CAN network interface needs a change that this program may not make."},
    {-605, "The CAN network interface refused the bit rate."},
    {-606, "This computer's kernel has no SocketCAN."},
    {-690, "The board type names no CAN network interface."},
    {-699, "An unknown SocketCAN error occurred!"},
    {-700, "Request not supported."},
    {-701, "Syntax error."},
    {-702, "Request not executed."},
    {-703, "Time-out occurred."},
    {-790, "Winsock: DLL error."},
    {-791, "Winsock: socket could not be opened."},
    {-792, "Winsock: socket could not be connect."},
    {-793, "Winsock: data could not be sent."},
    {-794, "Winsock: data could not be read."},
    {-795, "Winsock: socket could not be closed."},
    {-101, "Illegal format."},
    {-100, "Unknown command."},
    {-102, "Unknown answer."},
    {-901, "CANopen-Master not ready."},
    {-902, "Checksum error in serial communication."},
    {-903, "Negative acknowledge from CANopen-Master."},
    {-904, "Illegal character received."},
    {-905, "Time-out in serial communication."},
    {-909, "Receive-buffer overrun."},
    {-991, "Illegal parameter."},
    {-994, "Illegal parameter (NULL-Pointer."},
    {-995, "Serial interface not initialized."},
    {-996, "Serial interface already initialized."},
    {-998, "Function not supported!"},
    {-999, "Fatal error!"},
    {-9998, "CAN Interface DLL already loaded!"},
    {-9999, "No CAN Interface DLL loaded!"},
    {-10000, "A system error occurred!"},
};

// Kept apart from CodeText because abort codes are a separate, unsigned number range with a lookup
// of its own.
struct AbortText {
    uint32_t code;
    const char *text;
};

// Each abort code has one row, so unlike in kErrors the order of rows does not affect the result.
// A row that repeated a code would stay hidden behind the first one.
const AbortText kAborts[] = {
    {0x05030000U, "Toggle bit not alternated."},
    {0x05040000U, "SDO protocol timed out."},
    {0x05040001U, "Client/server command specifier not valid or unknown."},
    {0x05040002U, "Invalid block size (block mode only)."},
    {0x05040003U, "Invalid sequence number (block mode only)."},
    {0x05040004U, "CRC error (block mode only)."},
    {0x05040005U, "Out of memory."},
    {0x06010000U, "Unsupported access to an object."},
    {0x06010001U, "Attempt to read a write only object."},
    {0x06010002U, "Attempt to write a read only object."},
    {0x06020000U, "Object does not exist in the object dictionary."},
    {0x06040041U, "Object cannot be mapped to the PDO."},
    {0x06040042U, "The number and length of the objects to be mapped would exceed PDO length."},
    {0x06040043U, "General parameter incompatibility reason."},
    {0x06040047U, "General internal incompatibility in the device."},
    {0x06060000U, "Access failed due to an hardware error."},
    {0x06070010U, "Data type does not match, length of service parameter does not match"},
    {0x06070012U, "Data type does not match, length of service parameter too high"},
    {0x06070013U, "Data type does not match, length of service parameter too low"},
    {0x06090011U, "Sub-index does not exist."},
    {0x06090030U, "Value range of parameter exceeded (only for write access)."},
    {0x06090031U, "Value of parameter written too high."},
    {0x06090032U, "Value of parameter written too low."},
    {0x06090036U, "Maximum value is less than minimum value."},
    {0x08000000U, "general error"},
    {0x08000020U, "Data cannot be transferred or stored to the application."},
    {0x08000021U,
     "Data cannot be transferred or stored to the application because of local control."},
    {0x08000022U,
     "Data cannot be transferred or stored to the application because of the present device "
     "state."},
    {0x08000023U,
     "Object dictionary dynamic generation fails or no object dictionary is present (e.g. object "
     "dictionary is generated from file and generation fails because of an file error)."},
};

} // namespace

// Other source files can link to this name only because the included header declares it extern
// first; a constant at namespace scope otherwise has internal linkage. CCANopenMaster::ErrorText
// also falls back on it for system error numbers without a description.
const char *const CANOPEN_TEXT_CLOSING = "Resistance is futile, prepare to assimilate!";
const char *const CANOPEN_TEXT_UNKNOWN_ABORT = "Unknown SDO abort code.";

// Stops at the first hit, so position decides between duplicates: -101 gives "Function could not
// be performed because of hard or software errors." and the later "Illegal format." row is not
// reached. Appending a row for a code already listed changes nothing here, but it does change
// CANopenErrorTextLast.
const char *CANopenErrorTextFirst(int32_t code) {
    for (const CodeText &e : kErrors)
        if (e.code == code) return e.text;
    // Reached for a code without a row, such as -92. The result is never null, so callers can
    // format it without a test.
    return CANOPEN_TEXT_CLOSING;
}

// Runs through the whole table and lets a later match overwrite an earlier one, so -101 ends as
// "Illegal format." and -102 as "Unknown answer.". An early return would turn this into the
// first-match lookup. For a code with a single row both lookups agree.
const char *CANopenErrorTextLast(int32_t code) {
    // Preset for codes without a row. The rows -99 and -999 carry the same wording, so the text
    // alone does not tell an unknown code from those two; CCANopenMaster::GetStatus prints the
    // number beside it.
    const char *text = "Fatal error!";
    for (const CodeText &e : kErrors)
        if (e.code == code) text = e.text;
    return text;
}

// Compares all 32 bits and does not fall back on a related code: 0x06090031 gives "Value of
// parameter written too high.", while 0x06090033 is in no row and gives the unknown text, as does
// 0.
const char *CANopenAbortText(uint32_t code) {
    for (const AbortText &a : kAborts)
        if (a.code == code) return a.text;
    return CANOPEN_TEXT_UNKNOWN_ABORT;
}
