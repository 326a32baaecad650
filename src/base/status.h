// The statuses of the public header, each with its name, its meaning and,
// for a failed exchange run, the entry points' closing message: one table,
// behind fedorov_status_string and fedorov_status_name.
#ifndef FEDOROV_BASE_STATUS_H
#define FEDOROV_BASE_STATUS_H

namespace fedorov {

// The message with which an entry point closes an exchange run that ended
// with FEDOROV_TOO_MANY, FEDOROV_NO_ADDITION or FEDOROV_NO_CONVERGENCE
// ("Could not find a new protocol to add\n", ...); nullptr for any other
// status.
const char *closing_message(int status);

// The heading of a failure's message for its status ("Invalid argument",
// "Out of memory"), or nullptr: the statuses whose messages name a file or a
// step instead.
const char *message_heading(int status);

}  // namespace fedorov

#endif
