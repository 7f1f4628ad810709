// Program images for a boot loader: raw binary files and Intel HEX files
// (records 00 to 05; the gaps between the data filled with a chosen byte).
// A HEX file is refused with its line number for a bad checksum, records
// that overlap, a record that is not one, or a missing end record.
#ifndef FERRULE_APP_ONLINE_PROGRAMIMAGE_H
#define FERRULE_APP_ONLINE_PROGRAMIMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace firmware {

enum class ImageFormat { Auto, Raw, Hex }; // Auto: HEX for .hex/.ihex/.ihx, else raw

struct ImageOptions {
    ImageFormat format = ImageFormat::Auto;
    uint8_t fill = 0xFF;               // gap bytes of a HEX image
    size_t maxSize = size_t(16) << 20; // larger images are refused
};

struct Image {
    std::vector<uint8_t> bytes;
    bool hex = false;      // read from an Intel HEX file
    uint32_t address = 0;  // HEX: address of the first byte
    size_t gapBytes = 0;   // HEX: bytes filled in between the records
    uint32_t crc = 0;      // CRC-32 of the bytes
};

// Reads the image at `path`; false with `error` ("FILE:LINE: why" for a
// HEX file) when it cannot be used: unreadable, empty, larger than
// `maxSize`, or a HEX file that breaks a rule.
bool ReadImage(const std::string &path, const ImageOptions &options, Image &image,
               std::string &error);

// The HEX text itself; `error` starts with "line N: ".
bool ParseHex(const std::string &text, const ImageOptions &options, Image &image,
              std::string &error);

} // namespace firmware

#endif
