// Output helpers shared by the XML and HTML writers.
//
// Texts are 8-bit byte strings written as they stand (no escaping, no
// character-set conversion).  Put writes every line feed as CR LF, the line
// end of every file ferrule writes, so that the readers, which read CR LF as
// LF, get back exactly what was written.
#ifndef FERRULE_APP_FILES_XMLOUT_H
#define FERRULE_APP_FILES_XMLOUT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace ferrule_out {

void Put(std::FILE *file, std::string_view text);

// printf-style formatting into a string (numbers; texts are concatenated).
std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The text with its first character turned to upper case (ASCII letters).
std::string Capitalised(const std::string &text);

// Text for inside an XML or HTML comment: a blank goes between two "-" so
// that no "--" ends the comment's grammar early.
std::string CommentText(const std::string &text);

// The current local year ("2026") and date and time ("2026-12-15 03:45:12").
std::string CurrentYear();
std::string CurrentDateTime();

} // namespace ferrule_out

#endif
