// Numbers written as text: one number token as strtod reads it, and whole
// numbers for counts, ids and seeds.
#ifndef KESTRANE_UTIL_NUMBERS_H
#define KESTRANE_UTIL_NUMBERS_H

#include <cstddef>
#include <string>

namespace kestrane {

// Reads text[0, size) as one number in any form strtod accepts (decimal,
// exponent, hexadecimal, inf, nan): the whole text and nothing else.
bool ParseNumberToken(const char* text, size_t size, double* out);

// Reads text as a whole decimal number from lo to hi: an optional sign and
// digits, nothing before or after them.
bool ParseWholeNumber(const std::string& text, long long lo, long long hi, long long* out);

// The shortest decimal text that strtod reads back as v ("0.1", "1e-07",
// "-0").
std::string ShortestText(double v);

// Reads the leading decimal integer of text the way atoi does: leading
// blanks and a sign, digits up to the first other character, 0 without
// digits; saturated at the limits of int. For the trainer's own arguments.
int ParseInt(const char* text);

}  // namespace kestrane

#endif
