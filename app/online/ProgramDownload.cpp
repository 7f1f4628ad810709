/*
 * Replaces the program of one CANopen node by SDO transfers and describes the plan and the outcome
 * as text. Download makes a Run for a single use; its Go chains the steps with &&, so the first
 * one to return false ends the sequence with the step, result and reason already in m_report.
 * Errors of the masterapi services are fetched through its last-error calls, which therefore have
 * to follow the failed service directly. The listener, which may be null, hears of steps and
 * progress and can cancel during transfers and waits. The text functions only format and do not
 * touch the bus.
 */
#include "app/online/ProgramDownload.h"

#include <cstdio>
#include <vector>

#include "app/online/CANopenErrors.h"
#include "masterapi/masterapi.h"
#include "platform/co_proto.h"
#include "platform/hrtime.h"

namespace firmware {

namespace {

// The master core's "no answer" (time-out) and "receiver empty" (the
// received-message queue was read dry).
constexpr int32_t kTimeout = -50;
constexpr int32_t kReceiverEmpty = -30;

class Run {
public:
    // The image and options are kept as references, so both must outlive the Run. Download meets
    // this by calling Go in the same expression that builds the object.
    Run(uint8_t node, const Image &image, const Options &options, Listener *listener)
        : m_node(node), m_image(image), m_options(options), m_listener(listener) {}

    Report Go();

private:
    // The step is recorded before its work begins, so a failure is reported under the right name.
    // The constant true lets the call stand as a link in the && chain of Go.
    bool Enter(Step step) {
        m_report.step = step;
        if (m_listener) m_listener->OnStep(step);
        return true;
    }
    bool KeepGoing() { return m_listener == nullptr || m_listener->KeepGoing(); }
    // The last masterapi service failed: the report says why.
    bool Fail(const std::string &what);
    // Returning false lets a step record its failure and end the chain in a single return
    // statement.
    bool Fail(Result result, const std::string &text) {
        m_report.result = result;
        m_report.text = text;
        return false;
    }
    bool WriteControl(uint8_t command, const char *what) {
        if (CANopenWriteUnsigned8(m_node, CO_IDX_PROGRAM_CONTROL, m_options.program, command))
            return true;
        return Fail(what);
    }
    // The flag `known` keeps an identification of 0 apart from one that could not be read. With
    // `required` set, an SDO abort is a failure too.
    bool ReadId(uint32_t &id, bool &known, bool required);
    bool CheckSize();
    // Waits until the flash is not busy; with `judge` an error code in the
    // status fails the step.
    bool WaitFlash(const char *what, bool judge = true);
    bool DownloadImage();
    bool WaitBootUp();

    // A static function, because the driver takes a plain function pointer; the Run travels
    // through `context`. A return of 1 ends the transfer, and m_cancelled records that the
    // listener wanted it, as opposed to the size check stopping itself.
    static int32_t Progress(uint32_t done, uint32_t total, void *context) {
        Run *self = static_cast<Run *>(context);
        if (self->m_probing) return 1; // the size check ends at the initiate
        if (self->m_listener && !self->m_listener->OnProgress(done, total)) {
            self->m_cancelled = true;
            return 1;
        }
        return 0;
    }

    uint8_t m_node;
    const Image &m_image;
    const Options &m_options;
    Listener *m_listener;
    Report m_report;
    // True only during the transfer in CheckSize. Left set, it would make Progress stop the real
    // download at its first call.
    bool m_probing = false;
    bool m_cancelled = false;
};

bool Run::Fail(const std::string &what) {
    const int32_t error = CANopenGetLastError();
    if (error == CANOPEN_ERR_SDO_ABORT) {
        const uint32_t code = CANopenGetLastAbort();
        // The abort code alone does not prove a cancel, since a node may send the same code
        // itself. Only together with m_cancelled is it reported as one.
        if (code == CO_SDO_AC_DATA_CTL && m_cancelled)
            return Fail(Result::Cancelled, what + ": cancelled");
        char buf[32];
        std::snprintf(buf, sizeof buf, "SDO abort %08Xh: ", unsigned(code));
        return Fail(Result::Refused, what + ": " + buf + co_sdo_ac_str(code));
    }
    const std::string text = what + ": error " + std::to_string(error) + ": " +
                             CANopenErrorTextFirst(error);
    // Silence gets its own result, so that the caller can tell an absent node from other driver
    // errors.
    return Fail(error == kTimeout ? Result::NoAnswer : Result::Failed, text);
}

bool Run::ReadId(uint32_t &id, bool &known, bool required) {
    if (CANopenReadUnsigned32(m_node, CO_IDX_PROGRAM_SWID, m_options.program, &id)) {
        known = true;
        return true;
    }
    known = false;
    // A node without 1F56h still takes a program; a silent one does not.
    if (!required && CANopenGetLastError() == CANOPEN_ERR_SDO_ABORT) return true;
    return Fail("read the software identification (1F56h)");
}

// A segmented initiate that indicates the size, cancelled by the first
// progress call: a node refuses a size it cannot take there.
bool Run::CheckSize() {
    // Up to 4 bytes go expedited, without an initiate to stop at: nothing
    // to offer.
    if (m_image.bytes.size() <= 4) return true;
    m_probing = true;
    const int32_t ok = CANopenWriteSDOSegmentedProgress(
        m_node, CO_IDX_PROGRAM_DATA, m_options.program, uint32_t(m_image.bytes.size()),
        m_image.bytes.data(), &Run::Progress, this);
    m_probing = false;
    if (ok) return true;
    const int32_t error = CANopenGetLastError();
    if (error == CANOPEN_ERR_NOT_SUPPORTED) return true; // no such service through this driver
    if (error == kTimeout) return Fail("check the image size");
    // Other driver errors say nothing about the size, so they do not end the run here; if they
    // last, a later step meets and reports them.
    if (error != CANOPEN_ERR_SDO_ABORT) return true;
    const uint32_t code = CANopenGetLastAbort();
    // Only the abort codes about length or memory count as a refused size. The rest pass, among
    // them the abort caused by Progress returning 1.
    if (code == CO_SDO_AC_TYPE_LEN_HI || code == CO_SDO_AC_NO_MEM || code == CO_SDO_AC_TYPE_LEN)
        return Fail(Result::TooLarge, "the node cannot take " +
                                          std::to_string(m_image.bytes.size()) +
                                          " bytes: " + co_sdo_ac_str(code));
    return true; // our own cancel, or a node that checks later
}

// Polls 1F57h until the busy bit clears. The deadline is tested after a read, so even a time-out
// of 0 ms reads the status once, and a flash that is ready by then succeeds.
bool Run::WaitFlash(const char *what, bool judge) {
    const int64_t deadline = plat_now_us() + int64_t(m_options.flashTimeoutMs) * 1000;
    for (;;) {
        uint32_t status = 0;
        if (!CANopenReadUnsigned32(m_node, CO_IDX_FLASH_STATUS, m_options.program, &status))
            return Fail(std::string(what) + ": read the flash status (1F57h)");
        // Stored on each poll, so that the report holds the last status read also when the wait
        // fails.
        m_report.flashStatus = status;
        // An error code counts only once the busy bit is clear; while the node is still working
        // the loop goes on polling.
        if (judge && CO_FLASH_ERROR_GET(status) != CO_FLASH_OK && !(status & CO_FLASH_BUSY))
            return Fail(Result::FlashError,
                        std::string(what) + ": flash status " + FlashStatusText(status));
        if (!(status & CO_FLASH_BUSY)) return true;
        if (!KeepGoing()) return Fail(Result::Cancelled, std::string(what) + ": cancelled");
        if (plat_now_us() >= deadline)
            return Fail(Result::NoAnswer, std::string(what) + ": the flash stayed busy for " +
                                              std::to_string(m_options.flashTimeoutMs) + " ms");
        plat_sleep_ms(m_options.pollMs);
    }
}

// Tries block transfer first, then segmented, then the plain write, each only when the failure
// before it means that the service is not available. Other failures end the step at once.
bool Run::DownloadImage() {
    const uint32_t size = uint32_t(m_image.bytes.size());
    int32_t ok = CANopenWriteSDOBlockProgress(m_node, CO_IDX_PROGRAM_DATA, m_options.program, size,
                                              m_image.bytes.data(), &Run::Progress, this);
    if (ok) return true;
    // Tested before the fallback, so that a cancelled block transfer is not started again as a
    // segmented one.
    if (m_cancelled) return Fail("download");
    const int32_t error = CANopenGetLastError();
    // The abort code is fetched only for an abort; after another error it could belong to an
    // earlier transfer.
    const uint32_t code = error == CANOPEN_ERR_SDO_ABORT ? CANopenGetLastAbort() : 0;
    // Without block transfer in the driver or in the node: segmented.
    if (error != CANOPEN_ERR_NOT_SUPPORTED && code != CO_SDO_AC_NO_CS) return Fail("download");
    m_report.segmented = true;
    ok = CANopenWriteSDOSegmentedProgress(m_node, CO_IDX_PROGRAM_DATA, m_options.program, size,
                                          m_image.bytes.data(), &Run::Progress, this);
    if (ok) return true;
    // The plain write takes its length as int16_t, hence the limit of 32767 bytes. It gets no
    // progress function, so the listener can neither follow nor cancel it.
    if (CANopenGetLastError() == CANOPEN_ERR_NOT_SUPPORTED && size <= 32767)
        ok = CANopenWriteSDO(m_node, CO_IDX_PROGRAM_DATA, m_options.program, int16_t(size),
                             m_image.bytes.data());
    return ok ? true : Fail("download (segmented)");
}

// The boot-up message (700h + node-id, one byte 0) from the received-message
// queue; through a driver without one, the first answer to a read.
bool Run::WaitBootUp() {
    const int64_t deadline = plat_now_us() + int64_t(m_options.bootTimeoutMs) * 1000;
    for (;;) {
        uint16_t id = 0;
        int16_t len = 0;
        uint8_t data[8] = {};
        bool queue = true;
        // Empties the queue on each pass and drops frames that do not match. For node 5 the match
        // is identifier 705h with the single byte 0; a heartbeat has the same identifier but a
        // state other than 0.
        while (CANopenReadQueue(&id, &len, data)) {
            if (id == CO_COBID_NMT_EC + m_node && len == 1 && data[0] == CO_NMT_ST_BOOTUP)
                return true;
        }
        // The loop ends both on an empty queue and on a failed read; the last error tells which,
        // and must be read before another service replaces it.
        if (CANopenGetLastError() != kReceiverEmpty) queue = false; // no queue through this driver
        if (!queue) {
            uint32_t v = 0;
            if (CANopenReadUnsigned32(m_node, CO_IDX_DEVICE_TYPE, 0, &v)) return true;
        }
        if (!KeepGoing()) return Fail(Result::Cancelled, "boot-up: cancelled");
        if (plat_now_us() >= deadline)
            return Fail(Result::NoAnswer, "no boot-up message within " +
                                              std::to_string(m_options.bootTimeoutMs) + " ms");
        plat_sleep_ms(5);
    }
}

Report Run::Go() {
    m_report.bytes = uint32_t(m_image.bytes.size());
    // The identification is read before the stop command, while the node is still as it was found.
    // The first wait does not judge the status, because an error left from earlier must not block
    // the clear that follows; the second wait judges the result of that clear.
    bool ok = Enter(Step::Identify) && ReadId(m_report.oldId, m_report.oldKnown, false) &&
              Enter(Step::Stop) && WriteControl(CO_PROGRAM_STOP, "stop the program (1F51h = 0)") &&
              Enter(Step::SizeCheck) && CheckSize() && Enter(Step::Clear) &&
              WaitFlash("clear", false) && WriteControl(CO_PROGRAM_CLEAR, "clear the program (1F51h = 3)") &&
              WaitFlash("clear") && Enter(Step::Download) && DownloadImage() &&
              Enter(Step::Flash) && WaitFlash("write");
    // Clearing the queue just before the start command keeps an older boot-up message from ending
    // WaitBootUp early. Done after the command, it could throw away the very message waited for.
    if (ok) {
        (void)CANopenClearQueue();
        // The last argument of the final ReadId makes the identification compulsory only if the
        // node gave one at the beginning.
        ok = Enter(Step::Start) && WriteControl(CO_PROGRAM_START, "start the program (1F51h = 1)") &&
             Enter(Step::BootUp) && WaitBootUp() && Enter(Step::Verify) &&
             ReadId(m_report.newId, m_report.newKnown, m_report.oldKnown);
    }
    if (ok) m_report.result = Result::Done;
    return m_report;
}

} // namespace

const char *StepName(Step step) {
    switch (step) {
        case Step::Identify: return "identify";
        case Step::Stop: return "stop";
        case Step::SizeCheck: return "size check";
        case Step::Clear: return "clear";
        case Step::Download: return "download";
        case Step::Flash: return "flash";
        case Step::Start: return "start";
        case Step::BootUp: return "boot-up";
        case Step::Verify: return "verify";
    }
    // Reached only by a value outside the enumeration, so the caller gets a printable string and
    // not a null pointer.
    return "?";
}

const char *ResultName(Result result) {
    switch (result) {
        case Result::Done: return "done";
        case Result::TooLarge: return "size refused";
        case Result::Refused: return "refused";
        case Result::FlashError: return "flash error";
        case Result::NoAnswer: return "no answer";
        case Result::Cancelled: return "cancelled";
        case Result::Failed: return "failed";
    }
    return "?";
}

std::string FlashStatusText(uint32_t status) {
    static const char *const kErrors[] = {"ok",
                                          "no valid program",
                                          "data format unknown",
                                          "data format error or checksum",
                                          "flash not cleared before writing",
                                          "flash write error",
                                          "general address error",
                                          "flash secured",
                                          "unspecified error"};
    // The error number is the index into kErrors, so the order of the texts matters: 3 gives "data
    // format error or checksum". A number past the table, such as 20, becomes "error 20".
    const uint32_t e = CO_FLASH_ERROR_GET(status);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%08Xh (", unsigned(status));
    std::string text = buf;
    if (status & CO_FLASH_BUSY) text += "busy, ";
    text += e < sizeof kErrors / sizeof kErrors[0] ? kErrors[e] : "error " + std::to_string(e);
    return text + ")";
}

Report Download(uint8_t node, const Image &image, const Options &options, Listener *listener) {
    return Run(node, image, options, listener).Go();
}

namespace {

std::string Hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08Xh", unsigned(v));
    return buf;
}

std::string ImageLine(const Image &image) {
    std::string s = "image: " + std::to_string(image.bytes.size()) + " bytes, CRC-32 " +
                    Hex32(image.crc);
    // Address and gap count are shown only for an image that came from Intel HEX.
    if (image.hex)
        s += ", Intel HEX from " + Hex32(image.address) + ", " + std::to_string(image.gapBytes) +
             " gap bytes filled";
    return s + "\n";
}

} // namespace

std::string ReportText(uint8_t node, const Image &image, const Report &report) {
    std::string s = "node " + std::to_string(node) + "\n" + ImageLine(image);
    s += std::string("old identification: ") + (report.oldKnown ? Hex32(report.oldId) : "unknown") +
         "\n";
    // The new identification and the kind of transfer are printed only after a complete run;
    // otherwise the step reached and the reason take their place.
    if (report.result == Result::Done) {
        s += std::string("new identification: ") +
             (report.newKnown ? Hex32(report.newId) : "unknown") + "\n";
        s += std::string("transfer: ") + (report.segmented ? "segmented" : "block") + "\n";
        s += "result: done\n";
    } else {
        s += std::string("result: ") + ResultName(report.result) + " at step \"" +
             StepName(report.step) + "\": " + report.text + "\n";
        if (report.step > Step::Stop)
            s += "the program was not started: the node stays in its boot loader\n";
    }
    return s;
}

// The lines are written out by hand and not derived from Go, so a change to the sequence there has
// to be repeated here.
std::string PlanText(uint8_t node, const Image &image, const Options &options) {
    const std::string p = "sub " + std::to_string(options.program);
    std::string s = "node " + std::to_string(node) + "\n" + ImageLine(image);
    s += "1. identify: read 1F56h " + p + "\n";
    s += "2. stop: write 1F51h " + p + " = 0\n";
    s += "3. size check: offer " + std::to_string(image.bytes.size()) + " bytes to 1F50h " + p +
         "\n";
    s += "4. clear: write 1F51h " + p + " = 3, wait for 1F57h " + p + "\n";
    s += "5. download: " + std::to_string(image.bytes.size()) + " bytes into 1F50h " + p +
         " (block, else segmented)\n";
    s += "6. flash: wait for 1F57h " + p + "\n";
    s += "7. start: write 1F51h " + p + " = 1\n";
    s += "8. boot-up: wait for the boot-up message\n";
    s += "9. verify: read 1F56h " + p + "\n";
    return s;
}

} // namespace firmware
