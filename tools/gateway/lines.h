// Splitting the byte stream of a gateway client into request lines.
#ifndef FERRULE_TOOLS_GATEWAY_LINES_H
#define FERRULE_TOOLS_GATEWAY_LINES_H

#include <deque>
#include <string>

namespace gateway {

// Longest request line, without its line end: room for a value of 192 KiB
// in Base64.  It bounds what one client can make the gateway hold.
constexpr size_t kLineMax = 256 * 1024;

// Splits a byte stream into request lines.  A line longer than kLineMax
// keeps its first kLineMax characters and is marked overlong; the rest of
// it is dropped.  Only a line that got its line end is a request: text
// after the last line end when the stream ends (a client that closed or
// half-closed in the middle of a line) is dropped, never carried out cut.
class LineSplitter {
public:
    struct Line {
        std::string text;
        bool overlong;
    };
    void feed(const char *data, size_t size);
    // At the end of the stream: drops a last line without its line end.
    // True when there was one.
    bool finish();
    bool has_line() const { return !lines_.empty(); }
    Line take();

private:
    std::string partial_;
    bool overlong_ = false;
    std::deque<Line> lines_;
};

} // namespace gateway

#endif
