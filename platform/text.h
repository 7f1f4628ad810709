/* Small text helpers shared by every layer: ASCII case folding and
 * comparison (locale-free: bytes outside A-Z/a-z compare as they are),
 * hexadecimal digits and file-name extensions.  Header-only, C-compatible. */
#ifndef FERRULE_PLATFORM_TEXT_H
#define FERRULE_PLATFORM_TEXT_H

#include <stddef.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A-Z to a-z (and back); every other byte unchanged. */
static inline char plat_ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}
static inline char plat_ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

/* The value of a hexadecimal digit (0-9, a-f, A-F), -1 for anything else. */
static inline int plat_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Non-zero when the `n` bytes at a and b are equal ignoring ASCII case. */
static inline int plat_ascii_equal_n(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (plat_ascii_lower(a[i]) != plat_ascii_lower(b[i])) return 0;
    return 1;
}

/* Non-zero when two zero-terminated texts are equal ignoring ASCII case. */
static inline int plat_ascii_equal(const char *a, const char *b) {
    size_t n = strlen(a);
    return n == strlen(b) && plat_ascii_equal_n(a, b, n);
}

/* The extension of the last component of `path`, from its last "." on
 * (".eds"), or the empty text at the end of `path` when it has none. */
static inline const char *plat_file_extension(const char *path) {
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    const char *dot = strrchr(name, '.');
    return dot ? dot : name + strlen(name);
}

/* Copies `src` into `dst` of `size` bytes, cut to fit and always
 * terminated (size > 0); returns the length copied. */
static inline size_t plat_copy_text(char *dst, size_t size, const char *src) {
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

#ifdef __cplusplus
}
#endif
#endif
