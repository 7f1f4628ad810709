// A double of the VCI V2 libraries that lays out its records by the
// vendor's published byte offsets, written without ferrule's headers: the
// registry configuration packed in 616 bytes (board type at 2, name at 6),
// the enumeration callback with six arguments, CAN objects packed in 18
// bytes (data at 9, status at 17, overrun in bit 7, bits 0-3 the
// error-frame type) and the board information packed in 76 bytes.  Built
// twice: as the registry library (PUBLISHED_REGISTRY=1) and as the driver
// library.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

template <class T>
void put(uint8_t *at, T value) {
    memcpy(at, &value, sizeof value);
}

} // namespace

extern "C" {

#if PUBLISHED_REGISTRY

namespace {

constexpr size_t kConfigSize = 616;
// Two registry entries: key 5 a USB-to-CAN compact (type 15), key 6 a
// USB-to-CAN II (type 19).
void fill_config(int32_t key, uint8_t *c) {
    memset(c, 0, kConfigSize);
    put<uint16_t>(c, 1);                     // board number
    put<int32_t>(c + 2, key == 5 ? 15 : 19); // board type
    strcpy(reinterpret_cast<char *>(c + 6), key == 5 ? "USB-to-CAN compact" : "USB-to-CAN II");
}

} // namespace

int32_t XAT_SelectHardware(void *, void *config) {
    fill_config(5, static_cast<uint8_t *>(config));
    return 1;
}

int32_t XAT_FindHwEntry(int32_t mode, int32_t *key, const int32_t *board_type, int32_t, int32_t) {
    if (mode != 1 || !key || !board_type) return -1;
    if (*board_type == 15) *key = 5;
    else if (*board_type == 19) *key = 6;
    else return -1;
    return 0;
}

int32_t XAT_GetConfig(int32_t key, void *config) {
    if (key != 5 && key != 6) return -1;
    fill_config(key, static_cast<uint8_t *>(config));
    return 0;
}

typedef int32_t (*enum_callback)(int32_t, int32_t, const char *, const char *, const char *,
                                 void *);
int32_t XAT_EnumHwEntry(enum_callback callback, void *context) {
    if (!callback) return -1;
    if (callback(0, 5, "USB-to-CAN compact", "15", "F", context) != 0) return 0;
    callback(1, 6, "USB-to-CAN II", "19", "13", context);
    return 0;
}

#else

namespace {

constexpr size_t kObjectSize = 18, kInfoSize = 76;
uint8_t pending[2][kObjectSize];
int pending_count, pending_next;

} // namespace

int32_t VCI_PrepareBoard(int32_t, int32_t, const char *, int32_t, void *, void *, void *) {
    return 3;
}
int32_t VCI_CancelBoard(int16_t) { return 0; }
int32_t VCI_InitCan(int16_t, uint8_t, uint8_t, uint8_t, uint8_t) { return 0; }
int32_t VCI_SetAcceptance(int16_t, uint8_t, uint32_t, uint32_t) { return 0; }
int32_t VCI_ConfigQueue(int16_t, uint8_t, uint8_t type, uint16_t, uint16_t, uint16_t, uint16_t,
                        uint16_t *queue) {
    *queue = type == 0 ? 1 : 2;
    return 0;
}
int32_t VCI_AssignRxObjects(int16_t, uint16_t, uint8_t, int32_t, int32_t) { return 0; }
int32_t VCI_StartCan(int16_t, uint8_t) { return 0; }
int32_t VCI_ResetCan(int16_t, uint8_t) { return 0; }
int32_t VCI_ReadCanStatus(int16_t, uint8_t, void *) { return 0; }
int32_t VCI_TransmitObject(int16_t, uint16_t, int32_t, uint8_t, const uint8_t *) { return 1; }
int32_t VCI_RequestObject(int16_t, uint16_t, int32_t, uint8_t) { return 1; }

int32_t VCI_ReadQueue(int16_t, uint16_t queue, uint16_t count, void *objects) {
    if (queue != 2 || count < 1 || !objects) return -3;
    if (pending_next == pending_count) return 0;
    memcpy(objects, pending[pending_next++], kObjectSize);
    return 1;
}

int32_t VCI_ReadBoardInfo(int16_t, void *info) {
    uint8_t *i = static_cast<uint8_t *>(info);
    memset(i, 0, kInfoSize);
    put<uint16_t>(i, 0x0205);     // hardware 2.05
    put<uint16_t>(i + 2, 0x0310); // firmware 3.16
    put<uint16_t>(i + 4, 0x0401); // device driver 4.01
    put<uint16_t>(i + 6, 0x0502); // software 5.02
    put<uint8_t>(i + 8, 1);       // CAN controllers
    strcpy(reinterpret_cast<char *>(i + 18), "HW998877");
    strcpy(reinterpret_cast<char *>(i + 34), "USB-to-CAN compact");
    return 0;
}

// Test control: queues object 181h (A1 B2 C3) with the overrun bit and an
// error-frame type of 3 in its status, then object 182h (D4) with status 0.
void fake_vci_queue_objects(void) {
    memset(pending, 0, sizeof pending);
    put<int32_t>(pending[0] + 4, 0x181);
    put<uint8_t>(pending[0] + 8, 3);
    const uint8_t data[3] = {0xA1, 0xB2, 0xC3};
    memcpy(pending[0] + 9, data, 3);
    put<uint8_t>(pending[0] + 17, 0x83);
    put<int32_t>(pending[1] + 4, 0x182);
    put<uint8_t>(pending[1] + 8, 1);
    put<uint8_t>(pending[1] + 9, 0xD4);
    pending_count = 2;
    pending_next = 0;
}

#endif

} // extern "C"
