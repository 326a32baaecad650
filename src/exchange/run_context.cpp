#include "exchange/run_context.h"

namespace fedorov {
namespace {

const RunContext default_run{};
thread_local const RunContext *installed_run = nullptr;

}  // namespace

const RunContext &current_run() { return installed_run != nullptr ? *installed_run : default_run; }

ScopedRun::ScopedRun(const RunContext &context) : previous_(installed_run) { installed_run = &context; }

ScopedRun::~ScopedRun() { installed_run = previous_; }

}  // namespace fedorov
