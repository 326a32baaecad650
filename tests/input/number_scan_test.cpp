// The token conversions against the C library's strtod and strtol, bit for bit.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "input/number_scan.h"

namespace {

using fedorov::IntegerScan;
using fedorov::scan_double;
using fedorov::scan_integer;

// Compares scan_double and scan_integer with the C library on hand-picked tokens and on large
// random samples from fixed seeds. Doubles are compared through their bit patterns, because
// ordinary equality would treat 0 and -0 as the same and would fail for two equal NaNs. The two
// token tables serve twice: once for the conversion, and once to check that the quick skipping of
// a decimal accepts the same tokens as the conversion does. Rejected tokens must also leave the
// output variable as it was.
std::uint64_t bits(double value) {
    std::uint64_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

// The token must be a whole number for strtod and read to the same bits.
void expect_same_as_strtod(const std::string &token) {
    char *end = nullptr;
    const double expected = std::strtod(token.c_str(), &end);
    // Guards the test's own data: if strtod stopped early, its value would belong to a shorter
    // number and the comparison would mean nothing.
    ASSERT_EQ(end, token.c_str() + token.size()) << "not a whole strtod number: " << token;
    double value = 12345.0;
    ASSERT_TRUE(scan_double(token, value)) << token;
    EXPECT_EQ(bits(value), bits(expected)) << token;
}

// Each entry must be a number that strtod reads to its end. In the halfway group, 9007199254740993
// is 2^53 + 1 and lies midway between two doubles; rounding to even gives 9007199254740992, while
// 9007199254740995 goes up to 9007199254740996. A digit more or less far behind the point can turn
// such a tie, so long tokens may not be cut before rounding.
const char *const tricky_tokens[] = {
    // plain forms and signs
    "0",
    "-0",
    "+0",
    "-0.0",
    "+1",
    "-1",
    "1.",
    ".5",
    "-.5",
    "+.5e1",
    "00012.5000",
    "1e5",
    "1E5",
    "1e+05",
    "1e-05",
    "+1.25E-3",
    "123456789012345678901234567890",
    // halfway cases between adjacent doubles
    "9007199254740993",
    "9007199254740995",
    "2.00000000000000011102230246251565404236316680908203125",
    "2.00000000000000011102230246251565404236316680908203124",
    "1.00000000000000011102230246251565404236316680908203125",
    "0.1",
    "0.2",
    "0.3",
    "1.7976931348623157e308",
    "2.2250738585072014e-308",
    "2.2250738585072011e-308",
    "4.9406564584124654e-324",
    "2.4703282292062327e-324",
    "2.4703282292062328e-324",
    "5e-324",
    "1e-320",
    "-1e-310",
    // overflow to infinity, underflow to zero
    "1.7976931348623159e308",
    "1e309",
    "-1e400",
    "1e99999999999",
    "1e-400",
    "-1e-99999999999",
    // long digit strings
    "3."
    "1415926535897932384626433832795028841971693993751058209749445923078164062862089986280348253421170679821480865"
    "1",
    "0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
    "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490179775872070963302864"
    "1669288791094655554785194040263065748867150582068190890200070838367627385484581771153176447573027006985557136"
    "6959622842914819860834936475292719074168444365510704342711559699508093042880177904174497791."
    "9999999999999999999999999999999999999999999999999999999999999999999999",
    // hexadecimal floats, with and without exponent, any case
    "0x1.8p3",
    "0X1.8P3",
    "-0x1p-1074",
    "0x1p-1075",
    "0x1.fffffffffffffp1023",
    "0x1.fffffffffffff8p1023",
    "0x10",
    "0xA.8",
    "+0x.8",
    "0x1.000000000000080000000000001p0",
    "0x0p0",
    "-0x0",
    // infinities and NaNs
    "inf",
    "INF",
    "-Inf",
    "+infinity",
    "InFiNiTy",
    "nan",
    "-NAN",
    "+nan",
    "nan()",
    "nan(123)",
    "NaN(0x7f)",
    "nan(abc_1)",
};

TEST(ScanDouble, TrickyTokensReadAsStrtodReadsThem) {
    for (const char *token : tricky_tokens) expect_same_as_strtod(token);
}

// Many of these begin with a valid number, such as 1e, 1.5abc or 0x1p, where strtod would stop
// early and return the first part. Here the token has to be used up completely.
const char *const malformed_tokens[] = {
    "",      "+",         "-",      ".",     "+-1",      "-+1",  "--1",   "++1",  "1e",      "1e+", "1e-",
    ".e1",   "e5",        "1.5abc", "1,5",   "1.2.3",    "0x",   "0x.p1", "0x1p", "0x1.8p+", "0xg", "in",
    "infin", "infinityy", "nan(",   "nan(1", "nan(1-2)", "nanx", "1.5-2", "abc",  "1d5",     "x1",  "- 1",
};

TEST(ScanDouble, RejectsTokensThatAreNotWholeNumbers) {
    for (const char *token : malformed_tokens) {
        double value = 7.0;
        EXPECT_FALSE(scan_double(token, value)) << '"' << token << '"';
        // A failed scan must not touch the caller's variable, so the starting value 7 has to be
        // still there.
        EXPECT_EQ(value, 7.0) << token;
    }
}

TEST(ScanDouble, RandomDigitStringsReadAsStrtodReadsThem) {
    std::mt19937_64 generator(20261221);
    // Exponents up to 340 either way reach past the range of a double, about 1e-324 to 1e308, so
    // overflow and underflow turn up as well as ordinary values.
    std::uniform_int_distribution<int> digit(0, 9), length(1, 40), exponent(-340, 340), choice(0, 3);
    for (int n = 0; n < 200000; ++n) {
        std::string token;
        if (choice(generator) == 0) token += '-';
        const int integer_digits = length(generator) - 1;
        for (int i = 0; i < integer_digits; ++i) token += char('0' + digit(generator));
        token += '.';
        // With no digit before the point at least one must follow it, since a lone point is not a
        // number.
        const int fraction_digits = integer_digits == 0 ? length(generator) : length(generator) - 1;
        for (int i = 0; i < fraction_digits; ++i) token += char('0' + digit(generator));
        if (choice(generator) != 0) token += 'e' + std::to_string(exponent(generator));
        expect_same_as_strtod(token);
        // An assertion that fails in the helper leaves only the helper, so the loop has to ask and
        // stop by itself.
        if (HasFatalFailure()) return;
    }
}

TEST(ScanDouble, RandomBitPatternsPrintedAndReadBack) {
    std::mt19937_64 generator(42);
    char text[64];
    for (int n = 0; n < 200000; ++n) {
        // Any 64 bits form some double, so subnormals, infinities and NaNs are drawn too. The scan
        // is compared with strtod on the printed text and not with the original value, because the
        // printed form of a NaN need not keep all its bits.
        const std::uint64_t pattern = generator();
        double value;
        std::memcpy(&value, &pattern, sizeof value);
        std::snprintf(text, sizeof text, "%.17g", value);
        expect_same_as_strtod(text);
        std::snprintf(text, sizeof text, "%a", value);
        expect_same_as_strtod(text);
        // Fewer digits than needed: the conversion has to round.
        std::snprintf(text, sizeof text, "%.15e", value);
        expect_same_as_strtod(text);
        if (HasFatalFailure()) return;
    }
}

// Discarded matrix entries are only checked for their form; the check must
// accept exactly the tokens that the conversion reads as decimals.
void expect_skip_agrees(const std::string &token) {
    const char *first = token.data();
    const char *last = first + token.size();
    double value = 0.0;
    // Both functions return where they stopped, and only reaching last means the whole token was a
    // decimal. On other tokens they may stop at different places; just the yes or no has to agree.
    const bool converted = fedorov::scan_decimal_prefix(first, last, value) == last;
    const bool skipped = fedorov::skip_decimal_prefix(first, last) == last;
    EXPECT_EQ(skipped, converted) << '"' << token << '"';
}

TEST(SkipDecimal, AcceptsWhatTheConversionReadsAsADecimal) {
    for (const char *token : tricky_tokens) expect_skip_agrees(token);
    for (const char *token : malformed_tokens) expect_skip_agrees(token);
    // Adds cases the tables lack, such as a digit string that ends in a point and an exponent
    // followed by a stray letter.
    for (const char *token : {"1e+", "12345678901234567890.", "-.", "+.e", "1.2e+3x", "00000000000000000009"})
        expect_skip_agrees(token);
    std::mt19937_64 generator(11);
    // The digits are repeated so that 40 of the 47 characters are digits. Random tokens then
    // contain long runs of them, and a fair share are valid numbers.
    const char alphabet[] = "0123456789012345678901234567890123456789.eE+-x ";
    // The array size counts the terminating zero, so the last usable index is the size less 2,
    // here 46.
    std::uniform_int_distribution<int> letter(0, sizeof alphabet - 2), length(1, 30);
    for (int n = 0; n < 200000; ++n) {
        std::string token;
        for (int i = length(generator); i > 0; --i) token += alphabet[letter(generator)];
        expect_skip_agrees(token);
        // The helper reports with a non-fatal check, so HasFatalFailure would not notice a
        // mismatch here.
        if (HasFailure()) return;
    }
}

TEST(ScanInteger, ReadsWholeDecimalIntegersInRange) {
    // The value counts only when the outcome is ok. The form is judged before the range:
    // 99999999999x is not an integer at all, while 99999999999 with a sign is merely out of range.
    // The smallest int is written as -2147483647 - 1 because 2147483648 is no int literal.
    const struct {
        const char *token;
        IntegerScan outcome;
        int value;
    } cases[] = {
        {"0", IntegerScan::ok, 0},
        {"-0", IntegerScan::ok, 0},
        {"+7", IntegerScan::ok, 7},
        {"-12", IntegerScan::ok, -12},
        {"000123", IntegerScan::ok, 123},
        {"2147483647", IntegerScan::ok, 2147483647},
        {"-2147483648", IntegerScan::ok, -2147483647 - 1},
        {"+2147483647", IntegerScan::ok, 2147483647},
        {"2147483648", IntegerScan::out_of_range, 0},
        {"-2147483649", IntegerScan::out_of_range, 0},
        {"99999999999999999999", IntegerScan::out_of_range, 0},
        {"+99999999999", IntegerScan::out_of_range, 0},
        {"", IntegerScan::not_an_integer, 0},
        {"+", IntegerScan::not_an_integer, 0},
        {"-", IntegerScan::not_an_integer, 0},
        {"+-3", IntegerScan::not_an_integer, 0},
        {"-+3", IntegerScan::not_an_integer, 0},
        {"3.0", IntegerScan::not_an_integer, 0},
        {"3e2", IntegerScan::not_an_integer, 0},
        {"0x10", IntegerScan::not_an_integer, 0},
        {"12abc", IntegerScan::not_an_integer, 0},
        {"99999999999x", IntegerScan::not_an_integer, 0},
        {"abc", IntegerScan::not_an_integer, 0},
    };
    for (const auto &c : cases) {
        // No case expects -99, so finding it afterwards proves that a refused token wrote nothing.
        int value = -99;
        EXPECT_EQ(scan_integer(c.token, value), c.outcome) << '"' << c.token << '"';
        EXPECT_EQ(value, c.outcome == IntegerScan::ok ? c.value : -99) << c.token;
    }
}

TEST(ScanInteger, RandomIntegersReadAsStrtolReadsThem) {
    std::mt19937 generator(7);
    // Both limits are included, so every 32-bit integer can be drawn and none may be refused.
    std::uniform_int_distribution<int> any(INT32_MIN, INT32_MAX);
    for (int n = 0; n < 100000; ++n) {
        const std::string token = std::to_string(any(generator));
        int value = 0;
        ASSERT_EQ(scan_integer(token, value), IntegerScan::ok) << token;
        EXPECT_EQ(value, std::strtol(token.c_str(), nullptr, 10)) << token;
    }
}

}  // namespace
