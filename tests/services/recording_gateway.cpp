// A gateway driver for the forwarding tests: each of the 63 entries under
// the prefix REC_PREFIX appends "Name(arguments)" to rec_log (pointers
// printed with %p) and returns rec_result, so a test can check that
// masterapi passes arguments and results through unchanged.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <type_traits>

#include "masterapi/gateway_entries.h"

// Two steps are needed because ## pastes its operands unexpanded. JOIN lets REC_PREFIX expand
// before JOIN2 pastes: with a prefix of Abc, GW(Initialize) becomes AbcInitialize, while a direct
// paste would give REC_PREFIXInitialize.
#define JOIN2(a, b) a##b
#define JOIN(a, b) JOIN2(a, b)
#define GW(name) JOIN(REC_PREFIX, name)

extern "C" {
// C linkage keeps these names unmangled, so a test can find them by plain name. The log starts
// empty and is never cleared here; a test that wants a fresh one sets rec_log[0] to 0.
char rec_log[8192];
// One result shared by the logging entries, so a test sets it once and must see it come back from
// whichever service it calls.
int32_t rec_result = 1;
// Returned as they stand by GetLastError and GetLastAbort. A failing result in rec_result does not
// change them; a test sets them separately.
int32_t rec_last_error = -700;
uint32_t rec_last_abort = 0x06090011u;
}

// Finds the end of the log by its closing zero and writes there. vsnprintf always terminates
// within the size given, so used stays at 8191 or less and the remaining size never reaches 0;
// once the log is full, further text is cut off. Nothing is locked, so entries must be called from
// one thread at a time.
static void note(const char *format, ...) {
    const size_t used = strlen(rec_log);
    va_list args;
    va_start(args, format);
    vsnprintf(rec_log + used, sizeof rec_log - used, format, args);
    va_end(args);
}

extern "C" {
// The pattern of the entries below: note the arguments, then return rec_result. A call with 400
// and 3 appends "Initialize(400,3);", and the semicolon separates it from the next call.
int32_t GW(Initialize)(uint32_t a, uint32_t b) {
    note("Initialize(%u,%u);", a, b);
    return rec_result;
}
int32_t GW(Terminate)(void) {
    note("Terminate();");
    return rec_result;
}
int32_t GW(ResetCANInterface)(void) {
    note("ResetCANInterface();");
    return rec_result;
}
// Only the address is logged and nothing is written through it, so the caller's variable keeps its
// value even when the result reports success. The cast is there because %p takes a void pointer.
// How %p looks depends on the C library, so expected texts are best built with %p as well.
int32_t GW(GetCANStatus)(uint8_t *status) {
    note("GetCANStatus(%p);", (void *)status);
    return rec_result;
}
int32_t GW(GetCANNodeId)(uint8_t *node) {
    note("GetCANNodeId(%p);", (void *)node);
    return rec_result;
}
int32_t GW(GetCANBaudrate)(uint8_t *baudrate) {
    note("GetCANBaudrate(%p);", (void *)baudrate);
    return rec_result;
}
int32_t GW(SetCANBaudrate)(uint8_t baudrate, uint8_t *previous) {
    note("SetCANBaudrate(%u,%p);", baudrate, (void *)previous);
    return rec_result;
}
// The index is printed in hex without a prefix, node, subindex and length in decimal: node 3,
// index 0x1005, subindex 5 and length 8 start as "WriteSDO(3,1005,5,8,".
int32_t GW(WriteSDO)(uint8_t n, uint16_t i, uint8_t s, int16_t len, const uint8_t *data) {
    note("WriteSDO(%u,%X,%u,%d,%p);", n, i, s, len, (const void *)data);
    return rec_result;
}
// The signed writes print with %d and the unsigned ones with %u. A -1 must arrive here as -1; the
// same byte in WriteUnsigned8 is logged as 255.
int32_t GW(WriteInteger8)(uint8_t n, uint16_t i, uint8_t s, int8_t v) {
    note("WriteInteger8(%u,%X,%u,%d);", n, i, s, v);
    return rec_result;
}
int32_t GW(WriteInteger16)(uint8_t n, uint16_t i, uint8_t s, int16_t v) {
    note("WriteInteger16(%u,%X,%u,%d);", n, i, s, v);
    return rec_result;
}
int32_t GW(WriteInteger32)(uint8_t n, uint16_t i, uint8_t s, int32_t v) {
    note("WriteInteger32(%u,%X,%u,%d);", n, i, s, v);
    return rec_result;
}
int32_t GW(WriteUnsigned8)(uint8_t n, uint16_t i, uint8_t s, uint8_t v) {
    note("WriteUnsigned8(%u,%X,%u,%u);", n, i, s, v);
    return rec_result;
}
int32_t GW(WriteUnsigned16)(uint8_t n, uint16_t i, uint8_t s, uint16_t v) {
    note("WriteUnsigned16(%u,%X,%u,%u);", n, i, s, v);
    return rec_result;
}
int32_t GW(WriteUnsigned32)(uint8_t n, uint16_t i, uint8_t s, uint32_t v) {
    note("WriteUnsigned32(%u,%X,%u,%u);", n, i, s, v);
    return rec_result;
}
// The order is length pointer, data pointer, then the buffer size by value, and the log keeps it,
// so exchanged arguments become visible.
int32_t GW(ReadSDO)(uint8_t n, uint16_t i, uint8_t s, int16_t *len, uint8_t *data, int16_t max) {
    note("ReadSDO(%u,%X,%u,%p,%p,%d);", n, i, s, (void *)len, (void *)data, max);
    return rec_result;
}
// The typed reads differ only in the type of v, which is checked at the end of the file; the value
// behind it is left alone.
int32_t GW(ReadInteger8)(uint8_t n, uint16_t i, uint8_t s, int8_t *v) {
    note("ReadInteger8(%u,%X,%u,%p);", n, i, s, (void *)v);
    return rec_result;
}
int32_t GW(ReadInteger16)(uint8_t n, uint16_t i, uint8_t s, int16_t *v) {
    note("ReadInteger16(%u,%X,%u,%p);", n, i, s, (void *)v);
    return rec_result;
}
int32_t GW(ReadInteger32)(uint8_t n, uint16_t i, uint8_t s, int32_t *v) {
    note("ReadInteger32(%u,%X,%u,%p);", n, i, s, (void *)v);
    return rec_result;
}
int32_t GW(ReadUnsigned8)(uint8_t n, uint16_t i, uint8_t s, uint8_t *v) {
    note("ReadUnsigned8(%u,%X,%u,%p);", n, i, s, (void *)v);
    return rec_result;
}
int32_t GW(ReadUnsigned16)(uint8_t n, uint16_t i, uint8_t s, uint16_t *v) {
    note("ReadUnsigned16(%u,%X,%u,%p);", n, i, s, (void *)v);
    return rec_result;
}
int32_t GW(ReadUnsigned32)(uint8_t n, uint16_t i, uint8_t s, uint32_t *v) {
    note("ReadUnsigned32(%u,%X,%u,%p);", n, i, s, (void *)v);
    return rec_result;
}
// The node is not checked for range: 128 is logged and answered with rec_result like any other, so
// a refusal seen by the test cannot come from here.
int32_t GW(StartRemoteNode)(uint8_t n) {
    note("StartRemoteNode(%u);", n);
    return rec_result;
}
int32_t GW(StopRemoteNode)(uint8_t n) {
    note("StopRemoteNode(%u);", n);
    return rec_result;
}
int32_t GW(EnterPreOperationalState)(uint8_t n) {
    note("EnterPreOperationalState(%u);", n);
    return rec_result;
}
int32_t GW(ResetNode)(uint8_t n) {
    note("ResetNode(%u);", n);
    return rec_result;
}
int32_t GW(ResetCommunication)(uint8_t n) {
    note("ResetCommunication(%u);", n);
    return rec_result;
}
// The identifier is printed in hex, so 0x201 appears as 201, but the length in decimal.
int32_t GW(TransmitMessage)(uint16_t id, int16_t len, const uint8_t *data) {
    note("TransmitMessage(%X,%d,%p);", id, len, (const void *)data);
    return rec_result;
}
int32_t GW(RequestMessage)(uint16_t id, int16_t *len, uint8_t *data) {
    note("RequestMessage(%X,%p,%p);", id, (void *)len, (void *)data);
    return rec_result;
}
int32_t GW(ReadQueue)(uint16_t *id, int16_t *len, uint8_t *data) {
    note("ReadQueue(%p,%p,%p);", (void *)id, (void *)len, (void *)data);
    return rec_result;
}
int32_t GW(GetQueueStatus)(uint8_t *status) {
    note("GetQueueStatus(%p);", (void *)status);
    return rec_result;
}
int32_t GW(ClearQueue)(void) {
    note("ClearQueue();");
    return rec_result;
}
int32_t GW(LSSSwitchModeGlobal)(uint8_t mode) {
    note("LSSSwitchModeGlobal(%u);", mode);
    return rec_result;
}
// Four numbers of the same type can be exchanged without a complaint from the compiler; the log
// shows their order, for example 1,2,3,4.
int32_t GW(LSSSwitchModeSelective)(uint32_t v, uint32_t p, uint32_t r, uint32_t s, uint8_t *sel) {
    note("LSSSwitchModeSelective(%u,%u,%u,%u,%p);", v, p, r, s, (void *)sel);
    return rec_result;
}
int32_t GW(LSSConfigureNodeId)(uint8_t n, uint8_t *code) {
    note("LSSConfigureNodeId(%u,%p);", n, (void *)code);
    return rec_result;
}
int32_t GW(LSSConfigureBitTiming)(uint8_t b, uint8_t *code) {
    note("LSSConfigureBitTiming(%u,%p);", b, (void *)code);
    return rec_result;
}
int32_t GW(LSSActivateBitTiming)(uint16_t d, uint8_t *b) {
    note("LSSActivateBitTiming(%u,%p);", d, (void *)b);
    return rec_result;
}
int32_t GW(LSSStoreConfiguration)(uint8_t *code) {
    note("LSSStoreConfiguration(%p);", (void *)code);
    return rec_result;
}
int32_t GW(LSSInquireVendorId)(uint32_t *v) {
    note("LSSInquireVendorId(%p);", (void *)v);
    return rec_result;
}
int32_t GW(LSSInquireProductCode)(uint32_t *v) {
    note("LSSInquireProductCode(%p);", (void *)v);
    return rec_result;
}
int32_t GW(LSSInquireRevisionNumber)(uint32_t *v) {
    note("LSSInquireRevisionNumber(%p);", (void *)v);
    return rec_result;
}
int32_t GW(LSSInquireSerialNumber)(uint32_t *v) {
    note("LSSInquireSerialNumber(%p);", (void *)v);
    return rec_result;
}
int32_t GW(LSSInquireNodeId)(uint8_t *n) {
    note("LSSInquireNodeId(%p);", (void *)n);
    return rec_result;
}
int32_t GW(LMTSwitchModeGlobal)(uint8_t mode) {
    note("LMTSwitchModeGlobal(%u);", mode);
    return rec_result;
}
// The strings are logged as addresses and never read, so the test sees whether the same pointers
// arrive, and null can be passed too.
int32_t GW(LMTSwitchModeSelective)(const char *m, const char *p, const char *s) {
    note("LMTSwitchModeSelective(%p,%p,%p);", (const void *)m, (const void *)p, (const void *)s);
    return rec_result;
}
int32_t GW(LMTConfigureNodeId)(uint8_t n, uint8_t *code) {
    note("LMTConfigureNodeId(%u,%p);", n, (void *)code);
    return rec_result;
}
// The first two arguments are both single bytes, so here again only the order in the log tells
// them apart.
int32_t GW(LMTConfigureBitTiming)(uint8_t t, uint8_t b, uint8_t *code) {
    note("LMTConfigureBitTiming(%u,%u,%p);", t, b, (void *)code);
    return rec_result;
}
int32_t GW(LMTActivateBitTiming)(uint16_t d, uint8_t *b) {
    note("LMTActivateBitTiming(%u,%p);", d, (void *)b);
    return rec_result;
}
int32_t GW(LMTStoreConfiguration)(uint8_t *code) {
    note("LMTStoreConfiguration(%p);", (void *)code);
    return rec_result;
}
int32_t GW(LMTInquireManufacturerName)(char *name) {
    note("LMTInquireManufacturerName(%p);", (void *)name);
    return rec_result;
}
int32_t GW(LMTInquireProductName)(char *name) {
    note("LMTInquireProductName(%p);", (void *)name);
    return rec_result;
}
int32_t GW(LMTInquireSerialNumber)(char *serial) {
    note("LMTInquireSerialNumber(%p);", (void *)serial);
    return rec_result;
}
// The buffer is not filled or even terminated; a caller must not read it as a string unless it set
// the contents before.
int32_t GW(GetFirmwareVersion)(char *buf, int16_t size) {
    note("GetFirmwareVersion(%p,%d);", (void *)buf, size);
    return rec_result;
}
int32_t GW(GetHardwareVersion)(char *buf, int16_t size) {
    note("GetHardwareVersion(%p,%d);", (void *)buf, size);
    return rec_result;
}
int32_t GW(GetCopyright)(char *buf, int16_t size) {
    note("GetCopyright(%p,%d);", (void *)buf, size);
    return rec_result;
}
int32_t GW(SetSDOTimeout)(uint16_t ms, uint16_t *prev) {
    note("SetSDOTimeout(%u,%p);", ms, (void *)prev);
    return rec_result;
}
int32_t GW(SetLSSTimeout)(uint16_t ms, uint16_t *prev) {
    note("SetLSSTimeout(%u,%p);", ms, (void *)prev);
    return rec_result;
}
int32_t GW(SetLMTTimeout)(uint16_t ms, uint16_t *prev) {
    note("SetLMTTimeout(%u,%p);", ms, (void *)prev);
    return rec_result;
}
// From here on the entries leave the log alone, so asking for the last error between two services
// adds nothing to the text a test compares.
int32_t GW(GetLastError)(void) { return rec_last_error; }
uint32_t GW(GetLastAbort)(void) { return rec_last_abort; }
// This entry and SetCommRepeat return their own argument, so the result alone shows that the value
// came through unchanged.
uint16_t GW(SetCommTimeout)(uint16_t ms) { return ms; }
int32_t GW(SetCommRepeat)(int32_t count) { return count; }
int32_t GW(GetCommError)(void) { return 0; }
const char *GW(GetVersion)(void) { return "recording gateway"; }
}

// Every entry of the gateway interface is here, with its prototype.
#define REC_CHECK(ret, name, params) \
    static_assert(std::is_same_v<decltype(&GW(name)), ret(*) params>, #name);
// Expands to one check for each entry of the list. An entry that is not defined above stops the
// build as an unknown name, and one with another return type or parameter fails the static_assert,
// whose message is the entry's name.
API_GATEWAY_ENTRIES(REC_CHECK)
