// Conversion of one white-space-free token to a number, exactly as the C
// library's "%d" and "%lf" read it, but only when the whole token is the
// number: a token such as "1.5abc" or "3.0" for an integer is malformed.
#ifndef FEDOROV_INPUT_NUMBER_SCAN_H
#define FEDOROV_INPUT_NUMBER_SCAN_H

#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fast_float/fast_float.h>

namespace fedorov {

enum class IntegerScan { ok, not_an_integer, out_of_range };

// Optional sign, then decimal digits, within the range of a 32-bit int.
IntegerScan scan_integer(std::string_view token, int &value);

// Optional sign, then a decimal or hexadecimal float, inf, infinity, nan or
// nan(chars), in any case. The value is the one strtod gives in the C locale
// (correctly rounded; overflow gives an infinity, underflow a zero).
bool scan_double(std::string_view token, double &value);

namespace detail {
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_decimal_start(char c) { return is_digit(c) || c == '.'; }

// The end of the run of decimal digits at c, eight bytes at a time: a byte
// is a digit when its xor with '0' is at most 9.
inline const char *skip_digits(const char *c, const char *last) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr std::uint64_t zeros = 0x3030303030303030u, low7 = 0x7F7F7F7F7F7F7F7Fu, above9 = 0x7676767676767676u,
                            high = 0x8080808080808080u;
    while (last - c >= 8) {
        std::uint64_t word;
        std::memcpy(&word, c, sizeof word);
        const std::uint64_t offset = word ^ zeros;
        const std::uint64_t not_digit = (((offset & low7) + above9) | offset) & high;
        if (not_digit != 0) return c + __builtin_ctzll(not_digit) / 8;
        c += 8;
    }
#endif
    while (c != last && is_digit(*c)) ++c;
    return c;
}
}  // namespace detail

// The common case of scan_double, without knowing where the token ends: a
// signed decimal number at first, read no further than last. Returns the end
// of the number, or nullptr when no decimal number starts at first (then
// scan_double on the whole token decides).
inline const char *scan_decimal_prefix(const char *first, const char *last, double &value) {
    const bool signed_number = first != last && (*first == '-' || *first == '+');
    const char *digits = signed_number ? first + 1 : first;
    if (digits == last || !detail::is_decimal_start(*digits)) return nullptr;
    if (last - digits >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return nullptr;
    double magnitude = 0.0;
    const auto result = fast_float::from_chars(digits, last, magnitude, fast_float::chars_format::general);
    if (result.ec != std::errc()) return nullptr;
    // Rounding is symmetric, so the negated magnitude is the signed value.
    value = *first == '-' ? -magnitude : magnitude;
    return result.ptr;
}

// The end of the signed decimal number at first, as scan_decimal_prefix
// would find it, without converting it: for numbers that are read only to be
// discarded. nullptr when no decimal number starts at first.
inline const char *skip_decimal_prefix(const char *first, const char *last) {
    const char *c = first;
    if (c != last && (*c == '-' || *c == '+')) ++c;
    if (last - c >= 2 && c[0] == '0' && (c[1] == 'x' || c[1] == 'X')) return nullptr;
    const char *integer_digits = c;
    c = detail::skip_digits(c, last);
    bool any_digit = c != integer_digits;
    if (c != last && *c == '.') {
        const char *fraction_digits = ++c;
        c = detail::skip_digits(c, last);
        any_digit = any_digit || c != fraction_digits;
    }
    if (!any_digit) return nullptr;
    if (c != last && (*c == 'e' || *c == 'E')) {
        const char *exponent = c + 1;
        if (exponent != last && (*exponent == '-' || *exponent == '+')) ++exponent;
        if (exponent != last && detail::is_digit(*exponent)) {
            c = exponent;
            while (c != last && detail::is_digit(*c)) ++c;
        }
    }
    return c;
}

}  // namespace fedorov

#endif
