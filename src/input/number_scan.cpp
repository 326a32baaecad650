#include "input/number_scan.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#ifdef __APPLE__
#include <xlocale.h>  // strtod_l
#endif
#include <string>

namespace fedorov {
namespace {

bool is_sign(char c) { return c == '+' || c == '-'; }

// Hexadecimal floats, infinities and NaNs are rare in candidate files; the C
// library's own conversion defines their values (NaN payloads included), so
// they go to strtod, in the C locale so that the radix point is always '.'.
// Windows' C runtime names the locale type and its functions differently.
#ifdef _WIN32
using c_locale_type = _locale_t;
c_locale_type make_c_locale() { return _create_locale(LC_ALL, "C"); }
double strtod_in(const char *text, char **end, c_locale_type locale) { return _strtod_l(text, end, locale); }
#else
using c_locale_type = locale_t;
c_locale_type make_c_locale() { return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0)); }
double strtod_in(const char *text, char **end, c_locale_type locale) { return strtod_l(text, end, locale); }
#endif

bool scan_with_strtod(std::string_view token, double &value) {
    static const c_locale_type c_locale = make_c_locale();
    const std::string terminated(token);
    char *end = nullptr;
    const double converted = c_locale != c_locale_type{} ? strtod_in(terminated.c_str(), &end, c_locale)
                                                         : std::strtod(terminated.c_str(), &end);
    if (end != terminated.c_str() + terminated.size()) return false;
    value = converted;
    return true;
}

}  // namespace

IntegerScan scan_integer(std::string_view token, int &value) {
    // from_chars takes a '-' but no '+'; one sign at most, then a digit.
    const bool signed_token = !token.empty() && is_sign(token[0]);
    if (token.size() <= (signed_token ? 1u : 0u)) return IntegerScan::not_an_integer;
    const char first = token[signed_token ? 1 : 0];
    if (first < '0' || first > '9') return IntegerScan::not_an_integer;
    std::string_view digits = token;
    if (token[0] == '+') digits.remove_prefix(1);
    int converted = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), converted);
    if (error == std::errc::result_out_of_range) {
        // Only a whole integer token is out of range; "99999999999x" is malformed.
        for (const char *c = end; c != digits.data() + digits.size(); ++c)
            if (*c < '0' || *c > '9') return IntegerScan::not_an_integer;
        return IntegerScan::out_of_range;
    }
    if (error != std::errc() || end != digits.data() + digits.size()) return IntegerScan::not_an_integer;
    value = converted;
    return IntegerScan::ok;
}

bool scan_double(std::string_view token, double &value) {
    const char *first = token.data();
    const char *last = first + token.size();
    double decimal = 0.0;
    const char *end = scan_decimal_prefix(first, last, decimal);
    if (end == last) {
        value = decimal;
        return true;
    }
    if (end != nullptr) return false;
    // Hexadecimal floats, infinities and NaNs.
    const char *unsigned_part = first != last && is_sign(*first) ? first + 1 : first;
    if (unsigned_part == last || is_sign(*unsigned_part)) return false;
    return scan_with_strtod(token, value);
}

}  // namespace fedorov
