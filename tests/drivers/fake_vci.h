// Test double of the VCI V2 entries the IXXAT glue calls (both libraries):
// a registry of one entry, scripted results, a receive queue the test
// fills, and a log of every call.
#ifndef FERRULE_TESTS_DRIVERS_FAKE_VCI_H
#define FERRULE_TESTS_DRIVERS_FAKE_VCI_H

#include "platform/vendors/vci/vci2.h"

#include <deque>
#include <string>
#include <vector>

struct fake_vci {
    std::vector<std::string> calls;
    int32_t dialog = 1;      // XAT_SelectHardware: 1 chosen, 0 cancelled, -1 error
    int32_t find = 0;        // XAT_FindHwEntry
    int32_t key = 42;        // key it finds
    int32_t get_config = 0;  // XAT_GetConfig
    int32_t prepare = 3;     // VCI_PrepareBoard: board handle or error
    int32_t init_can = 0;    // VCI_InitCan
    int32_t read_status = 0; // VCI_ReadCanStatus
    int32_t transmit = 1;    // VCI_TransmitObject / VCI_RequestObject
    int32_t read_error = 0;  // VCI_ReadQueue returns this when set
    int32_t board_info = 0;  // VCI_ReadBoardInfo
    xat_hw_config config{};  // what the registry or the dialog hands out
    vci_board_info info{};
    std::deque<vci_can_obj> incoming;

    static vci_can_obj object(int32_t id, std::vector<uint8_t> bytes, uint8_t flags = 0,
                              uint8_t status = 0);
};

fake_vci &vci();
void vci_reset();

#endif
