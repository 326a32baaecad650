#include "boundary.h"

#include <exception>
#include <new>

#include "fedorov.h"

namespace pharmacometrics {

int at_boundary(std::string &message, const char *operation, const std::function<std::string()> &body) {
    try {
        std::string why = body();
        message.swap(why);
        return message.empty() ? FEDOROV_OK : FEDOROV_BAD_ARGUMENT;
    } catch (const std::bad_alloc &) {
        try {
            message = std::string(operation) + ": out of memory; everything the call built was released";
        } catch (...) {
            message.clear();
        }
        return FEDOROV_OUT_OF_MEMORY;
    } catch (const std::exception &e) {
        try {
            message = std::string("Internal error: ") + operation + ": " + e.what();
        } catch (...) {
            message.clear();
        }
        return FEDOROV_NO_CONVERGENCE;
    } catch (...) {
        message.clear();
        return FEDOROV_NO_CONVERGENCE;
    }
}

}  // namespace pharmacometrics
