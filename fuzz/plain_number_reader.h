// A second reader of parameter value texts, written to be obviously right
// rather than fast: it only finds where the number's parts lie in the text,
// then leaves the value to the C library (strtoll, strtod_l in the "C"
// locale) on a clean text it builds from those parts.
#ifndef LORVANTESSIMA_FUZZ_PLAIN_NUMBER_READER_H
#define LORVANTESSIMA_FUZZ_PLAIN_NUMBER_READER_H

#include <cstdint>
#include <string>

// The parts of the number at the start of a text: white space, an optional
// sign, digits with an optional "." and further digits, then an exponent
// (e, E, d or D, an optional sign, at least one digit) where one is complete.
struct ScannedNumber {
    bool negative = false;
    std::string wholeDigits;
    std::string fractionDigits;
    bool exponentNegative = false;
    std::string exponentDigits;  // empty: no exponent taken
};

ScannedNumber scanNumber(const char *text);

// "width"/"height": the whole digits only, saturated to the int32_t range.
int32_t plainInt32(const char *text);

// "duration": correctly rounded, infinity past the range, 0.0 without digits.
double plainDouble(const char *text);

#endif
