// Emergency error codes and error register bits as text (emcy_text.h).
#include "app/network/emcy_text.h"

#include <cstdio>

#include "platform/co_proto.h"
#include "platform/text.h"

namespace net {

namespace {

// Turns emergency codes and error registers into text by masked table lookup. A row matches when
// the code's masked bits equal the row's own `code`, so a row with code 8100h and mask FF00h takes
// 8130h. A row's `code` must have no bit outside its mask, or it could never match. Code texts are
// looked up in kCodes first and then in kClasses, class texts in kClasses alone.
struct CodeText {
    uint16_t code;
    uint16_t mask; // the bits of `code` that must match
    const char *text;
};

// Most specific first: codes, then sub-classes, then classes.
constexpr CodeText kCodes[] = {
    {CO_EMCY_NO_ERROR, 0xFFFF, "error reset or no error"},
    {CO_EMCY_CAN_OVERRUN, 0xFFFF, "CAN overrun (objects lost)"},
    {CO_EMCY_CAN_PASSIVE, 0xFFFF, "CAN in error passive mode"},
    {CO_EMCY_LIFE_GUARD, 0xFFFF, "life guard or heartbeat error"},
    {CO_EMCY_BUS_OFF_RECOVERED, 0xFFFF, "recovered from bus off"},
    {CO_EMCY_CAN_ID_COLLISION, 0xFFFF, "CAN-ID collision"},
    {CO_EMCY_PDO_LENGTH, 0xFFFF, "PDO not processed due to length error"},
    {CO_EMCY_PDO_LENGTH_EXCEEDED, 0xFFFF, "PDO length exceeded"},
    {CO_EMCY_DAM_MPDO, 0xFFFF, "DAM MPDO not processed, destination object not available"},
    {CO_EMCY_SYNC_LENGTH, 0xFFFF, "unexpected SYNC data length"},
    {CO_EMCY_RPDO_TIMEOUT, 0xFFFF, "RPDO time-out"},
    {CO_EMCY_DEVICE_SPECIFIC, 0xFF00, "device specific"},
    {CO_EMCY_CURRENT_INPUT, 0xFF00, "current, device input side"},
    {CO_EMCY_CURRENT_INSIDE, 0xFF00, "current inside the device"},
    {CO_EMCY_CURRENT_OUTPUT, 0xFF00, "current, device output side"},
    {CO_EMCY_VOLTAGE_MAINS, 0xFF00, "mains voltage"},
    {CO_EMCY_VOLTAGE_INSIDE, 0xFF00, "voltage inside the device"},
    {CO_EMCY_VOLTAGE_OUTPUT, 0xFF00, "output voltage"},
    {CO_EMCY_TEMP_AMBIENT, 0xFF00, "ambient temperature"},
    {CO_EMCY_TEMP_DEVICE, 0xFF00, "device temperature"},
    {CO_EMCY_SOFTWARE_INTERNAL, 0xFF00, "internal software"},
    {CO_EMCY_SOFTWARE_USER, 0xFF00, "user software"},
    {CO_EMCY_DATA_SET, 0xFF00, "data set"},
    {CO_EMCY_COMMUNICATION, 0xFF00, "communication"},
    {CO_EMCY_PROTOCOL, 0xFF00, "protocol error"},
};

// The classes: 10xxh, 90xxh and F0xxh by their high byte, the rest by
// their high nibble (FFxxh is handled above the nibble rule).
constexpr CodeText kClasses[] = {
    {CO_EMCY_NO_ERROR, 0xFFFF, "no error"},
    {CO_EMCY_GENERIC, 0xFF00, "generic"},
    {CO_EMCY_DEVICE_SPECIFIC, 0xFF00, "device specific"},
    {CO_EMCY_ADDITIONAL, 0xFF00, "additional functions"},
    {CO_EMCY_EXTERNAL, 0xFF00, "external"},
    {CO_EMCY_CURRENT, 0xF000, "current"},
    {CO_EMCY_VOLTAGE, 0xF000, "voltage"},
    {CO_EMCY_TEMPERATURE, 0xF000, "temperature"},
    {CO_EMCY_HARDWARE, 0xF000, "device hardware"},
    {CO_EMCY_SOFTWARE, 0xF000, "device software"},
    {CO_EMCY_MODULES, 0xF000, "additional modules"},
    {CO_EMCY_MONITORING, 0xF000, "monitoring"},
};

// The first matching row wins, so the order of the rows is their precedence: a wide row placed
// above a narrow one would hide it. Null when no row matches; the callers put a fallback text in
// its place.
template <size_t N> const char *find(const CodeText (&table)[N], uint16_t code) {
    for (const CodeText &c : table)
        if ((code & c.mask) == c.code) return c.text;
    return nullptr;
}

} // namespace

const char *emcy_class_text(uint16_t code) {
    const char *t = find(kClasses, code);
    return t ? t : "unknown class";
}

// Two passes: 8130h has a row of its own in kCodes, while 2000h matches none of the current
// sub-classes there and gets "current" from kClasses.
const char *emcy_code_text(uint16_t code) {
    const char *t = find(kCodes, code);
    if (t) return t;
    t = find(kClasses, code);
    return t ? t : "unknown error code";
}

const char *emcy_register_text(uint8_t reg, char *buf, size_t size) {
    static const struct {
        uint8_t bit;
        const char *name;
    } kBits[] = {{CO_ERR_REG_GENERIC, "generic"},
                 {CO_ERR_REG_CURRENT, "current"},
                 {CO_ERR_REG_VOLTAGE, "voltage"},
                 {CO_ERR_REG_TEMPERATURE, "temperature"},
                 {CO_ERR_REG_COMMUNICATION, "communication"},
                 {CO_ERR_REG_PROFILE, "device profile"},
                 {CO_ERR_REG_RESERVED, "reserved"},
                 {CO_ERR_REG_MANUFACTURER, "manufacturer"}};
    if (buf == nullptr || size == 0) return buf;
    // Without this case a register of 0 would pass the loop with no name added and leave an empty
    // string.
    if (reg == 0) {
        plat_copy_text(buf, size, "none");
        return buf;
    }
    size_t at = 0;
    buf[0] = '\0';
    for (const auto &b : kBits) {
        // snprintf returns the length the text would have had, so after a cut `at` can exceed
        // `size`, and `size - at` would wrap around. With size 10, "generic" sets `at` to 7 and ",
        // current" raises it to 16: the buffer holds "generic, " and the remaining bits are passed
        // over.
        if (!(reg & b.bit) || at >= size) continue;
        int n = snprintf(buf + at, size - at, "%s%s", at ? ", " : "", b.name);
        if (n < 0) break;
        at += size_t(n);
    }
    return buf;
}

} // namespace net
