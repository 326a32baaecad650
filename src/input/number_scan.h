// Conversion of one white-space-free token to a number, exactly as the C
// library's "%d" and "%lf" read it, but only when the whole token is the
// number: a token such as "1.5abc" or "3.0" for an integer is malformed.
#ifndef FEDOROV_INPUT_NUMBER_SCAN_H
#define FEDOROV_INPUT_NUMBER_SCAN_H

#include <string_view>

namespace fedorov {

enum class integer_scan { ok, not_an_integer, out_of_range };

// Optional sign, then decimal digits, within the range of a 32-bit int.
integer_scan scan_integer(std::string_view token, int &value);

// Optional sign, then a decimal or hexadecimal float, inf, infinity, nan or
// nan(chars), in any case. The value is the one strtod gives in the C locale
// (correctly rounded; overflow gives an infinity, underflow a zero).
bool scan_double(std::string_view token, double &value);

}  // namespace fedorov

#endif
