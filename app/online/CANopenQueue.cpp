/*
 * Keeps receive filters and emergency identifiers in static tables indexed directly by kind,
 * node-id and slot. Each method checks its arguments before touching a table, since those checks
 * are the only bounds protection. Constructing an instance puts the shared tables into their
 * default state, so it has to happen before nodes register.
 */
#include "app/online/CANopenQueue.h"

#include <cstring>

FERRULE_IMPLEMENT_CLASS(CCANopenQueue, CObject)

namespace {

constexpr int kNodes = 128; // entry 0 unused

struct Emergency {
    uint16_t Identifier;
    uint16_t Length;
};

// One set of tables for the process.
CANopenQueueEntry g_slots[2][kNodes][CANOPEN_QUEUE_SLOTS + 1];
Emergency g_emergency[kNodes];

// Node 5 gets identifier 85h. The node-id is not checked here, so callers must do it.
void DefaultEmergency(int nodeId) { g_emergency[nodeId] = {uint16_t(0x80 + nodeId), 8}; }

bool NodeOk(int nodeId) { return nodeId >= 1 && nodeId <= 127; }

} // namespace

// A further instance would wipe the registrations made through an earlier one.
CCANopenQueue::CCANopenQueue() {
    std::memset(g_slots, 0, sizeof g_slots);
    for (int n = 1; n < kNodes; ++n) DefaultEmergency(n);
}

int16_t CCANopenQueue::Register(int nodeId, int slot, int kind, uint16_t identifier,
                                uint16_t length) {
    if (!NodeOk(nodeId)) return -90;
    if (slot < 1 || slot > CANOPEN_QUEUE_SLOTS || (kind != 0 && kind != 1)) return -93;
    // Overwrites an entry already in use without reporting it. A length of 108h is stored as 8.
    g_slots[kind][nodeId][slot] = {1, identifier, uint16_t(length & 0xFF)};
    return 0;
}

int16_t CCANopenQueue::Reset(int nodeId, int slot, int kind) {
    if (!NodeOk(nodeId)) return -90;
    if (slot == 0) {
        if (kind != -1) return -93;
        for (auto &table : g_slots)
            for (auto &e : table[nodeId]) e = {};
        DefaultEmergency(nodeId);
        return 0;
    }
    if (slot > CANOPEN_QUEUE_SLOTS || slot < 0) return -93;
    if (kind == 0 || kind == 1) {
        g_slots[kind][nodeId][slot] = {};
        return 0;
    }
    // The slot must still be 1 to 10 here, though it does not affect the result.
    if (kind == 2) {
        DefaultEmergency(nodeId);
        return 0;
    }
    return -93;
}

CANopenQueueEntry CCANopenQueue::GetEntry(int nodeId, int slot, int kind) {
    if (!NodeOk(nodeId) || slot < 1 || slot > CANOPEN_QUEUE_SLOTS || (kind != 0 && kind != 1))
        return {};
    return g_slots[kind][nodeId][slot];
}

uint16_t CCANopenQueue::GetEmergencyIdentifier(int nodeId) {
    return NodeOk(nodeId) ? g_emergency[nodeId].Identifier : 0;
}

uint16_t CCANopenQueue::GetEmergencyLength(int nodeId) {
    return NodeOk(nodeId) ? g_emergency[nodeId].Length : 0;
}
