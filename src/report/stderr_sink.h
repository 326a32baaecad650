// The default destination of the message sink. Its definition lives alone in
// stderr_sink.cpp so that a host build (the R package) can link its own
// writer in its place.
#ifndef FEDOROV_REPORT_STDERR_SINK_H
#define FEDOROV_REPORT_STDERR_SINK_H

namespace fedorov {

// Writes the bytes of text, unchanged, where messages go when no handler is
// installed.
void write_default_message(const char *text);

}  // namespace fedorov

#endif
