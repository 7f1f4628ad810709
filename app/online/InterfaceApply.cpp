// From the interface configuration to an open interface, through the board
// catalogue.
#include "app/online/CANopenMaster.h"
#include "app/online/InterfaceConfig.h"
#include "app/online/Profile.h"
#include "boardcat/boardcat.h"

#include <cstdio>

namespace {

constexpr uint16_t kAnalyzerTimeoutMs = 1000;
const char kAnalyzerBoard[] = "canAnalyzer/32 Control Panel";

} // namespace

CInterfaceArguments InterfaceArguments(const CInterfaceConfig &c) {
    // The catalogue's queries answer for the board selected last: search it
    // again before each one.
    const char *board = c.BoardName.c_str(), *vendor = c.VendorName.c_str();
    // Nobody filled the catalogue yet (no interface dialog was shown): the
    // supported boards, gateways first, as the dialog lists them.
    if (CANopenNumberOfBoards() == 0) CANopenListSupportedBoards(1);
    CInterfaceArguments a{};
    CANopenSearchBoard(board, vendor);
    a.Library = int16_t(CANopenGetLibrary());
    CANopenSearchBoard(board, vendor);
    a.BoardType = int32_t(CANopenGetBoardType());
    CANopenSearchBoard(board, vendor);
    a.Parameters.value1 = InterfaceParameter1(CANopenGetSlopType(), c);
    CANopenSearchBoard(board, vendor);
    a.Parameters.value2 = InterfaceParameter2(CANopenGetSlopType(), c);
    a.Baudrate = c.Baudrate;
    return a;
}

bool ApplyInterfaceConfig(CCANopenMaster &master, CProfile &profile, CInterfaceConfig &record,
                          const CInterfaceConfig &wanted) {
    const CInterfaceArguments a = InterfaceArguments(wanted);
    if (!master.Initialize(uint16_t(a.Library), a.BoardType, &a.Parameters, a.Baudrate, 0))
        return false;
    record = wanted;
    record.Store(profile);
    if (record.BoardName == kAnalyzerBoard) {
        master.SetSDOTimeout(kAnalyzerTimeoutMs);
        master.SetLSSTimeout(kAnalyzerTimeoutMs);
    }
    return true;
}

std::string InterfaceFailureText(CCANopenMaster &master) {
    const int16_t code = master.GetLastError();
    char out[1200];
    snprintf(out, sizeof out, "%s\n\nCheck your harware and try again.\n\nError(%li)",
             master.GetErrorText(), long(code));
    return out;
}
