// Exit statuses of the fedorov program: the one table that every way out of
// it uses (the help's footer and cli/README.md print the same table).
#ifndef FEDOROV_CLI_EXIT_CODES_H
#define FEDOROV_CLI_EXIT_CODES_H

#include <stdexcept>
#include <string>

#include "fedorov.h"

namespace fedorov_cli {

enum ExitCode {
    exit_success = 0,
    exit_optimisation_failed = 1,  // a step of the library failed (its status is printed), or memory ran out
    exit_bad_arguments = 2,        // command line out of bounds, output files that clash (usage on stderr)
    exit_bad_file = 3,             // candidate file unreadable or malformed; an output that cannot be written
    exit_no_start = 4,             // no non-singular initial design among the candidates
    exit_interrupted = 130,        // Ctrl-C stopped the program (128 + SIGINT)
};

// The exit status of a library call's failure status: a file error is a bad
// file, a refused argument a bad argument, an interruption 130, and the
// rest (the run's failures, out of memory) a failed step.
inline ExitCode exit_code_of_status(int status) {
    switch (status) {
    case FEDOROV_FILE_ERROR:
        return exit_bad_file;
    case FEDOROV_BAD_ARGUMENT:
        return exit_bad_arguments;
    case FEDOROV_INTERRUPTED:
        return exit_interrupted;
    default:
        return exit_optimisation_failed;
    }
}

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
