// The receive-filter registry: for every node-id 1 to 127, ten numbered
// receive-filter slots of two kinds and the node's emergency identifier.
//
// The tables are one set for the whole process, shared by every instance
// (the application has exactly one, owned by the master connection).  A
// node registers its filters when it is attached and resets them all when
// it is detached; the registry's checks decide whether a node can be
// attached at all.
#ifndef FERRULE_APP_ONLINE_CANOPENQUEUE_H
#define FERRULE_APP_ONLINE_CANOPENQUEUE_H

#include <cstdint>

#include "app/model/CObject.h"

#define CANOPEN_QUEUE_SLOTS 10

// One filter slot.
struct CANopenQueueEntry {
    int32_t InUse;       // in-use flag
    uint16_t Identifier; // CAN identifier
    uint16_t Length;     // data length (low 8 bits of what was registered)
};

class CCANopenQueue : public CObject {
    FERRULE_DECLARE_CLASS(CCANopenQueue)

public:
    // Clears every entry of the shared tables and sets every emergency
    // identifier to its default (80h + node-id, length 8).
    CCANopenQueue();
    ~CCANopenQueue() override = default;

    // Puts slot 1..10 of kind 0 or 1 of a node in use with `identifier` and
    // the low 8 bits of `length`.  0; -90 for a node-id outside 1..127;
    // -93 for another slot or kind.
    int16_t Register(int nodeId, int slot, int kind, uint16_t identifier, uint16_t length);

    // slot 0 with kind -1: clears all ten entries of both kinds of the node
    // and sets its emergency identifier back to the default.  slot 1..10
    // with kind 0 or 1: clears that entry; with kind 2: the emergency
    // identifier back to the default.  0; -90 for a node-id outside 1..127;
    // -93 for any other slot and kind.
    int16_t Reset(int nodeId, int slot, int kind);

    // Read access for the views and tests; nodeId 1..127, slot 1..10,
    // kind 0 or 1 (anything else reads an empty entry).
    static CANopenQueueEntry GetEntry(int nodeId, int slot, int kind);
    // Emergency identifier and length of a node (0/0 outside 1..127).
    static uint16_t GetEmergencyIdentifier(int nodeId);
    static uint16_t GetEmergencyLength(int nodeId);
};

#endif
