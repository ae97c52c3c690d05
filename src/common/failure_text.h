#pragma once
// What a caught failure means to a planner. Message boxes and log lines
// never show a library's exception text or a type name ("std::bad_alloc",
// "IllegalArgumentException: ..."): the words here say what went wrong and
// what to do; the library's own words, where they help, go to the log as a
// technical detail with the type names taken out.
#include <exception>
#include <string>

namespace lw {

// Plain Vietnamese words for `e`, starting in lower case so that they can
// follow "Lỗi ...: ". Our own failures (Vietnamese messages) keep their
// text; running out of memory, a geometry or file failure of a library and
// anything else get a sentence that says what to do.
std::string failure_text(const std::exception& e);

// The library's own message of `e` with exception type names removed, for
// one log line after the plain message; empty when `failure_text` already
// is the whole story (our own messages, running out of memory).
std::string failure_detail(const std::exception& e);

}  // namespace lw
