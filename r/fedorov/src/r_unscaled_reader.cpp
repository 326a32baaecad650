// The second pass of read_candidates: the library keeps only scaled
// matrices (N v / ntps), from which v cannot always be recovered exactly, so
// the numbers are read again with the library's own tokenizer and
// conversion, and read_candidates hands back the very doubles of the file.
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>

#include "fedorov.h"
#include "input/chunked_reader.h"
#include "input/number_scan.h"
#include "r_fedorov.h"

namespace {

struct file_closer {
    void operator()(std::FILE *stream) const { std::fclose(stream); }
};

int read_unscaled(const char *path, int ncand, int p, double *fisher) {
    std::unique_ptr<std::FILE, file_closer> stream(std::fopen(path, "r"));
    if (!stream) return FEDOROV_FILE_ERROR;
    fedorov::chunked_reader reader(stream.get(), fedorov::chunked_reader::default_chunk_size);
    std::string_view token;
    const auto next_integer = [&](int &value) {
        return reader.next(token) == fedorov::chunked_reader::outcome::token &&
               fedorov::scan_integer(token, value) == fedorov::integer_scan::ok;
    };
    const auto next_real = [&](double &value) {
        return reader.next(token) == fedorov::chunked_reader::outcome::token && fedorov::scan_double(token, value);
    };
    const std::size_t order = static_cast<std::size_t>(p);
    for (int c = 0; c < ncand; ++c) {
        int label = 0, ntps = 0;
        if (!next_integer(label) || !next_integer(ntps) || ntps < 1) return FEDOROV_FILE_ERROR;
        double value = 0.0;
        for (int t = 0; t < ntps; ++t)
            if (!next_real(value)) return FEDOROV_FILE_ERROR;
        double *matrix = fisher + order * order * static_cast<std::size_t>(c);
        for (std::size_t i = 0; i < order; ++i)
            for (std::size_t j = 0; j < order; ++j) {
                if (!next_real(value)) return FEDOROV_FILE_ERROR;
                if (j > i) continue;
                matrix[i + j * order] = value;
                matrix[j + i * order] = value;
            }
    }
    return FEDOROV_OK;
}

}  // namespace

extern "C" int fedorov_r_read_unscaled(const char *path, int ncand, int p, double *fisher) {
    try {
        return read_unscaled(path, ncand, p, fisher);
    } catch (const std::bad_alloc &) {
        return FEDOROV_OUT_OF_MEMORY;
    } catch (...) {
        return FEDOROV_FILE_ERROR;
    }
}
