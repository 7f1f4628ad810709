// Test double of one PCAN-Light board library, built per board like the
// stand-in: FAKE_SECOND (CAN2_ prefix), FAKE_PNP (plug-and-play Init),
// FAKE_NO_RESETCLIENT (the library lacks ResetClient).  Every call is
// logged with its arguments; fake_pcl_calls and fake_pcl_script let the
// test read the log and set results and the version text.
#include "platform/vendors/pcanlight/pcanlight.h"

#include <stdio.h>
#include <string.h>

#include <string>

#if FAKE_SECOND
#define ENTRY(name) CAN2_##name
#define PREFIX "CAN2_"
#else
#define ENTRY(name) CAN_##name
#define PREFIX "CAN_"
#endif

namespace {
std::string calls;
std::string version = "PCAN-PCI double\nDriver 2.49";
uint32_t init_word = PCB_OK;
uint32_t status_word = PCB_OK;

void log(const char *name, const char *args = "") {
    calls += PREFIX;
    calls += name;
    calls += "(";
    calls += args;
    calls += ");";
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) const char *fake_pcl_calls(void) { return calls.c_str(); }

__attribute__((visibility("default"))) void fake_pcl_script(const char *text, uint32_t init,
                                                            uint32_t status) {
    calls.clear();
    version = text;
    init_word = init;
    status_word = status;
}

#if FAKE_PNP
uint32_t ENTRY(Init)(uint16_t btr, int msgtype) {
    char a[32];
    snprintf(a, sizeof a, "%04X,%d", btr, msgtype);
    log("Init", a);
    return init_word;
}
#else
uint32_t ENTRY(Init)(uint16_t btr, int msgtype, int hwtype, uint32_t io, uint16_t irq) {
    char a[64];
    snprintf(a, sizeof a, "%04X,%d,%d,%X,%u", btr, msgtype, hwtype, io, irq);
    log("Init", a);
    return init_word;
}
#endif

uint32_t ENTRY(Close)(void) {
    log("Close");
    return PCB_OK;
}
uint32_t ENTRY(Status)(void) { return status_word; }
uint32_t ENTRY(Write)(pcb_msg *msg) {
    char a[32];
    snprintf(a, sizeof a, "%X,%u,%u", msg->id, msg->msgtype, msg->len);
    log("Write", a);
    return PCB_OK;
}
uint32_t ENTRY(Read)(pcb_msg *) { return PCB_QRCVEMPTY; }
uint32_t ENTRY(VersionInfo)(char *buffer) {
    snprintf(buffer, PCL_VERSION_SIZE, "%s", version.c_str());
    return PCB_OK;
}
#if !FAKE_NO_RESETCLIENT
uint32_t ENTRY(ResetClient)(void) {
    log("ResetClient");
    return PCB_OK;
}
#endif

} // extern "C"
