/*
 * Turns a program file into one contiguous block of bytes with a CRC-32. ReadImage loads the file
 * with a cap on its size, chooses HEX or raw, and passes HEX text to ParseHex. ParseHex collects
 * the data records in a map keyed by start address and, after the last line, lays them over a
 * buffer of fill bytes. Both write `image` only after the last check has passed, so a false return
 * leaves the caller's image unchanged.
 */
#include "app/online/ProgramImage.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>

#include <unistd.h>

#include "platform/crc32.h"
#include "platform/fileio.h"
#include "platform/text.h"

namespace firmware {

namespace {

constexpr uint8_t kData = 0x00, kEnd = 0x01, kSegment = 0x02, kStartSegment = 0x03,
                  kLinear = 0x04, kStartLinear = 0x05;

bool EndsWith(const std::string &s, const char *suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && plat_ascii_equal(s.c_str() + s.size() - n, suffix);
}

std::string Line(size_t n) { return "line " + std::to_string(n) + ": "; }

} // namespace

bool ParseHex(const std::string &text, const ImageOptions &options, Image &image,
              std::string &error) {
    struct Range {
        uint64_t end;
        size_t line;
        std::vector<uint8_t> data;
    };
    std::map<uint64_t, Range> ranges; // by start address
    uint64_t base = 0;
    bool ended = false;
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        // Trimmed first, so that CRLF files parse and a line of blanks is skipped like an empty
        // one.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty()) continue;
        if (ended) {
            error = Line(lineNo) + "a record after the end-of-file record";
            return false;
        }
        // The shortest record has 11 characters: the colon and five bytes as hex pairs (count, two
        // of address, type, checksum). The odd length guarantees whole pairs to the loop below.
        if (line[0] != ':' || line.size() < 11 || (line.size() - 1) % 2 != 0) {
            error = Line(lineNo) + "not an Intel HEX record";
            return false;
        }
        std::vector<uint8_t> b;
        for (size_t i = 1; i + 1 < line.size(); i += 2) {
            const int hi = plat_hex_digit(line[i]), lo = plat_hex_digit(line[i + 1]);
            if (hi < 0 || lo < 0) {
                error = Line(lineNo) + "not an Intel HEX record (a character that is no hex digit)";
                return false;
            }
            b.push_back(uint8_t(hi << 4 | lo));
        }
        // The count covers the data alone: a count of 16 needs 21 bytes, or 43 characters with the
        // colon. This check also keeps the reads through `data` inside `b`.
        if (b.size() != size_t(b[0]) + 5) {
            error = Line(lineNo) + "the record's length does not match its byte count";
            return false;
        }
        // The checksum byte brings the sum of the record to zero modulo 256: 00 00 00 01 FF adds
        // up to 100h, which wraps to 0.
        uint8_t sum = 0;
        for (uint8_t v : b) sum = uint8_t(sum + v);
        if (sum != 0) {
            error = Line(lineNo) + "bad checksum";
            return false;
        }
        const uint8_t count = b[0];
        const uint16_t offset = uint16_t(b[1] << 8 | b[2]);
        const uint8_t type = b[3];
        const uint8_t *data = b.data() + 4;
        switch (type) {
            case kData: {
                // An empty record must stay out of the map, or a file without data would pass the
                // ranges.empty() test.
                if (count == 0) break;
                const uint64_t start = base + offset, end = start + count;
                // Stored ranges never overlap, so checking two neighbours is enough: the first
                // range starting at or after `start` and the one before it. With 100h to 110h
                // stored (end exclusive), a record at 108h collides with it as `prev`, one at 100h
                // collides as `next`, and one at 110h is accepted.
                auto next = ranges.lower_bound(start);
                if (next != ranges.end() && next->first < end) {
                    error = Line(lineNo) + "overlaps the record of line " +
                            std::to_string(next->second.line);
                    return false;
                }
                if (next != ranges.begin()) {
                    auto prev = std::prev(next);
                    if (prev->second.end > start) {
                        error = Line(lineNo) + "overlaps the record of line " +
                                std::to_string(prev->second.line);
                        return false;
                    }
                }
                ranges[start] = Range{end, lineNo, std::vector<uint8_t>(data, data + count)};
                break;
            }
            case kEnd: ended = true; break;
            case kSegment:
            case kLinear:
                if (count != 2) {
                    error = Line(lineNo) + "an address record needs two data bytes";
                    return false;
                }
                // The new base replaces the old one and holds until the next address record. Data
                // bytes 08 00 give 8000h as a segment and 8000000h as a linear address.
                base = type == kSegment ? uint64_t(data[0] << 8 | data[1]) << 4
                                        : uint64_t(data[0] << 8 | data[1]) << 16;
                break;
            case kStartSegment:
            case kStartLinear: break; // the start address is the boot loader's business
            default:
                error = Line(lineNo) + "unknown record type " + std::to_string(type);
                return false;
        }
    }
    if (!ended) {
        error = Line(lineNo) + "truncated: no end-of-file record";
        return false;
    }
    if (ranges.empty()) {
        error = "no data records";
        return false;
    }
    // The ranges are sorted and disjoint, so the last one has the highest end. The span is checked
    // before the buffer is allocated, because two short records far apart would claim all the
    // space between them.
    const uint64_t first = ranges.begin()->first, last = ranges.rbegin()->second.end;
    if (last - first > options.maxSize) {
        error = "the image spans " + std::to_string(last - first) + " bytes, more than " +
                std::to_string(options.maxSize);
        return false;
    }
    image = Image{};
    image.hex = true;
    image.address = uint32_t(first);
    image.bytes.assign(size_t(last - first), options.fill);
    size_t data = 0;
    for (const auto &r : ranges) {
        std::memcpy(image.bytes.data() + (r.first - first), r.second.data.data(),
                    r.second.data.size());
        data += r.second.data.size();
    }
    // For example, 16 bytes at 0 and 16 at 20h span 48 bytes, 16 of them gap.
    image.gapBytes = image.bytes.size() - data;
    image.crc = plat_crc32(0, image.bytes.data(), image.bytes.size());
    return true;
}

bool ReadImage(const std::string &path, const ImageOptions &options, Image &image,
               std::string &error) {
    int err = 0;
    const int fd = plat_open_regular(path.c_str(), &err);
    if (fd < 0) {
        error = path + ": " + std::strerror(err);
        return false;
    }
    std::string bytes;
    char chunk[65536];
    // A HEX file takes a little more than twice its image.
    const size_t limit = options.maxSize * 3 + 4096;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The text is built before the close, which may change errno.
            error = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(chunk, size_t(n));
        // An oversized file is not read to its end; what was read already exceeds the limit, so
        // the size tests below refuse it.
        if (bytes.size() > limit) break;
    }
    ::close(fd);
    const bool hex = options.format == ImageFormat::Hex ||
                     (options.format == ImageFormat::Auto &&
                      (EndsWith(path, ".hex") || EndsWith(path, ".ihex") || EndsWith(path, ".ihx")));
    if (hex) {
        if (bytes.size() > limit) {
            error = path + ": larger than an image of " + std::to_string(options.maxSize) +
                    " bytes can be";
            return false;
        }
        if (!ParseHex(bytes, options, image, error)) {
            error = path + ":" + (error.rfind("line ", 0) == 0 ? error.substr(5) : " " + error);
            return false;
        }
        return true;
    }
    if (bytes.empty()) {
        error = path + ": empty image";
        return false;
    }
    if (bytes.size() > options.maxSize) {
        error = path + ": larger than " + std::to_string(options.maxSize) + " bytes";
        return false;
    }
    image = Image{};
    image.bytes.assign(bytes.begin(), bytes.end());
    image.crc = plat_crc32(0, image.bytes.data(), image.bytes.size());
    return true;
}

} // namespace firmware
