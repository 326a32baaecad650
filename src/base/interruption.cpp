#include "base/interruption.h"

#include "base/failure.h"

namespace fedorov {
namespace {

// About a millisecond of arithmetic between two questions: the host's
// check costs far less, and a stop comes well within a second.
constexpr double work_between_questions = 4e6;

thread_local fedorov_interrupt_check current_check = nullptr;
thread_local void *current_context = nullptr;
thread_local double work_since_question = 0.0;

}  // namespace

InterruptScope::InterruptScope(fedorov_interrupt_check check, void *context)
    : saved_check_(current_check), saved_context_(current_context), saved_work_(work_since_question) {
    if (check == nullptr) return;
    current_check = check;
    current_context = context;
    work_since_question = 0.0;
}

InterruptScope::~InterruptScope() {
    current_check = saved_check_;
    current_context = saved_context_;
    work_since_question = saved_work_;
}

void interrupt_point(double work) {
    if (current_check == nullptr) return;
    work_since_question += work;
    if (work_since_question < work_between_questions) return;
    work_since_question = 0.0;
    if (current_check(current_context) != 0)
        raise(FEDOROV_INTERRUPTED, nullptr, "Optimisation interrupted within a step, as the host asked");
}

}  // namespace fedorov
