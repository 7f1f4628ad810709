/*
 * Builds text from numbers, names and clock times, and writes text to an open stream. Put holds
 * the line-end rule; the other helpers only return strings, so a caller can join their results and
 * pass them to Put. No state is kept between calls.
 */
#include "app/files/XmlOut.h"

#include "platform/text.h"

#include <cstdarg>
#include <ctime>

namespace ferrule_out {

void Put(std::FILE *file, std::string_view text) {
    if (!file) return;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        if (i > start) std::fwrite(text.data() + start, 1, i - start, file);
        std::fwrite("\r\n", 1, 2, file);
        start = i + 1;
    }
    if (start < text.size()) std::fwrite(text.data() + start, 1, text.size() - start, file);
}

std::string Format(const char *fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the full length even when it cuts the text, so 255 characters fit here
    // with the closing zero, while 256 need the second pass below. That pass starts ap anew,
    // because this call uses it up.
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    va_end(ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string Capitalised(const std::string &text) {
    std::string out = text;
    if (!out.empty()) out[0] = plat_ascii_upper(out[0]);
    return out;
}

std::string CommentText(const std::string &text) {
    std::string out;
    for (char c : text) {
        // Testing the output rather than the input handles longer runs: "---" becomes "- - -".
        if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
        out += c;
    }
    return out;
}

static std::tm Now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string CurrentYear() {
    std::tm tm = Now();
    return Format("%04d", tm.tm_year + 1900);
}

std::string CurrentDateTime() {
    std::tm tm = Now();
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

} // namespace ferrule_out
