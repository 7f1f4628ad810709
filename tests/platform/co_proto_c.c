/* The vocabulary header compiled as C: the gateways and drivers written in
 * C include it too. */
#include "platform/co_proto.h"

_Static_assert(CO_SDO_SEG_SIZE_GET(CO_SDO_SEG_SIZE_SET(3)) == 3, "segment size field");
_Static_assert(CO_SDO_INI_SIZE_EXP_GET(CO_SDO_INI_SIZE_EXP_SET(1)) == 1, "expedited size field");

const char *co_proto_c_abort_text(uint32_t ac) { return co_sdo_ac_str(ac); }

uint32_t co_proto_c_le32(const uint8_t *p) { return co_get_le32(p); }
