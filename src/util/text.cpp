// Escaped text, and the words and items of a line.
#include "util/text.h"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace kestrane {

namespace {

bool IsControl(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20, so
    // UTF-8 text would be escaped.
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

}  // namespace

std::string Escaped(std::string_view text, bool keep_line_breaks) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!IsControl(c) || (keep_line_breaks && c == '\n')) {
            out += c;
            continue;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        out += "\\x";
        // The high four bits come first, then the low four: a tab (0x09) becomes \x09, and 0x7f
        // becomes \x7f.
        out += kHex[u >> 4];
        out += kHex[u & 15];
    }
    return out;
}

bool HasControlCharacter(std::string_view text) {
    for (char c : text) {
        if (IsControl(c)) return true;
    }
    return false;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::vector<std::string> CommaItems(const std::string& list) {
    std::vector<std::string> items;
    size_t begin = 0;
    while (true) {
        // find gives npos after the last comma, and min turns that into the end of the list. "a,"
        // thus yields "a", then begin equals the size and substr returns the empty last item.
        const size_t comma = std::min(list.find(',', begin), list.size());
        items.push_back(list.substr(begin, comma - begin));
        if (comma == list.size()) return items;
        begin = comma + 1;
    }
}

}  // namespace kestrane
