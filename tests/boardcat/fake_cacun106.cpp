// Test double of the canAnalyzer/32 control panel library: the panel state
// is $FAKE_CAC_STATE (0 when unset).
#include <stdint.h>
#include <stdlib.h>

extern "C" __attribute__((visibility("default"))) int32_t CAC_CtrPanelState(void) {
    const char *s = getenv("FAKE_CAC_STATE");
    return s ? atoi(s) : 0;
}
