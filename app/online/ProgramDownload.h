// Program download into a node's boot loader through masterapi (no Qt):
// the "flash" command of ferrule-sdo and Device > Update firmware.
//
// The steps, each named in the report when it fails: read the program's
// software identification (1F56h), stop the program (1F51h = 0: the node
// enters its boot loader), check that the node takes the image's size (a
// segmented initiate with the size, cancelled at once: a node that checks
// sizes refuses there, before anything is erased), clear (1F51h = 3) and
// wait for the flash status (1F57h), download the image into 1F50h (block
// transfer; segmented when the node refuses block), wait for the flash
// status, start (1F51h = 1), wait for the boot-up message, and read the
// identification again.
//
// Nothing is started after a failure: the node stays in its boot loader
// and a second run does the whole job.
#ifndef FERRULE_APP_ONLINE_PROGRAMDOWNLOAD_H
#define FERRULE_APP_ONLINE_PROGRAMDOWNLOAD_H

#include <cstdint>
#include <string>

#include "app/online/ProgramImage.h"

namespace firmware {

enum class Step { Identify, Stop, SizeCheck, Clear, Download, Flash, Start, BootUp, Verify };

enum class Result {
    Done,
    TooLarge,   // the node refused the image's size (nothing erased)
    Refused,    // the node refused a step (SDO abort)
    FlashError, // the flash status reported an error
    NoAnswer,   // time-out: the node did not answer or did not come back
    Cancelled,  // the caller cancelled
    Failed      // any other failure of the interface
};

// "identify", "stop", ... as the report names the steps.
const char *StepName(Step step);
// "done", "size refused", ... one text per result.
const char *ResultName(Result result);
// Text of a flash status (1F57h): "ok", "busy", "flash write error" ...
std::string FlashStatusText(uint32_t status);

struct Options {
    uint8_t program = 1;             // sub-index of 1F50h/1F51h/1F56h/1F57h
    uint32_t flashTimeoutMs = 60000; // clearing and writing, each
    uint32_t bootTimeoutMs = 10000;  // from start to the boot-up message
    uint32_t pollMs = 20;            // flash status read this often
};

// What the caller hears while the download runs.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void OnStep(Step) {}
    // Bytes done of the download; false cancels.
    virtual bool OnProgress(uint32_t /*done*/, uint32_t /*total*/) { return true; }
    // Asked while waiting for the flash and the boot-up; false cancels.
    virtual bool KeepGoing() { return true; }
};

struct Report {
    Result result = Result::Done;
    Step step = Step::Identify; // the step that failed (when not Done)
    std::string text;           // why it failed
    bool oldKnown = false, newKnown = false;
    uint32_t oldId = 0, newId = 0;
    uint32_t bytes = 0;
    bool segmented = false;   // the node refused block transfer
    uint32_t flashStatus = 0; // the last flash status read
};

// Downloads `image` into program `options.program` of `node`.
Report Download(uint8_t node, const Image &image, const Options &options,
                Listener *listener = nullptr);

// The report as lines of text: image, steps' outcome, old and new
// identification.
std::string ReportText(uint8_t node, const Image &image, const Report &report);

// What a run would do, one line per step (the dry run).
std::string PlanText(uint8_t node, const Image &image, const Options &options);

} // namespace firmware

#endif
