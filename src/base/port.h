// The library's two link seams for a host build. Each default lives alone in
// its file (stderr_writer.cpp, process_end.cpp), so that a host that must not
// touch the standard streams or end the process (the R package) links its
// own definition in its place. This is the one header of the library's
// sources that such a host's own code includes.
#ifndef FEDOROV_BASE_PORT_H
#define FEDOROV_BASE_PORT_H

namespace fedorov {

// Writes the bytes of text, unchanged, where messages go when no handler is
// installed. Default: the standard error stream.
void write_default_message(const char *text);

// Ends the process: what a record operation called directly (PROTOC_alloc,
// lik, ...) does when it cannot go on, after its message. Default: abort.
[[noreturn]] void end_process();

}  // namespace fedorov

#endif
