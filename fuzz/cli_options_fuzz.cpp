// The fedorov program's command line: the input, cut at its NUL bytes, is
// argv. Parsing must end in options or an exit status, never in a crash or an
// escaping exception; options that it accepts must be within their bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::vector<std::string> words{"fedorov"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    words.push_back(word);
    if (words.size() > 64) return 0;
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const fedorov_cli::ParsedCommandLine parsed =
        fedorov_cli::parse_command_line(static_cast<int>(words.size()), argv.data());
    if (parsed.options) {
        const fedorov_cli::Options &o = *parsed.options;
        if (o.params < 1 || o.samples < 1 || o.ncand < 0 || o.results.empty()) std::abort();
        if (!o.param_values.empty() && o.param_values.size() != static_cast<std::size_t>(o.params)) std::abort();
    } else if (parsed.exit_status != fedorov_cli::exit_success &&
               parsed.exit_status != fedorov_cli::exit_bad_arguments) {
        std::abort();
    }
    return 0;
}
