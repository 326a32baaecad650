// Exit statuses of the fedorov program.
#ifndef FEDOROV_CLI_EXIT_CODES_H
#define FEDOROV_CLI_EXIT_CODES_H

#include <stdexcept>
#include <string>

namespace fedorov_cli {

enum ExitCode {
    exit_success = 0,
    exit_optimisation_failed = 1,  // the library returned a negative status
    exit_bad_arguments = 2,        // command line out of bounds (usage on stderr)
    exit_bad_file = 3,             // candidate or results file unreadable or malformed
    exit_no_start = 4,             // no non-singular initial design among the candidates
    exit_interrupted = 130,        // Ctrl-C stopped the optimisation (128 + SIGINT)
};

// An error that ends the program with its exit status; main prints what().
class Failure : public std::runtime_error {
public:
    Failure(ExitCode code, const std::string &message) : std::runtime_error(message), code_(code) {}
    ExitCode code() const { return code_; }

private:
    ExitCode code_;
};

}  // namespace fedorov_cli

#endif
