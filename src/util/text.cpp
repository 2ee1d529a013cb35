// Escaped text.
#include "util/text.h"

namespace kestrane {

namespace {

bool IsControl(char c) {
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

}  // namespace kestrane
