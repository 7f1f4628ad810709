// Registry entries of the VCI V2 stand-ins from the configuration file.
#include "platform/vendors/vci/vci_registry.h"
#include "platform/text.h"
#include "platform/vendors/common/standin_conf.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace vci_standin {
namespace {

// Builds the list of simulated boards from the configuration lines in two passes, and converts
// between a board's key and its information text. The first pass of read_registry gathers the
// lines of each key, in whatever order they come; the second, in key order, fills in defaults and
// attributes. Nothing is cached, so each call reads the configuration again. The text made by
// info_text travels in the entry's configuration and comes back through key_of_info when a board
// is prepared.
constexpr int32_t kDefaultType = 10; // USB-to-CAN
constexpr uint16_t kDefaultVersion = 0x0100;
// Both info_text and key_of_info use this prefix, so a change here keeps them in step.
constexpr const char kInfoPrefix[] = "ferrule VCI stand-in, key ";

const char *type_name(int32_t type) {
    static const struct {
        int32_t type;
        const char *name;
    } names[] = {{50, "iPCI03"},        {14, "iPCI04"},
                 {0, "iPCI165"},        {1, "iPCI320"},
                 {5, "iPCI386"},        {6, "iPCI165 PCI"},
                 {7, "iPCI320 PCI"},    {8, "PEP CP350"},
                 {2, "CANdy"},          {11, "CANdy-Lite"},
                 {3, "tinCAN"},         {18, "tinCAN161"},
                 {10, "USB-to-CAN"},    {15, "USB-to-CAN compact"},
                 {19, "USB-to-CAN II"}, {17, "CANblue"}};
    for (const auto &n : names)
        if (n.type == type) return n.name;
    return "VCI board";
}

// What the lines said about one key, before defaults apply. `none` keeps the key but leaves its
// board out of the result.
struct configured {
    int32_t key;
    bool none = false;
    std::string transport;
    std::vector<standin::conf_entry> attributes;
};

} // namespace

std::vector<entry> read_registry(dialog_answer *dialog) {
    std::vector<standin::conf_entry> lines;
    standin::read_conf(lines);
    std::vector<configured> list;
    // `any` records that the file mentions boards at all, which suppresses the default entry;
    // `kind_none` follows the last bare VCI line and removes them all.
    bool any = false, kind_none = false;
    if (dialog) *dialog = dialog_answer();
    for (const standin::conf_entry &e : lines) {
        if (!plat_ascii_equal_n(e.key.c_str(), "VCI", 3)) continue;
        const std::string rest = e.key.substr(3);
        if (rest.empty()) {
            any = true;
            kind_none = standin::is_none(e.value);
            continue;
        }
        // Skips longer words that merely begin with the same three letters.
        if (rest[0] != '.') continue;
        if (plat_ascii_equal(rest.c_str(), ".dialog")) {
            if (!dialog) continue;
            uint32_t n = 0;
            if (plat_ascii_equal(e.value.c_str(), "cancel")) dialog->kind = dialog_answer::CANCEL;
            else if (plat_ascii_equal(e.value.c_str(), "error"))
                dialog->kind = dialog_answer::ERROR;
            else if (standin::parse_number(e.value, n) && n <= INT32_MAX) {
                dialog->kind = dialog_answer::KEY;
                dialog->key = static_cast<int32_t>(n);
            }
            // A dialog line does not set `any`, so a file with nothing else still gets the default
            // board. An unrecognised value leaves the answer as it was.
            continue;
        }
        // The search starts after the leading dot. For ".7.name" it finds index 2, so the key is
        // "7" and the attribute "name"; for ".7" there is no second dot and the line gives the
        // transport.
        const size_t dot = rest.find('.', 1);
        uint32_t key = 0;
        if (!standin::parse_number(rest.substr(1, dot == std::string::npos ? dot : dot - 1), key) ||
            key > INT32_MAX)
            continue;
        any = true;
        auto it = std::find_if(list.begin(), list.end(), [&](const configured &c) {
            return c.key == static_cast<int32_t>(key);
        });
        // An attribute line may come before its transport line, or without one, so either kind
        // creates the entry. The iterator is taken again because push_back can invalidate it.
        if (it == list.end()) {
            list.push_back({static_cast<int32_t>(key), false, {}, {}});
            it = list.end() - 1;
        }
        if (dot == std::string::npos) {
            it->none = standin::is_none(e.value);
            it->transport = it->none ? "" : e.value;
        } else {
            it->attributes.push_back({rest.substr(dot + 1), e.value});
        }
    }
    if (!any) list.push_back({1, false, {}, {}});
    if (kind_none) list.clear();
    // Key order makes the result independent of the line order, and the automatic board numbers
    // below depend on it.
    std::sort(list.begin(), list.end(),
              [](const configured &a, const configured &b) { return a.key < b.key; });

    std::vector<entry> out;
    for (const configured &c : list) {
        if (c.none) continue;
        entry e;
        memset(&e.config, 0, sizeof e.config);
        e.key = c.key;
        e.transport = c.transport;
        int32_t type = kDefaultType;
        // This start value means no number was given. It cannot come from the file, where values
        // above 0xFFFF are refused.
        uint32_t board_no = UINT32_MAX;
        std::string name;
        char serial[16];
        // Six digits of the key at most: key 7 gives HW000007 and key 1234567 gives HW234567.
        snprintf(serial, sizeof serial, "HW%06d", static_cast<int>(c.key % 1000000));
        e.serial = serial;
        e.hw_version = e.fw_version = e.dd_version = e.sw_version = kDefaultVersion;
        for (const standin::conf_entry &a : c.attributes) {
            const char *k = a.key.c_str();
            uint32_t n = 0;
            uint16_t *version = nullptr;
            if (plat_ascii_equal(k, "hw")) version = &e.hw_version;
            else if (plat_ascii_equal(k, "fw")) version = &e.fw_version;
            else if (plat_ascii_equal(k, "dd")) version = &e.dd_version;
            else if (plat_ascii_equal(k, "sw")) version = &e.sw_version;
            if (version) {
                // A value that does not parse leaves the default version in place.
                if (standin::parse_version(a.value, n, 8, 0)) *version = static_cast<uint16_t>(n);
            } else if (plat_ascii_equal(k, "name")) {
                name = a.value;
            } else if (plat_ascii_equal(k, "serial")) {
                // Cut to 15 characters so that it fits the board information record with its
                // terminator.
                e.serial = a.value.substr(0, sizeof(vci_board_info::serial) - 1);
            } else if (plat_ascii_equal(k, "type")) {
                // Board types are signed; -1 is the selection dialog's.
                if (a.value == "-1") type = -1;
                else if (standin::parse_number(a.value, n) && n <= INT32_MAX)
                    type = static_cast<int32_t>(n);
            } else if (plat_ascii_equal(k, "board_no")) {
                if (standin::parse_number(a.value, n) && n <= 0xFFFF) board_no = n;
            }
        }
        // Done after the attributes, when the type is final. Counts earlier entries of the same
        // type: keys 1, 4 and 9, all of type 10 and without numbers, become boards 0, 1 and 2.
        if (board_no == UINT32_MAX) {
            board_no = 0;
            for (const entry &o : out)
                if (o.config.board_type == type) ++board_no;
        }
        e.config.board_no = static_cast<uint16_t>(board_no);
        e.config.board_type = type;
        standin::copy_text(e.config.board_name, sizeof e.config.board_name,
                           name.empty() ? type_name(type) : name);
        standin::copy_text(e.config.info, sizeof e.config.info, info_text(e.key));
        out.push_back(e);
    }
    return out;
}

std::string info_text(int32_t key) { return kInfoPrefix + std::to_string(key); }

// Accepts the exact prefix followed by decimal digits up to INT32_MAX; `key` is written only on
// success.
bool key_of_info(const char *info, int32_t length, int32_t &key) {
    if (!info || length <= 0) return false;
    // The text may lack a terminator within `length`, so the scan is bounded and stops at the
    // first null byte if there is one.
    const std::string text(info, strnlen(info, static_cast<size_t>(length)));
    const size_t prefix = sizeof kInfoPrefix - 1;
    if (text.compare(0, prefix, kInfoPrefix) != 0) return false;
    uint32_t n = 0;
    const std::string digits = text.substr(prefix);
    // Signs, spaces and trailing characters are refused before the number is parsed, so "12" is
    // accepted and "12x" is not.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        !standin::parse_number(digits, n) || n > INT32_MAX)
        return false;
    key = static_cast<int32_t>(n);
    return true;
}

} // namespace vci_standin
