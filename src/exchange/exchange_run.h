// The exchange loop behind main_opt and the engine: one function, so that
// both run the same floating-point operations in the same order; what differs
// (results file or none, progress callback, history) goes through an observer.
#ifndef FEDOROV_EXCHANGE_EXCHANGE_RUN_H
#define FEDOROV_EXCHANGE_EXCHANGE_RUN_H

#include "fedorov.h"

namespace fedorov {

// Receives the initial record (iteration -1) and one record per completed
// iteration, at the points where main_opt writes them to the results file.
class ExchangeObserver {
public:
    virtual ~ExchangeObserver() = default;
    // Must evaluate lik(pop) exactly once, as ecritprot does (the loop relies
    // on that evaluation for the design's fisher, det and finv). Returns false
    // to stop the run, which then ends with stop_status().
    virtual bool record(POPROT *pop, int iteration) = 0;
    // The status of a run that record() stopped.
    virtual int stop_status() const { return FEDOROV_INTERRUPTED; }
};

// Writes each record to a results file as ecritprot does. A record that
// could not be written whole (the writer has said why) ends the run with
// FEDOROV_FILE_ERROR: a run is never reported as a success with its log cut.
class ResultsFileObserver : public ExchangeObserver {
public:
    explicit ResultsFileObserver(const char *path) : path_(path) {}
    bool record(POPROT *pop, int iteration) override;
    int stop_status() const override { return FEDOROV_FILE_ERROR; }

private:
    const char *path_;
};

struct ExchangeRules {
    // The entry points' rule (main_opt called on its own keeps the loop as it
    // was): a start whose criterion was computed but whose Fisher matrix is
    // singular (a pivot of its factorisation had to be nudged, or its
    // determinant is not positive and finite) ends the run with -10 after the
    // initial record, and no run ends in success with such a determinant.
    bool refuse_singular = false;
    // The entry points' rule too: a run whose frequencies no longer sum to 1
    // (the projected gradient's mean can be taken over a zero count that
    // differs from the active set, and then the step does not keep the sum)
    // ends with -100 instead of reporting that design as a success.
    bool refuse_drift = false;
};

class PrunedScan;

// The loop of main_opt on pop, changed in place. Returns the iterations made
// (0 to FEDOROV_ITERATION_CAP), -1, -10, -100 as main_opt does, or the observer's stop_status()
// when it stopped the run. pop keeps the design as far as the loop got.
// When the candidates' matrices take 32 MiB or more, the forward step reads
// only the candidates that could be chosen (the exact pruning of
// criterion/pruned_scan.h): the same run, bit for bit.
int run_exchange(const PROTOC *cands, POPROT *pop, int ncand, ExchangeObserver &observer,
                 const ExchangeRules &rules);

// The same with the caller's scan state (its counts tell what was read), or
// with full scans when scans is nullptr (the baseline of tests and
// benchmarks). scans is for this run only.
int run_exchange(const PROTOC *cands, POPROT *pop, int ncand, ExchangeObserver &observer,
                 const ExchangeRules &rules, PrunedScan *scans);

}  // namespace fedorov

#endif
