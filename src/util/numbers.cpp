// Numbers written as text.
#include "util/numbers.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kestrane {

// The end check at the bottom refuses trailing characters and also a NUL inside the token, since
// strtod stops there short of size.
bool ParseNumberToken(const char* text, size_t size, double* out) {
    // strtod skips leading blanks by itself, so " 1" would pass the end check if it were not
    // refused here.
    if (size == 0 || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    // strtod needs the token ended by a NUL; a copy keeps it from reading on.
    char small[64];
    std::string large;
    const char* token = small;
    // Strictly less, to leave room for the NUL: 63 characters fit, 64 go to the string.
    if (size < sizeof small) {
        std::memcpy(small, text, size);
        small[size] = '\0';
    } else {
        large.assign(text, size);
        token = large.c_str();
    }
    char* end = nullptr;
    const double v = std::strtod(token, &end);
    if (end != token + size) return false;
    *out = v;
    return true;
}

bool ParseWholeNumber(const std::string& text, long long lo, long long hi, long long* out) {
    // Exactly one leading sign is stepped over. "+-5" gives 2 here, so digits stays 0 and the sign
    // itself fails the digit test, as does a lone "-".
    const size_t digits = text.find_first_not_of("+-") == 1 ? 1 : 0;
    if (text.size() <= digits ||
        text.find_first_not_of("0123456789", digits) != std::string::npos) {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v < lo || v > hi) return false;
    *out = v;
    return true;
}

int ParseInt(const char* text) {
    long v = std::strtol(text, nullptr, 10);
    // Where long is wider than int, strtol's own saturation is not enough and the cast would
    // change the value.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

std::string ShortestText(double v) {
    char text[32];  // the longest shortest form of a double has 24 characters
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

}  // namespace kestrane
