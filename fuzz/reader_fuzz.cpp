// The candidate file reader on any bytes. Input: four bytes that choose p
// (0 to 8), ncand (0 to 32), the read buffer's size and N, then the file.
// An accepted file is read again here with strtol and strtod token by token:
// every stored number must be C's conversion bit for bit (a matrix entry
// scaled as N * v / ntps), and a rejected file must never yield an array.
#include <clocale>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "input/candidate_file.h"
#include "records/owners.h"

namespace {

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The file's tokens, split at the white space of the C locale.
std::vector<std::string> tokens_of(const char *text, std::size_t size) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < size) {
        while (i < size && is_c_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < size && !is_c_space(text[i])) ++i;
        if (i > start) tokens.emplace_back(text + start, i - start);
    }
    return tokens;
}

int c_integer(const std::string &token) {
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(token.c_str(), &end, 10);
    if (end != token.c_str() + token.size() || errno != 0 || value < INT_MIN || value > INT_MAX) std::abort();
    return static_cast<int>(value);
}

double c_real(const std::string &token) {
    char *end = nullptr;
    const double value = std::strtod(token.c_str(), &end);
    if (end != token.c_str() + token.size()) std::abort();  // accepted by the reader, not by strtod
    return value;
}

void same_bits(double expected, double got) {
    if (std::memcmp(&expected, &got, sizeof expected) != 0) std::abort();
}

// Every number the reader stored, against C's own conversion.
void check_against_strtod(const PROTOC *cands, int ncand, int p, int N, const char *text, std::size_t size) {
    const std::vector<std::string> tokens = tokens_of(text, size);
    std::size_t next = 0;
    auto token = [&]() -> const std::string & {
        if (next >= tokens.size()) std::abort();  // the reader read numbers that are not there
        return tokens[next++];
    };
    for (int c = 0; c < ncand; ++c) {
        c_integer(token());
        const int ntps = c_integer(token());
        if (cands[c].ntps != ntps || cands[c].npar != p) std::abort();
        for (int t = 0; t < ntps; ++t) same_bits(c_real(token()), cands[c].tps[t]);
        int k = 0;
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < p; ++j) {
                const double v = c_real(token());
                if (j <= i)
                    same_bits(static_cast<double>(N) * v / static_cast<double>(ntps), cands[c].fisher[k++]);
            }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::setlocale(LC_ALL, "C");
    fedorov_fuzz::silence_library();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4) return 0;
    static const std::size_t chunk_sizes[] = {1, 2, 3, 7, 64, 4096, 65536};
    const int p = data[0] % 9;
    const int ncand = data[1] % 33;
    const std::size_t chunk = chunk_sizes[data[2] % (sizeof chunk_sizes / sizeof chunk_sizes[0])];
    const int N = 1 + data[3];
    const fedorov_fuzz::MemoryFile file(data + 4, size - 4);
    fedorov::OwnedCandidates cands(fedorov::read_candidate_file(file.path(), "/dev/null", ncand, p, N, chunk),
                                   ncand);
    if (cands.get() != nullptr)
        check_against_strtod(cands.get(), ncand, p, N, reinterpret_cast<const char *>(data + 4), size - 4);
    return 0;
}
