/* boardcat: the catalogue of the CAN interface boards ferrule can drive.
 *
 * One list of board records, filled anew by CANopenListSupportedBoards (every
 * board of every driver) or CANopenListInstalledBoards (the boards found on
 * this computer), and one selected record through which the query functions
 * read.  For each board the catalogue gives what CANopenInitialize needs
 * (library number, board type), the kind of board parameters the user
 * enters (slot type), names for display and the library files.
 *
 * The list holds at most CANOPEN_BOARD_MAX records; a fill that finds more
 * keeps the first CANOPEN_BOARD_MAX and drops the rest.  Names are stored
 * exactly as the table gives them, trailing spaces included ("iPCI03 "),
 * and searches compare them exactly.  Texts returned live in the library
 * until the next fill (CANopenGetLibraryList: until its next call).
 * Static state, one caller thread at a time.
 */
#ifndef FERRULE_BOARDCAT_BOARDCAT_H
#define FERRULE_BOARDCAT_BOARDCAT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CANOPEN_BOARD_MAX 100

/* Slot types: which board parameters the user enters; the two values become
 * the board parameter record of CANopenInitialize. */
#define CANOPEN_SLOT_NONE 0    /* plug-and-play, Vector and IXXAT boards */
#define CANOPEN_SLOT_IO_IRQ 1  /* I/O address (hexadecimal) and interrupt */
#define CANOPEN_SLOT_LPT_IRQ 2 /* parallel port and interrupt */
#define CANOPEN_SLOT_SERIAL 3  /* serial port and serial bit rate */
#define CANOPEN_SLOT_IP_PORT 4 /* IPv4 address and TCP port */

/* Record filled by CANopenGetBoard. */
typedef struct CANopenBoardInfo {
    int16_t library;      /* library number for CANopenInitialize */
    int32_t board;        /* board type for CANopenInitialize */
    char board_name[80];  /* zero-terminated */
    char vendor_name[80]; /* zero-terminated */
} CANopenBoardInfo;

/* Fill the list; order > 0 puts the two gateway rows first, order < 0 last,
 * 0 leaves them out.  Return the number of records; the selection becomes
 * 0, or -1 for an empty list. */
int32_t CANopenListSupportedBoards(int32_t order);
int32_t CANopenListInstalledBoards(int32_t order);

/* The number of records of the last fill. */
int32_t CANopenNumberOfBoards(void);

/* Selects record `index` (0 <= index < number), else nothing (-1); returns
 * the selection. */
int32_t CANopenSelectBoard(int32_t index);

/* Selects the first record with exactly this board and vendor name and
 * returns its index; none: selection -1, result -1.  A null text gives -1
 * and leaves the selection. */
int32_t CANopenSearchBoard(const char *name, const char *vendor);

/* Fills `record` from the selected entry and returns the selection; a
 * selection outside the list becomes -1 and gives -1.  A null record
 * returns the selection unchanged. */
int32_t CANopenGetBoard(CANopenBoardInfo *record);

/* Queries of the selection: -1 or null when nothing valid is selected. */
int16_t CANopenGetLibrary(void);
int16_t CANopenGetSlopType(void); /* slot type; the export is spelled so */
int32_t CANopenGetBoardType(void);
const char *CANopenGetBoardName(void);
const char *CANopenGetVendorName(void);
const char *CANopenGetVendorHttp(void);
/* The vendor's library file ("vci11un6.dll"; the driver itself for the
 * gateways). */
const char *CANopenGetLibraryFileName(void);
/* Vendor library and driver library joined by ", " when they differ
 * ("pcan_isa.dll, peaklightdrv"), else the one name. */
const char *CANopenGetLibraryList(void);

/* Remote buses (socketcand servers), listed as rows of the "Linux
 * SocketCAN" vendor after its other rows, named "HOST/BUS", board type
 * 52000000h + k for the k-th bus of the user's list
 * ($XDG_CONFIG_HOME/ferrule/remote-buses, docs/drivers.md).
 *
 * Listens for socketcand's UDP beacons (port $FERRULE_BEACON_PORT, else
 * 42000; 0 turns listening off) for at most `wait_ms` (0 to 300 ms) and
 * returns the number of buses heard in the last 10 s.  The first call opens
 * the socket; it then stays open, and every later fill reads the beacons
 * that came meanwhile without waiting.  A bus heard the first time is added
 * to the list (marked as heard: its row shows while its beacon is heard). */
int32_t CANopenListenRemoteBuses(int32_t wait_ms);
/* Adds "socketcand:HOST[:PORT]/BUS" to the user's list; returns its board
 * type, or -1 (the reason in CANopenGetRemoteBusError). */
int32_t CANopenAddRemoteBus(const char *text);
const char *CANopenGetRemoteBusError(void);

const char *CANboardGetVersion(void);
const char *CANboardGetCopyright(void);

#ifdef __cplusplus
}
#endif
#endif
