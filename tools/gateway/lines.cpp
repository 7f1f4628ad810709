// Splitting the byte stream of a gateway client into request lines.
#include "tools/gateway/lines.h"

namespace gateway {

// A line may arrive over several calls: partial_ and overlong_ carry its state from one to the
// next.
void LineSplitter::feed(const char *data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
            // partial_ may hold one character above the limit, kept in case it is the CR; if it
            // was not, the line is too long.
            if (partial_.size() > kLineMax) {
                partial_.resize(kLineMax);
                overlong_ = true;
            }
            lines_.push_back(Line{std::move(partial_), overlong_});
            partial_.clear();
            overlong_ = false;
        } else if (partial_.size() <= kLineMax) { // room for one CR more
            partial_ += c;
        } else {
            overlong_ = true;
        }
    }
}

bool LineSplitter::finish() {
    const bool cut = !partial_.empty() || overlong_;
    partial_.clear();
    overlong_ = false;
    return cut;
}

// Call only while has_line() is true: front() on an empty deque is undefined.
LineSplitter::Line LineSplitter::take() {
    Line l = std::move(lines_.front());
    lines_.pop_front();
    return l;
}

} // namespace gateway
