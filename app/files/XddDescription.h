// The XML device description and configuration of CiA 311 (XDD, XDC; also
// CANopenEditor's ".xpd" projects, which are XDD files): reading into the
// description model and writing from it.  docs/xdd.md lists what is read,
// what is left aside and how each element maps to the model.
#ifndef FERRULE_APP_FILES_XDDDESCRIPTION_H
#define FERRULE_APP_FILES_XDDDESCRIPTION_H

#include <cstddef>
#include <string>

class CCANopen;

// Reads the file at `path` into `root`.  False when the file cannot be
// read, is not well-formed, is not a CANopen description (a POWERLINK
// one, for instance) or refers to something it does not hold; *line (0
// when no line is to blame) and *why then say where and why.  Whatever was
// read before a failure stays in the model.  Texts given in several
// languages are taken in the user's language (from the environment's
// locale), else in English, else the first.
bool ReadXdd(CCANopen &root, const std::string &path, std::size_t *line = nullptr,
             std::string *why = nullptr);

// The same from bytes in memory (tests, fuzzing).
bool ReadXddMemory(CCANopen &root, const void *data, std::size_t size, std::size_t *line = nullptr,
                   std::string *why = nullptr);

// Limits of the reader: the longest text or attribute value, the most
// elements and the most bytes of text kept from one file.
constexpr std::size_t kXddMaxText = std::size_t(1) << 20;
constexpr std::size_t kXddMaxElements = 500000;
constexpr std::size_t kXddMaxKept = std::size_t(64) << 20;

// Writes `root` as an XDD, or with `configuration` as an XDC that carries
// the entries' actual values (and, when `nodeId` is 1 to 127, the node-id
// in its commissioning data).  True on success; false, with errno set,
// when the file cannot be written (the previous file then stays).
bool WriteXdd(const CCANopen &root, const std::string &path, bool configuration = false,
              unsigned nodeId = 0);

#endif
