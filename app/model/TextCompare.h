// ASCII letter-case-insensitive comparisons for the name tables.  Bytes
// outside A-Z/a-z compare as they are, whatever the locale.
#ifndef FERRULE_APP_MODEL_TEXTCOMPARE_H
#define FERRULE_APP_MODEL_TEXTCOMPARE_H

#include <string_view>

inline char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// `text` begins with `word` (ignoring case); the text may go on after it.
inline bool StartsWithNoCase(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && EqualNoCase(text.substr(0, word.size()), word);
}

#endif
