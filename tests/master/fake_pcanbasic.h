// Test double of the PCAN-Basic entries: scripted status words, a receive
// queue the test fills, and a log of every call the glue makes.
#ifndef FERRULE_TESTS_MASTER_FAKE_PCANBASIC_H
#define FERRULE_TESTS_MASTER_FAKE_PCANBASIC_H

#include "platform/vendors/pcanbasic/PCANBasic.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

struct fake_init_call {
    uint16_t channel;
    uint16_t btr;
    uint8_t hwtype;
    uint32_t ioport;
    uint16_t interrupt;
};

struct fake_pcb {
    std::vector<std::string> calls; // "init", "uninit", "reset", "write", ...
    std::vector<fake_init_call> inits;
    std::vector<pcb_msg> written;
    std::deque<pcb_msg> incoming;     // CAN_Read hands these out
    std::deque<uint32_t> write_words; // next CAN_Write results (0 when empty)
    uint32_t init_word = PCB_OK;
    uint32_t reset_word = PCB_OK;
    uint32_t status_word = PCB_OK;
    uint32_t read_error = PCB_OK; // returned instead of a message when set
    std::string channel_version = "PCAN-USB stand-in\nline two";
    std::string api_version = "4.9.9";
    uint32_t device_number = 10;
    uint32_t getvalue_word = PCB_OK; // failure for every CAN_GetValue
    int waits = 0;                   // CAN_WaitForMessage calls
    // Called after each CAN_Write, e.g. to answer a remote request.
    std::function<void(const pcb_msg &)> on_write;

    static pcb_msg data(uint32_t id, std::vector<uint8_t> bytes,
                        uint8_t type = PCB_MSGTYPE_STANDARD);
    // A status message carrying `word`, most significant byte first.
    static pcb_msg status(uint32_t word);
};

fake_pcb &fake();
void fake_reset();

#endif
