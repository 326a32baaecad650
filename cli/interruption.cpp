#include "interruption.h"

#include <signal.h>

#include <csignal>
#include <string>

#include "exit_codes.h"

namespace fedorov_cli {

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void note_interrupt(int) { interrupted = 1; }

}  // namespace

void install_interrupt_handler() {
    // A program started with SIGINT ignored (in the background of a shell
    // script, under nohup) keeps it ignored.
    struct sigaction previous = {};
    if (sigaction(SIGINT, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
    struct sigaction action = {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    // The handler gives way to the default after the first Ctrl-C; system
    // calls resume, so no read or write of a file is cut by it.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

bool interrupt_requested() { return interrupted != 0; }

void stop_if_interrupted(const char *what) {
    if (interrupted) throw Failure(exit_interrupted, std::string("interrupted ") + what);
}

}  // namespace fedorov_cli
