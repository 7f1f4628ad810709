// Carries out one converter command through masterapi: request payload in,
// reply payload out (brisk_proto.h lists the codes and payloads).
//
// Statuses of the reply: 0 success; 4 with 9 bytes when an SDO transfer was
// aborted (header echo, abort code); the slave's error code with 2 bytes
// when an LSS/LMT configure or store service failed at the slave; else one
// byte, masterapi's error for the service (codes beyond -128 become -128),
// -98 for an unknown command code and -93 for a request of the wrong length.
#ifndef FERRULE_TOOLS_CONVERTER_COMMANDS_H
#define FERRULE_TOOLS_CONVERTER_COMMANDS_H

#include <cstddef>
#include <cstdint>

namespace converter {

// Texts the converter reports for FDh, FEh and FFh.
struct Identity {
    const char *firmware;
    const char *hardware;
    const char *copyright;
};

// A restart of the CAN controller that runs after its reply went out.
struct Deferred {
    uint8_t command = 0; // 0: nothing to do
    uint8_t argument = 0;
};

// Runs `request` (`len` bytes) and writes the reply into `reply` (room for
// BRISK_PAYLOAD_MAX bytes); returns the reply length (at least 1).
//
// Restarting the controller (F0h, and F9h with another baud-rate index)
// takes longer than the host waits for these commands, so they are
// answered at once and carried out afterwards by run_deferred(); commands
// that arrive meanwhile wait for it.  F9h with the index already in use
// restarts nothing.
size_t execute(const uint8_t *request, size_t len, uint8_t *reply, const Identity &identity,
               Deferred *later);
void run_deferred(const Deferred &later);

} // namespace converter

#endif
