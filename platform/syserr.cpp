// Error texts that do not follow the locale: glibc's untranslated
// descriptions (strerrordesc_np) are the US English originals.
#include "platform/syserr.h"

#include <cstdio>
#include <cstring>

extern "C" const char *plat_strerror(int err, char *buf, size_t size) {
    if (buf == nullptr || size == 0) return buf;
    const char *text = err == 0 ? "Success" : strerrordesc_np(err);
    if (text != nullptr) snprintf(buf, size, "%s", text);
    else snprintf(buf, size, "Unknown error %d", err);
    return buf;
}
