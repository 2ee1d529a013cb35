// Text from a user's files and command line, as the programs print it.
#ifndef KESTRANE_UTIL_TEXT_H
#define KESTRANE_UTIL_TEXT_H

#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

// text with every control character (below 0x20, and 0x7f) written as \xHH,
// so that it cannot break a line of a file or steer a terminal; other bytes
// as they are. With keep_line_breaks, line feeds stay (for a message of
// several lines).
std::string Escaped(std::string_view text, bool keep_line_breaks = false);

// True when text holds a control character (what Escaped rewrites).
bool HasControlCharacter(std::string_view text);

// The words of text between blanks (spaces, tabs, line breaks).
std::vector<std::string> Words(const std::string& text);

// The items of a comma-separated list, empty ones kept ("a,,b": "a", "",
// "b"; "": one empty item).
std::vector<std::string> CommaItems(const std::string& list);

}  // namespace kestrane

#endif
