// Ctrl-C, from the program's first instruction to its last: the first asks
// whatever runs to stop at its next check (the library's run at its next
// record, the program between its steps); a second ends the program at once,
// as SIGINT does by default.
#ifndef FEDOROV_CLI_INTERRUPTION_H
#define FEDOROV_CLI_INTERRUPTION_H

namespace fedorov_cli {

void install_interrupt_handler();

// Whether Ctrl-C was pressed since the handler was installed.
bool interrupt_requested();

// Throws Failure(exit_interrupted) naming what was stopped when Ctrl-C was
// pressed.
void stop_if_interrupted(const char *what);

}  // namespace fedorov_cli

#endif
