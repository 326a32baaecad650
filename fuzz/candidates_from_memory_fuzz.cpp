// fedorov_candidates_from_memory on any arrays. Input: three bytes that
// choose ncand (0 to 16, 0 being refused), p (0 to 5) and N (0 to 255), then
// text whose white-space separated tokens, converted by strtod without any
// check, fill ntps (truncated to an int, negative counts included), the times
// and the full matrices in the layout of the candidate file, so that the
// candidate files of the tests and examples are seeds. An accepted set must
// hold exactly N * v / ntps of every kept entry, the times unchanged, and
// its counts; a refusal is a negative status.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

void same_bits(double expected, double got) {
    if (std::memcmp(&expected, &got, sizeof expected) != 0) std::abort();
}

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

class Numbers {
public:
    Numbers(const char *text, std::size_t size) : text_(text, size) {}
    // The next token's value; 0 once the text is used up.
    double next() {
        while (at_ < text_.size() && is_c_space(text_[at_])) ++at_;
        if (at_ >= text_.size()) return 0.0;
        const std::size_t start = at_;
        while (at_ < text_.size() && !is_c_space(text_[at_])) ++at_;
        const std::string token = text_.substr(start, at_ - start);
        return std::strtod(token.c_str(), nullptr);
    }

private:
    std::string text_;
    std::size_t at_ = 0;
};

int as_count(double v) {
    if (!(v > -4.0 && v < 64.0)) return v < 0 ? -1 : 64;  // keep the arrays small
    return static_cast<int>(v);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fedorov_fuzz::silence_library();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 3) return 0;
    const int ncand = data[0] % 17;
    const int p = data[1] % 6;
    const int N = data[2];
    Numbers numbers(reinterpret_cast<const char *>(data + 3), size - 3);
    std::vector<int> ntps;
    std::vector<double> times, fisher;
    for (int c = 0; c < ncand; ++c) {
        numbers.next();  // the label
        ntps.push_back(as_count(numbers.next()));
        for (int t = 0; t < ntps.back(); ++t) times.push_back(numbers.next());
        for (int e = 0; e < p * p; ++e) fisher.push_back(numbers.next());
    }
    times.push_back(0.0);  // never an empty array
    fisher.push_back(0.0);

    fedorov_candidates *set = nullptr;
    const int status = fedorov_candidates_from_memory(ncand, p, N, ntps.data(), times.data(), fisher.data(), &set);
    if (status != FEDOROV_OK) {
        if (status > 0) std::abort();
        fedorov_candidates_free(set);
        return 0;
    }
    if (set == nullptr || fedorov_candidates_count(set) != ncand || fedorov_candidates_npar(set) != p ||
        fedorov_candidates_samples(set) != N)
        std::abort();
    const PROTOC *records = fedorov_candidates_records(set);
    std::size_t time = 0, entry = 0;
    int largest = 0;
    for (int c = 0; c < ncand; ++c) {
        if (records[c].ntps != ntps[c] || records[c].npar != p) std::abort();
        largest = ntps[c] > largest ? ntps[c] : largest;
        for (int t = 0; t < ntps[c]; ++t) same_bits(times[time++], records[c].tps[t]);
        int k = 0;
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < p; ++j, ++entry)
                if (j <= i) {
                    if (!std::isfinite(fisher[entry])) std::abort();  // must have been refused
                    same_bits(static_cast<double>(N) * fisher[entry] / static_cast<double>(ntps[c]),
                              records[c].fisher[k++]);
                }
    }
    if (fedorov_candidates_largest_ntps(set) != largest) std::abort();
    fedorov_candidates_free(set);
    return 0;
}
