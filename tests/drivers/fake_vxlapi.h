// Test double of the XL entries the Vector glue calls: scripted results,
// a receive queue the test fills, and a log of every call.
#ifndef FERRULE_TESTS_DRIVERS_FAKE_VXLAPI_H
#define FERRULE_TESTS_DRIVERS_FAKE_VXLAPI_H

#include "platform/vendors/vxlapi/vxlapi.h"

#include <deque>
#include <string>
#include <vector>

struct fake_xl {
    std::vector<std::string> calls; // "xlOpenDriver", "xlCanSetChannelBitrate(1,800000)", ...
    XLstatus open_driver = XL_SUCCESS;
    int channel_index = 2; // xlGetChannelIndex result
    XLstatus open_port = XL_SUCCESS;
    XLstatus bitrate = XL_SUCCESS;
    XLstatus transmit = XL_SUCCESS;
    XLstatus get_config = XL_SUCCESS;
    std::deque<xl_event> incoming; // xlReceive hands these out
    std::vector<xl_event> sent;
    xl_driver_config config{};

    static xl_event message(uint32_t id, std::vector<uint8_t> bytes, uint16_t flags = 0);
    static xl_event chip_state(uint8_t bus_status);
};

fake_xl &xl();
void xl_reset();

#endif
