/*
 * Keeps profile values in one in-memory map keyed by the pair of section and key, each value
 * tagged with the kind it was written as. A write replaces both value and kind, and the readers
 * convert on the way out: an integer read as a string becomes decimal digits, while a text read as
 * an integer must parse completely or the fallback comes back. Lookups use find, so reading a
 * missing key does not create it.
 */
#include "app/online/Profile.h"

#include <cerrno>
#include <cstdlib>

namespace {

std::pair<std::string, std::string> Key(std::string_view section, std::string_view key) {
    return {std::string(section), std::string(key)};
}

// A text read as an integer the way a profile file is read: one decimal
// number with an optional sign, blanks around it allowed.
bool TextToInt(const std::string &text, int64_t &out) {
    const char *s = text.c_str();
    while (*s == ' ' || *s == '\t') ++s;
    if (*s == '\0') return false;
    // strtoll sets errno only on failure, so an old value must be cleared before the range check
    // below can be trusted.
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(s, &end, 10);
    if (end == s || errno != 0) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // The number must use up the whole text: " 42 " gives 42, while "12x" and "0x10" stop at the x
    // and are refused.
    if (*end != '\0') return false;
    out = v;
    return true;
}

} // namespace

std::string CMemoryProfile::GetProfileString(std::string_view section, std::string_view key,
                                             std::string_view fallback) const {
    auto it = m_Values.find(Key(section, key));
    if (it == m_Values.end()) return std::string(fallback);
    if (it->second.kind == Kind::Integer) return std::to_string(it->second.number);
    return it->second.text;
}

int64_t CMemoryProfile::GetProfileInt(std::string_view section, std::string_view key,
                                      int64_t fallback) const {
    auto it = m_Values.find(Key(section, key));
    if (it == m_Values.end()) return fallback;
    if (it->second.kind == Kind::Integer) return it->second.number;
    int64_t v;
    return TextToInt(it->second.text, v) ? v : fallback;
}

void CMemoryProfile::WriteProfileString(std::string_view section, std::string_view key,
                                        std::string_view value) {
    m_Values[Key(section, key)] = {Kind::Text, std::string(value), 0};
}

void CMemoryProfile::WriteProfileInt(std::string_view section, std::string_view key,
                                     int64_t value) {
    m_Values[Key(section, key)] = {Kind::Integer, std::string(), value};
}

void CMemoryProfile::RemoveProfileKey(std::string_view section, std::string_view key) {
    m_Values.erase(Key(section, key));
}

CMemoryProfile::Kind CMemoryProfile::KindOf(std::string_view section, std::string_view key) const {
    auto it = m_Values.find(Key(section, key));
    return it == m_Values.end() ? Kind::Missing : it->second.kind;
}
