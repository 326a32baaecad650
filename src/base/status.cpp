#include "base/status.h"

#include "fedorov.h"

namespace fedorov {
namespace {

struct StatusText {
    int status;
    const char *name;
    const char *meaning;
    const char *heading;  // of its failures' messages, when they share one
    const char *closing;  // an entry point's last message for a run that ends so
};

constexpr StatusText statuses[] = {
    {FEDOROV_OK, "FEDOROV_OK", "success", nullptr, nullptr},
    {FEDOROV_TOO_MANY, "FEDOROV_TOO_MANY", "the design grew past p(p+1)/2 protocols", nullptr,
     "Number of protocols in population protocol too large\n"},
    {FEDOROV_NO_ADDITION, "FEDOROV_NO_ADDITION", "the design stayed singular: no protocol could be added", nullptr,
     "Could not find a new protocol to add\n"},
    {FEDOROV_NO_CONVERGENCE, "FEDOROV_NO_CONVERGENCE", "the frequency optimisation did not converge", nullptr,
     "Convergence problem in the frequency optimisation step\n"},
    {FEDOROV_INTERRUPTED, "FEDOROV_INTERRUPTED", "interrupted", nullptr, nullptr},
    {FEDOROV_LIMIT_REACHED, "FEDOROV_LIMIT_REACHED",
     "the refinement reached its step or time limit before the tolerance", nullptr, nullptr},
    {FEDOROV_BAD_ARGUMENT, "FEDOROV_BAD_ARGUMENT", "an argument is out of its bounds", "Invalid argument",
     nullptr},
    {FEDOROV_OUT_OF_MEMORY, "FEDOROV_OUT_OF_MEMORY", "out of memory", "Out of memory", nullptr},
    {FEDOROV_FILE_ERROR, "FEDOROV_FILE_ERROR", "the candidate file could not be read or the results file written",
     nullptr, nullptr},
};

// Every value from 0 up is a success: FedorovInit_R's iterations made.
const StatusText *find(int status) {
    if (status > FEDOROV_OK) status = FEDOROV_OK;
    for (const StatusText &text : statuses)
        if (text.status == status) return &text;
    return nullptr;
}

}  // namespace

const char *closing_message(int status) {
    const StatusText *text = status < 0 ? find(status) : nullptr;
    return text != nullptr ? text->closing : nullptr;
}

const char *message_heading(int status) {
    const StatusText *text = find(status);
    return text != nullptr ? text->heading : nullptr;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API const char *fedorov_status_string(int status) {
    const fedorov::StatusText *text = fedorov::find(status);
    return text != nullptr ? text->meaning : "unknown status";
}

FEDOROV_API const char *fedorov_status_name(int status) {
    const fedorov::StatusText *text = fedorov::find(status);
    return text != nullptr ? text->name : nullptr;
}

}  // extern "C"
