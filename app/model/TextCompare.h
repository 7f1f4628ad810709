// ASCII letter-case-insensitive comparisons and case mapping for the name
// tables, the readers and the writers.  Bytes outside A-Z/a-z compare as
// they are, whatever the locale (built on platform/text.h).
#ifndef FERRULE_APP_MODEL_TEXTCOMPARE_H
#define FERRULE_APP_MODEL_TEXTCOMPARE_H

#include <string>
#include <string_view>

#include "platform/text.h"

inline bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && plat_ascii_equal_n(a.data(), b.data(), a.size());
}

// `text` begins with `word` (ignoring case); the text may go on after it.
inline bool StartsWithNoCase(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && EqualNoCase(text.substr(0, word.size()), word);
}

inline std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = plat_ascii_lower(c);
    return out;
}

inline std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = plat_ascii_upper(c);
    return out;
}

// The extension of the path's last component (".eds"), or "" without one.
inline std::string_view FileExtension(const std::string &path) {
    return plat_file_extension(path.c_str());
}

#endif
