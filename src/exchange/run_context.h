// What one optimisation run asks of the steps beyond their arguments: for now
// the number of threads that a candidate scan may use. The engine installs a
// context for the duration of a run; the exported steps called on their own
// see the default (one thread).
#ifndef FEDOROV_EXCHANGE_RUN_CONTEXT_H
#define FEDOROV_EXCHANGE_RUN_CONTEXT_H

namespace fedorov {

struct RunContext {
    int threads = 1;  // threads a scan over the candidates may use (>= 1)
};

// The context of the run on this thread.
const RunContext &current_run();

// Installs a context on this thread for its lifetime, restoring the previous
// one after.
class ScopedRun {
public:
    explicit ScopedRun(const RunContext &context);
    ~ScopedRun();
    ScopedRun(const ScopedRun &) = delete;
    ScopedRun &operator=(const ScopedRun &) = delete;

private:
    const RunContext *previous_;
};

}  // namespace fedorov

#endif
